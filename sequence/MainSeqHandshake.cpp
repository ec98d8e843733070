// Area handshake and loader: select the area, identity, synchronisation,
// challenge, firmware kind, version text and the loader upload (states 14 to 29).
#include <algorithm>
#include <cstring>

#include "sequence/clsMainSeq.h"

namespace {
constexpr uint32_t kSelectTimeoutMs = 5000;
constexpr uint32_t kExchangeTimeoutMs = 5000;
constexpr uint32_t kRepeatIntervalMs = 100;
constexpr uint8_t kAccepted = 0xAA;
constexpr uint8_t kIdentityAccepted = 0x55;
constexpr uint8_t kSyncByte = 0x00;
constexpr uint8_t kKindUnknown = 0x0A;
constexpr int kVersionTextLength = 8;
constexpr char kDspVersionText[] = "0.00-000";
constexpr int kIdTextLength = 9;
constexpr int kLoaderBatch = 255;
}  // namespace

void clsMainSeq::StSelectSetup() {
    if (stage == 0) {
        link->SetDtrControl(1);
        link->SetRtsControl(1);
        link->SetBaudRate(kBaudLine);
        stage = 1;
    }
    if (!DrainDone()) return;
    // The select byte may make the radio erase the area: a run that ends
    // after it must leave a record that the next run trusts over the radio's
    // version text, so the entry is on the disk before the byte is sent. The
    // disk is waited for on the record's own thread, polled from here.
    // A hung folder must end the run, not hold it, so the wait is bounded.
    if (stage == 1) {
        unfinished.BeginMark(radioIdentity, area);
        saveStart = recordClock->Now();
        stage = 2;
    }
    std::optional<RecordProblem> saved = unfinished.MarkResult();
    if (!saved && recordClock->Now() - saveStart >= uint32_t{clsUnfinishedAreas::kSaveWaitMs})
        saved = unfinished.AbandonMark();
    if (!saved) return;
    if (saved->Failed()) {
        recordFailure = *saved;
        Fail(kFailRecord, kStStandby);
        return;
    }
    ForgetEchoes();
    timeoutTimer.Start(kSelectTimeoutMs);
    // pollTimer keeps the period of state 10: the first select waits it out.
    Go(kStSelectArea);
}

void clsMainSeq::StSelectArea() {
    uint8_t b = 0;
    const bool got = ReceiveByte(b);
    if (got && b == kAccepted) {
        // The area is open: the run counts as writing from here on, without a
        // gap before the identity step.
        writing = true;
        Go(kStIdSend);
        timeoutTimer.Start(kSelectTimeoutMs);
        if (area == 1) errorCode = kEventArea1Begins;
        return;
    }
    if (!got && pollTimer.Remaining() == 0) {
        SendByte(params->selectByte);
        pollTimer.Start(kRepeatIntervalMs);
    }
    if (TimedOut()) Fail(kFailSelect, kStStandby);
}

void clsMainSeq::StIdSend() {
    writing = true;
    uint8_t b = 0;
    const bool got = ReceiveByte(b);
    if (got && b == kIdentityAccepted) {
        Go(kStSyncSend);
        return;
    }
    if (!got && pollTimer.Remaining() == 0) {
        SendEchoed(reinterpret_cast<const uint8_t*>(params->idText), kIdTextLength);
        pollTimer.Start(kRepeatIntervalMs);
    }
    if (TimedOut()) Fail(kFailSelect, kStStandby);
}

void clsMainSeq::StSyncSend() {
    timeoutTimer.Start(kExchangeTimeoutMs);
    uint8_t b = 0;
    while (ReceiveByte(b)) {
    }
    SendByte(kSyncByte);
    Go(kStSyncWait);
}

// The answer is looked at only once the sync byte is surely on the line.
void clsMainSeq::StSyncWait() {
    uint8_t b = 0;
    if (link->PendingOutput() == 0 && ReceiveByte(b) && b == kSyncByte) {
        Go(kStChallengeSend);
        return;
    }
    if (TimedOut()) Fail(kFailHandshake, kStStandby);
}

void clsMainSeq::StChallengeSend() {
    const uint32_t v = (random() & 0x7FFFFFFFu) % 65536u;
    challenge = static_cast<uint8_t>((v / 255 + v % 255) % 256);
    SendByte(challenge);
    Go(kStChallengeWait);
}

void clsMainSeq::StChallengeWait() {
    uint8_t b = 0;
    if (ReceiveByte(b)) {
        if (b == (challenge ^ kChallengeMask))
            Go(kStKindSend);
        else
            Fail(kFailHandshake, kStStandby);
        return;
    }
    if (TimedOut()) Fail(kFailHandshake, kStStandby);
}

void clsMainSeq::StKindSend() {
    const uint8_t kind = FirmwareKind();
    if (kind == kKindUnknown) {
        Fail(kFailRefused, kStStandby);
        return;
    }
    codec.SetSeeds(static_cast<uint8_t>(kind ^ challenge), kScramblerSeed);
    SendByte(kind);
    Go(kStKindWait);
}

