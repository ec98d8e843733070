// Results and progress: which code a failure found by the engine gets, and
// the progress value of the area being written.
#include <algorithm>

#include "sequence/clsMainSeq.h"

namespace {
constexpr int kProgressFull = 255;
}

// clang-format off
const clsMainSeq::FailEntry clsMainSeq::kFailTable[] = {
    {kStSelectArea,       kFailSelect},
    {kStIdSend,           kFailSelect},
    {kStSyncWait,         kFailHandshake},
    {kStChallengeWait,    kFailHandshake},
    {kStKindWait,         kFailKindAnswer},
    {kStVersionWait,      kFailVersionAnswer},
    {kStLoaderLengthHigh, kFailLoader},
    {kStLoaderLengthLow,  kFailLoader},
    {kStLoaderData,       kFailLoader},
    {kStLoaderDone,       kFailLoader},
    {kStSystemBegin,      kFailWriteStart},
    {kStWriteRoute,       kFailBlockWrite},
    {kStSystemCompare,    kFailBlockWrite},
    {kStSystemWrite,      kFailBlockWrite},
    {kStApplicationWrite, kFailBlockWrite},
    {kStSumWrite,         kFailBlockWrite},
};
// clang-format on

// A wrong or missing echo, or a failed write, in the current state.
void clsMainSeq::FailByState() {
    int code = kFailCommunication;
    for (const FailEntry& e : kFailTable)
        if (e.state == state) code = e.code;
    Fail(code, kStStandby);
}

void clsMainSeq::UpdateProgress() {
    if (unitsTotal <= 0) return;
    progress = std::clamp(unitsDone * kProgressFull / unitsTotal, 0, kProgressFull);
}
