// Block writing and completion: the system range compared and written, the
// application window, sum and end frames, the reset wait and the final byte
// (states 30 to 42).
#include "sequence/clsMainSeq.h"

namespace {
constexpr uint32_t kWritePauseMs = 300;
constexpr uint32_t kDspFinalAnswerMs = 15000;
constexpr uint8_t kBlockAccepted = 0xFB;
}  // namespace

int clsMainSeq::CountSystemBlocks(bool all) const {
    int count = 0;
    for (int a = params->systemStart; a <= params->systemEnd; a += params->blockSize)
        if (all || !mainImage->IsBlank(a, params->blockSize)) ++count;
    return count;
}

int clsMainSeq::CountWriteUnits() const {
    const int block = params->blockSize;
    if (!IsCpuArea(area))
        return (params->applicationEnd + 1 - params->applicationStart + block - 1) / block + 1;
    int count = CountSystemBlocks(false);
    for (int a = WindowStart(); a <= WindowEnd(); a += block)
        if (!mainImage->IsBlank(a, block)) ++count;
    return count;
}

// The application range less the system range, which is compared and written
// on its own: it sits at the top of area 1 and at the bottom of area 2.
int clsMainSeq::WindowStart() const {
    if (area == 2) return params->applicationStart + (params->systemEnd - params->systemStart) + 1;
    return params->applicationStart;
}

int clsMainSeq::WindowEnd() const {
    if (area == 1) return params->applicationEnd - (params->systemEnd - params->systemStart) - 1;
    return params->applicationEnd;
}

void clsMainSeq::SendFrame() {
    const int n = codec.FrameLength();
    if (frameBuffer.size() < static_cast<size_t>(n)) frameBuffer.resize(static_cast<size_t>(n));
    codec.CopyFrame(frameBuffer.data());
    SendEchoed(frameBuffer.data(), n);
}

void clsMainSeq::SendBlockFrame(uint8_t command) {
    ReadBlock();
    codec.BuildDataFrame(blockBuffer.data(), currentAddress, params->blockSize, command);
    SendFrame();
    awaitingAnswer = true;
    currentAddress += params->blockSize;
}

// Skips erased blocks within the step; false when the range is done.
bool clsMainSeq::SendNextNonBlankBlock() {
    while (currentAddress <= windowEnd && !link->WriteFailed()) {
        if (mainImage->IsBlank(currentAddress, params->blockSize)) {
            currentAddress += params->blockSize;
            continue;
        }
        SendBlockFrame(clsPacket::kCommandWrite);
        return true;
    }
    return false;
}

// The answer to a write or sum frame; false when the run has failed.
bool clsMainSeq::TakeBlockAnswer() {
    uint8_t b = 0;
    if (!awaitingAnswer || !ReceiveByte(b)) return true;
    if (b != kBlockAccepted) {
        Fail(kFailBlockWrite, kStStandby);
        return false;
    }
    awaitingAnswer = false;
    ++unitsDone;
    UpdateProgress();
    timeoutTimer.Start(static_cast<uint32_t>(params->writeTimeoutMs));
    return true;
}

// The 300-ms pause runs from before the drain, as it always has.
void clsMainSeq::StWriteSetup() {
    if (stage == 0) {
        timeoutTimer.Start(static_cast<uint32_t>(params->writeTimeoutMs));
        pollTimer.Start(kWritePauseMs);
        unitsDone += params->loaderUnits + params->setupUnits;
        UpdateProgress();
        link->SetBaudRate(kBaudLine);
        stage = 1;
    }
    if (!DrainDone()) return;
    awaitingAnswer = false;
    Go(kStWritePause);
}

void clsMainSeq::StWritePause() {
    if (pollTimer.Remaining() > 0) return;
    timeoutTimer.Start(static_cast<uint32_t>(params->writeTimeoutMs));
    Go(kStWriteRoute);
}

void clsMainSeq::StWriteRoute() {
    Go(IsCpuArea(area) ? kStSystemBegin : kStSystemCompare);
}

void clsMainSeq::StSystemBegin() {
    currentAddress = params->systemStart;
    Go(kStSystemCompare);
}

