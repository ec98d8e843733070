// Connect and identify: open the port, raise the lines, poll for the
// identification block (states 7 to 10).
#include <cstring>

#include "sequence/clsMainSeq.h"

namespace {
constexpr uint32_t kOpenRetryMs = 3000;
constexpr uint32_t kIdentTimeoutMs = 5000;
constexpr uint32_t kPollIntervalMs = 100;
constexpr uint8_t kPollByte = 0x05;
}  // namespace

void clsMainSeq::StComOpen() {
    const Opening opening = OpenPort();
    if (opening == Opening::kBusy) return;
    if (opening == Opening::kOpen) {
        Go(kStLinesOn);
        return;
    }
    timeoutTimer.Start(kOpenRetryMs);
    Go(kStComOpenRetry);
}

void clsMainSeq::StComOpenRetry() {
    if (stage == 0 && !TimedOut()) return;
    const Opening opening = OpenPort();
    if (opening == Opening::kOpen)
        Go(kStLinesOn);
    else if (opening == Opening::kFailed)
        Fail(kFailPortOpen, kStStandby);
}

void clsMainSeq::StLinesOn() {
    if (stage == 0) {
        link->SetDtrControl(1);
        link->SetRtsControl(1);
        link->SetBaudRate(kBaudLine);
        stage = 1;
    }
    if (!DrainDone()) return;
    ForgetEchoes();
    identPolls = 0;
    pollTimer.Start(0);
    timeoutTimer.Start(kIdentTimeoutMs);
    Go(kStIdentRead);
}

// A block counts only when exactly 36 bytes wait at the moment of the check;
// the echo check has already taken the echoes of earlier polls out.
void clsMainSeq::StIdentRead() {
    const unsigned waiting = link->InputCount();
    if (waiting == kIdentBlockSize) {
        // A short read would leave stale bytes in the block: take only a whole one.
        if (link->Receive(identBlock.data(), kIdentBlockSize) == kIdentBlockSize)
            Go(planDone ? kStNextArea : kStPlan);
    } else if (waiting > kIdentBlockSize) {
        timeoutTimer.Start(0);
    } else if (waiting == 0 && pollTimer.Remaining() == 0) {
        ++identPolls;
        SendByte(kPollByte);
        pollTimer.Start(kPollIntervalMs);
    }
    if (state == kStIdentRead && TimedOut()) Fail(kFailIdentBlock, kStIdle);
}

void clsMainSeq::SetIdentBlock(const uint8_t* block) {
    std::memcpy(identBlock.data(), block, kIdentBlockSize);
}
