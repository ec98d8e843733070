#pragma once
// What a recorded session asks of the radio that plays it again, worked out
// before the play: the updater's bytes to expect, in order, and the radio's
// bytes to give, each either the echo of one of the updater's bytes (as the
// radio echoes every byte at once) or an answer that waits for the updater's
// bytes before it and its recorded delay.
//
// The updater draws a fresh challenge for every area, and its frame
// scrambler starts from that challenge: a run played again sends another
// challenge byte and another first scrambled byte, and the radio's answer to
// the challenge follows it. Those are the only bytes taken as the radio would
// take them, not as recorded.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/ReplaySession.h"

namespace sim {

struct ReplayOutput {
    bool echo = false;
    uint64_t of = 0;      // echo: the offset of the updater's byte it echoes
    uint8_t change = 0;   // echo: what the recorded radio changed in it (XOR)
    uint8_t byte = 0;     // answer: as recorded
    uint64_t after = 0;   // answer: the updater's bytes that came before it
    int64_t delayMs = 0;  // answer: after the last of those, as recorded
    // answer: the challenge it answers, whose change it follows
    std::optional<uint64_t> challengeAt;
};

// One step of the play, in the recorded order.
struct ReplayStep {
    enum class Kind { kOutput, kLeave, kReturn };
    Kind kind = Kind::kOutput;
    ReplayOutput output;
    int port = 0;  // kReturn: where the radio was found again
    // kLeave: the radio went once the updater had closed its port (a
    // restart), not under it (a vanish): it waits for that close, as a
    // radio waits until its last bytes have surely been read.
    bool afterClose = false;
    int64_t ms = 0;      // kLeave, kReturn: when, as recorded
    uint64_t after = 0;  // kLeave, kReturn: the updater's bytes before it
};

struct ReplayScript {
    std::vector<uint8_t> sent;  // the updater's bytes that reached the radio
    std::vector<int> sentLine;  // the log's line of each
    std::vector<int64_t> sentMs;
    std::vector<uint64_t> challenges;  // offsets of challenge bytes in `sent`
    std::vector<ReplayStep> steps;
    bool awayAtStart = false;
};

ReplayScript MakeReplayScript(const ReplaySession& session);

// The first scrambled byte of an area with this kind code, under this
// challenge: the updater's scrambler keys its first byte from both.
uint8_t FirstScramblerKey(uint8_t kind, uint8_t challenge);

}  // namespace sim
