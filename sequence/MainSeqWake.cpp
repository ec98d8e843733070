// When the sequence next has work: its running timers, the input that would
// move it, and both as a driver loop waits on them.
#include <algorithm>
#include <utility>

#include "sequence/clsMainSeq.h"

namespace {
// One byte at the line speed, 10 bits with start and stop bit, rounded up,
// and rounded down for a nap that must end before a byte is due.
constexpr int64_t kByteTimeUs = (10'000'000 + kBaudLine - 1) / kBaudLine;
constexpr int64_t kShortByteTimeUs = 10'000'000 / kBaudLine;
// Naps that bring no new byte grow from one byte time to about 8 ms, so that
// a late byte costs little and a radio that stops half-way through an answer
// is not watched byte time by byte time until the time-out.
constexpr int kLongestStallShift = 5;
// A wake on the port finds the first byte or two of a line's bytes; this many
// at once is a packet that a USB serial adapter held back.
constexpr unsigned kPacketBytes = 8;

// How often a save of the record on its own thread is asked after.
constexpr int kRecordPollMs = 1;
// How often images being prepared on their own thread are asked after.
constexpr int kImagePollMs = 2;

int Earliest(int a, int b) {
    return std::min(a, b);
}
}  // namespace

int clsMainSeq::NextDeadlineMs() {
    if (draining) return drainTimer.Remaining();
    if (openRetry.Waiting() && (state == kStComOpen || state == kStComOpenRetry))
        return openRetry.TryDueMs();
    if (echoQueue.Count() > 0) return state >= kStLinesOn ? timeoutTimer.Remaining() : kNoDeadline;
    switch (state) {
        case kStIdle:
        case kStAwaitStart:
        case kStRestartWait:
            return kNoDeadline;
        case kStComOpenRetry:
        case kStSyncWait:
        case kStChallengeWait:
        case kStKindWait:
        case kStVersionWait:
        case kStLoaderLengthHigh:
        case kStLoaderLengthLow:
        case kStLoaderDone:
        case kStResetWait:
            return timeoutTimer.Remaining();
        case kStIdentRead:
            if (link->InputCount() != 0) return timeoutTimer.Remaining();
            return Earliest(pollTimer.Remaining(), timeoutTimer.Remaining());
        case kStSelectArea:
        case kStIdSend:
            return Earliest(pollTimer.Remaining(), timeoutTimer.Remaining());
        case kStWritePause:
            return pollTimer.Remaining();
        case kStSelectSetup:
            return stage == 2 ? kRecordPollMs : 0;
        case kStImagePrepare:
            return imagePreparation.Busy() ? kImagePollMs : 0;
        case kStSystemCompare:
            if (params->systemStart == params->systemEnd) return 0;
            [[fallthrough]];
        case kStSystemWrite:
        case kStApplicationWrite:
        case kStSumWrite:
            return awaitingAnswer ? timeoutTimer.Remaining() : 0;
        default:
            return 0;
    }
}

unsigned clsMainSeq::InputWanted() {
    if (draining) return 0;
    if (echoQueue.Count() > 0) return EchoesToCome();
    switch (state) {
        case kStIdentRead:
            return kIdentBlockSize;
        case kStSelectArea:
        case kStIdSend:
        case kStSyncWait:
        case kStChallengeWait:
        case kStKindWait:
        case kStVersionWait:
        case kStLoaderLengthHigh:
        case kStLoaderLengthLow:
        case kStLoaderDone:
            return 1;
        case kStSystemCompare:
        case kStSystemWrite:
        case kStApplicationWrite:
        case kStSumWrite:
            return awaitingAnswer ? 1 : 0;
        default:
            return 0;
    }
}

// A readable port wakes a poll at once, however few bytes wait: while some
// but too few are in, the loop sleeps for the rest at the line's pace instead.
// A link that delivers in packets is waited on for each packet instead, since
// a packet comes when the adapter sends it, not when the line's pace says.
WakePlan clsMainSeq::NextWake() {
    const bool polledBefore = std::exchange(lastWakePolled, false);
    const int deadline = NextDeadlineMs();
    WakePlan plan;
    if (deadline != kNoDeadline) plan.timeoutUs = clock.RealUs(static_cast<uint32_t>(deadline));
    if (deadline == 0) return plan;
    const unsigned wanted = InputWanted();
    if (wanted == 0) return plan;
    const unsigned have = link->InputCount();
    const bool stalled = have == inputAtLastWake && have != 0 && have < wanted;
    stalledNaps = stalled ? std::min(stalledNaps + 1, kLongestStallShift + 1) : 0;
    inputAtLastWake = have;
    if (have >= wanted) return WakePlan::Now();
    const int handle = link->PollHandle();
    const bool packets = polledBefore && echoesTakenInStep >= kPacketBytes;
    // Echoes are taken as they come. Once the first has come, sleep through
    // all but the last at the line's pace, then poll for it, so that the
    // answer after it finds the port empty and wakes the loop at once.
    if (have == 0 && handle >= 0 && !echoesIn.empty() && wanted > 1 && !packets)
        return plan.NoLaterThan(static_cast<int64_t>(wanted - 1) * kShortByteTimeUs);
    if (have == 0 && handle >= 0) {
        plan.inputHandle = handle;
        lastWakePolled = true;
        return plan;
    }
    int64_t napUs = static_cast<int64_t>(wanted - have) * kByteTimeUs;
    if (stalledNaps > 0) napUs = kByteTimeUs << (stalledNaps - 1);
    // A link that cannot be polled is looked at every millisecond.
    if (handle < 0) napUs = std::max<int64_t>(napUs, 1000);
    return plan.NoLaterThan(napUs);
}