void clsMainSeq::StSystemCompare() {
    if (params->systemStart == params->systemEnd) {
        currentAddress = params->applicationStart;
        windowEnd = params->applicationEnd;
        sumSent = false;
        Go(kStApplicationWrite);
        return;
    }
    uint8_t b = 0;
    if (awaitingAnswer && ReceiveByte(b)) {
        awaitingAnswer = false;
        if (b == kBlockAccepted) {
            timeoutTimer.Start(static_cast<uint32_t>(params->writeTimeoutMs));
        } else {
            // The radio's system range differs: rewrite all of it.
            currentAddress = params->systemStart;
            windowEnd = params->systemEnd;
            unitsTotal -= CountSystemBlocks(true) - systemBlocksSent;
            Go(kStSystemWrite);
            return;
        }
    }
    if (!awaitingAnswer && currentAddress <= params->systemEnd && !link->WriteFailed()) {
        timeoutTimer.Start(static_cast<uint32_t>(params->writeTimeoutMs));
        SendBlockFrame(clsPacket::kCommandCompare);
        ++unitsDone;
        ++systemBlocksSent;
        UpdateProgress();
    }
    if (!awaitingAnswer && currentAddress > params->systemEnd) {
        currentAddress = WindowStart();
        windowEnd = WindowEnd();
        unitsTotal -= CountSystemBlocks(false);
        Go(kStApplicationWrite);
        return;
    }
    if (TimedOut()) Fail(kFailBlockWrite, kStStandby);
}

void clsMainSeq::StSystemWrite() {
    if (!TakeBlockAnswer()) return;
    if (!awaitingAnswer) SendNextNonBlankBlock();
    if (!awaitingAnswer && currentAddress > windowEnd) {
        currentAddress = WindowStart();
        windowEnd = WindowEnd();
        Go(kStApplicationWrite);
        return;
    }
    if (TimedOut()) Fail(kFailBlockWrite, kStStandby);
}

// The DSP areas take every block, and the sum just before the last block.
void clsMainSeq::SendNextDspFrame() {
    if (currentAddress > windowEnd || link->WriteFailed()) return;
    if (currentAddress + params->blockSize > windowEnd && !sumSent) {
        sumSent = true;
        codec.BuildWordFrame(mainImage->Sum16(params->sumStart, params->sumEnd));
        SendFrame();
        awaitingAnswer = true;
        return;
    }
    SendBlockFrame(clsPacket::kCommandWrite);
}

void clsMainSeq::StApplicationWrite() {
    if (!TakeBlockAnswer()) return;
    if (!awaitingAnswer) {
        if (IsCpuArea(area))
            SendNextNonBlankBlock();
        else
            SendNextDspFrame();
    }
    if (!awaitingAnswer && currentAddress > windowEnd) {
        if (!IsCpuArea(area)) timeoutTimer.Start(kDspFinalAnswerMs);
        Go(kStSumWrite);
        return;
    }
    if (TimedOut()) Fail(kFailBlockWrite, kStStandby);
}

// CPU areas send the sum now; the DSP areas' radio gives its verdict on the
// sum it had before the last block.
void clsMainSeq::StSumWrite() {
    if (!awaitingAnswer) {
        if (IsCpuArea(area)) {
            codec.BuildWordFrame(mainImage->Sum16(params->sumStart, params->sumEnd));
            SendFrame();
        }
        awaitingAnswer = true;
    } else {
        uint8_t b = 0;
        if (ReceiveByte(b)) {
            awaitingAnswer = false;
            if (b == kBlockAccepted)
                Go(kStEndFrame);
            else
                Fail(kFailBlockWrite, kStStandby);
            return;
        }
    }
    if (TimedOut()) Fail(kFailBlockWrite, kStStandby);
}

void clsMainSeq::StEndFrame() {
    codec.BuildEndFrame();
    SendFrame();
    // The radio took the sum: the area is whole.
    if (!link->WriteFailed()) unfinished.Clear(radioIdentity, area);
    Go(kStResetWait);
    timeoutTimer.Start(static_cast<uint32_t>(params->resetWaitMs));
}

// Areas 1 and 4 restart the radio, and its port goes away with it.
void clsMainSeq::StResetWait() {
    const bool restarts = area == 1 || area == 4;
    if (restarts) ClosePort();
    if (!TimedOut()) return;
    if (restarts)
        Report(kEventRestart, kStRestartWait);
    else
        Go(kStLinesOn);
}

void clsMainSeq::StRestartWait() {}

void clsMainSeq::StExitSend() {
    SendByte(kExitByte);
    Go(kStFinish);
}

void clsMainSeq::StFinish() {
    writing = false;
    // The final byte was taken: a plain close, never the discarding one of state 4.
    ClosePort();
    Report(kEventFinished, kStIdle);
}
