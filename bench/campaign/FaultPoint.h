#pragma once
// One point of the fault campaign: which misbehaviour of the virtual radio,
// where in the update it strikes, and which areas are older than the images
// when the radio starts. The table covers every fault the radio can play at
// each step where it applies; random points are drawn from a seed.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence/AreaTable.h"

namespace campaign {

enum class FaultKind {
    kNone,
    kEchoCorrupt,  // the echo of one byte comes back with a bit flipped
    kEchoDrop,     // the echo of one byte never comes back
    kSilentSelect,
    kWrongChallenge,
    kRefuseKind,
    kRefuseVersion,
    kWrongLoaderLength,
    kBadAnswer,  // frame `frame` of the area is answered `answer`
    kSilent,     // no answer from frame `frame` of the area on
    kVanish,     // the link goes away at frame `frame` of the area
    kPollExtraByte,
    kPollTwoPieces,
};

// No code predicted: random points are judged by their outcome alone.
constexpr int kAnyCode = 0;

struct FaultPoint {
    std::string name;
    int area = 0;         // the area the fault hits; 0 for the steps outside any area
    int pendingMask = 0;  // bit n-1: area n is older than the images at the start
    FaultKind kind = FaultKind::kNone;
    // Echo faults: armed when the sequence is about to run `state` for `area`
    // (and, unless -1, its next block is `armAddress`); the byte hit is
    // `offset` bytes into what it sends from there.
    int state = 0;
    int armAddress = -1;
    long offset = 0;
    int frame = 0;
    uint8_t answer = 0xFA;
    int expected = kAnyCode;     // the first run's code: 25 or a failure code
    int expectedToo = kAnyCode;  // a second code as right, where a race decides
};

// What a clean write of one area sends, measured once against the radio.
struct AreaShape {
    int compareFrames = 0;
    int writeFrames = 0;
    long writingBytes = 0;  // sent from the write setup to the end frame
    int SumFrame(int area) const;
    int EndFrame() const { return compareFrames + writeFrames + 2; }
};
using AreaShapes = std::array<AreaShape, kAreaCount>;

std::vector<FaultPoint> FaultTable(const AreaShapes& shapes);
// Point `index` of the random part; the same seed and index give the same point.
FaultPoint RandomPoint(uint64_t seed, int index, const AreaShapes& shapes);

}  // namespace campaign
