#pragma once
// The radio's side of a recorded session, played again on a pseudo-terminal
// registered as the virtual radio registers itself: every byte the updater
// sends is held against the recorded ones as it arrives, the radio's recorded
// bytes go out at their recorded delays after the updater's, and the line
// leaves and comes back where the recorded radio did. The first byte that
// differs ends the play at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/ReplaySession.h"

namespace sim {

struct ReplayVerdict {
    enum class Kind {
        kSame,      // the updater sent every recorded byte and nothing else
        kDiverged,  // a byte differs, is missing or is one too many
        kStopped,   // stopped from outside before the end
        kFailed,    // the line could not be set up; `problem` says why
    };
    Kind kind = Kind::kSame;
    uint64_t compared = 0;  // the updater's bytes held against the recording
    // Of those, the challenges and first scrambled bytes that differed from
    // the recorded ones, as a fresh challenge makes them (see ReplayScript).
    uint64_t fromChallenges = 0;
    // kDiverged: the offset of the first differing byte in the updater's
    // bytes, the recorded byte there (none past the recording's end), the
    // byte that came instead (none when nothing came in time) and the log's
    // line of the recorded byte.
    uint64_t offset = 0;
    std::optional<uint8_t> expected;
    std::optional<uint8_t> got;
    int line = 0;
    std::string problem;
};

struct ReplaySetup {
    std::string portsFolder;
    int port = 0;  // 0: the recorded port
    // How long the updater may send nothing beyond the recorded gap before
    // its missing byte counts as a difference.
    int stallMs = 15000;
    // After the last recorded event: how long the updater may keep its port.
    int endWaitMs = 30000;
    // Readable when the play is to stop (a signal); -1 for none.
    int stopFd = -1;
};

class ReplayRadio {
  public:
    ReplayRadio(ReplaySession session, ReplaySetup setup,
                std::function<void(const std::string&)> say);
    ~ReplayRadio();
    ReplayRadio(const ReplayRadio&) = delete;
    ReplayRadio& operator=(const ReplayRadio&) = delete;

    ReplayVerdict Run();

  private:
    class Play;
    ReplaySession session;
    ReplaySetup setup;
    std::function<void(const std::string&)> say;
};

}  // namespace sim