void clsMainSeq::StKindWait() {
    uint8_t b = 0;
    if (ReceiveByte(b)) {
        if (b == kAccepted)
            Go(kStVersionSend);
        else
            Fail(kFailRefused, kStStandby);
        return;
    }
    if (TimedOut()) Fail(kFailKindAnswer, kStStandby);
}

void clsMainSeq::StVersionSend() {
    uint8_t text[kVersionTextLength];
    if (!IsCpuArea(area)) {
        std::memcpy(text, kDspVersionText, kVersionTextLength);
    } else {
        int64_t address = params->versionAddress;
        // The controller CPU keeps a pointer to its text, as a CPU address.
        if (area == 2) {
            uint32_t target = 0;
            for (int i = 3; i >= 0; --i)
                target = (target << 8) |
                         static_cast<uint32_t>(mainImage->ByteAt(params->versionAddress + i));
            address = static_cast<int64_t>(target) - params->addressBias;
        }
        if (address < 0 || address > INT32_MAX - kVersionTextLength)
            std::memset(text, 0xFF, kVersionTextLength);
        else
            mainImage->Read(static_cast<int>(address), kVersionTextLength, text);
    }
    SendEchoed(text, kVersionTextLength);
    Go(kStVersionWait);
}

void clsMainSeq::StVersionWait() {
    uint8_t b = 0;
    if (ReceiveByte(b)) {
        if (b != kAccepted) {
            Fail(kFailRefused, kStStandby);
            return;
        }
        if (params->systemStart != params->systemEnd) {
            Go(kStLoaderLength);
        } else {
            timeoutTimer.Start(static_cast<uint32_t>(params->loaderTimeoutMs));
            Go(kStLoaderDone);
        }
        unitsDone = 0;
        systemBlocksSent = 0;
        unitsTotal = CountWriteUnits() + params->setupUnits + params->loaderUnits;
        if (IsCpuArea(area)) unitsTotal += CountSystemBlocks(true);
        return;
    }
    if (TimedOut()) Fail(kFailVersionAnswer, kStStandby);
}

void clsMainSeq::StLoaderLength() {
    timeoutTimer.Start(static_cast<uint32_t>(params->loaderTimeoutMs));
    loaderSent = 0;
    loaderLength = loaderImage ? loaderImage->UsedLength() : 0;
    const uint8_t bytes[2] = {static_cast<uint8_t>(loaderLength / 256 % 256),
                              static_cast<uint8_t>(loaderLength % 256)};
    SendEchoed(bytes, 2);
    Go(kStLoaderLengthHigh);
}

void clsMainSeq::StLoaderLengthHigh() {
    uint8_t b = 0;
    if (ReceiveByte(b)) {
        if (b == loaderLength / 256 % 256)
            Go(kStLoaderLengthLow);
        else
            Fail(kFailLoader, kStStandby);
        return;
    }
    if (TimedOut()) Fail(kFailLoader, kStStandby);
}

void clsMainSeq::StLoaderLengthLow() {
    uint8_t b = 0;
    if (ReceiveByte(b)) {
        if (b == loaderLength % 256)
            Go(kStLoaderData);
        else
            Fail(kFailLoader, kStStandby);
        return;
    }
    if (TimedOut()) Fail(kFailLoader, kStStandby);
}

// One batch of the scrambled loader, sent in one write so the radio gets it
// without gaps; the echo check holds the next batch until this one is back.
void clsMainSeq::StLoaderData() {
    if (loaderLength == 0) {
        Go(kStLoaderDone);
        return;
    }
    uint8_t batch[kLoaderBatch];
    int count = 0;
    while (count < kLoaderBatch && loaderSent < loaderLength &&
           static_cast<int>(link->PendingOutput()) < link->FreeSendSpace() &&
           !link->WriteFailed()) {
        uint8_t b =
            static_cast<uint8_t>(loaderImage->ByteAt(loaderImage->UsedStart() + loaderSent));
        ++loaderSent;
        codec.Scramble(&b, 1);
        batch[count++] = b;
        if (loaderSent == loaderLength) {
            Go(kStLoaderDone);
            break;
        }
    }
    SendEchoed(batch, count);
    if (unitsTotal > 0)
        progress = std::min(
            255, (params->loaderUnits * loaderSent / loaderLength + unitsDone) * 255 / unitsTotal);
    if (state == kStLoaderData && TimedOut()) Fail(kFailLoader, kStStandby);
}

void clsMainSeq::StLoaderDone() {
    uint8_t b = 0;
    if (ReceiveByte(b)) {
        if (b == kAccepted)
            Go(kStWriteSetup);
        else
            Fail(kFailLoader, kStStandby);
        return;
    }
    if (TimedOut()) Fail(kFailLoader, kStStandby);
}
