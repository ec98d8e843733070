#include "sim/RadioProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

constexpr int kAddressBytes = 3;
constexpr int kWordBytes = 2;
constexpr uint8_t kEndOperand = 0x01;
constexpr size_t kPollFirstPiece = 18;
constexpr uint8_t kExtraPollByte = 0x20;
// Flips the lowest bit, so a corrupted 0x06 goes out as 0x07: wrong, but still a plausible byte on
// the line.
constexpr uint8_t kCorruptMask = 0x01;
constexpr int kMaxLoaderLength = 0xFFFF;
constexpr uint8_t kKnownKinds[] = {0x63, 0x1E, 0x28};
// Must have kVersionTextLength characters, or CheckVersionText would report every text sent for a
// DSP.
constexpr char kDspVersionText[] = "0.00-000";

// The digits argument is a minimum width, padded with zeros: 0x2000 with 6 digits gives 0x002000,
// and a longer value is not cut.
std::string Hex(unsigned value, int digits = 2) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%0*X", digits, value);
    return text;
}

std::string Printable(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
        } else {
            // Drops the 0x that Hex puts in front, so the byte 0x0A appears as \x0A.
            text += "\\x" + Hex(b).substr(2);
        }
    }
    return text;
}

std::string AreaName(const AreaInfo* info) {
    return info ? "area " + std::to_string(info->area) : "no area";
}

// Said before the answer that lets the updater count the area complete goes
// out, so that whoever follows the events knows of it first.
std::string WholeEvent(const AreaInfo& info) {
    return "area " + std::to_string(info.area) + " whole: sum accepted";
}

}  // namespace

RadioProtocol::RadioProtocol(RadioFlash& flashModel, RadioReport& radioReport,
                             const RadioFaults& radioFaults, int writeMs)
    : flash(flashModel), report(radioReport), faults(radioFaults), blockWriteMs(writeMs) {}

// Clears info, so callers must finish every use of the area, including messages that name it,
// before they call this. The flash contents and the report are kept.
void RadioProtocol::BackToIdle() {
    phase = Phase::kIdle;
    info = nullptr;
    collected.clear();
    parser.Reset();
    sumPending = false;
}

void RadioProtocol::Answer(ProtocolStep& step, std::vector<uint8_t> bytes, int delayMs) {
    step.outputs.push_back(RadioOutput{std::move(bytes), delayMs});
}

// Only records the problem, in the report and in the step's events. It neither answers nor changes
// the phase, so each caller decides whether the exchange goes on.
void RadioProtocol::Violation(ProtocolStep& step, const std::string& what) {
    const std::string text = AreaName(info) + ": " + what;
    report.violations.push_back(text);
    step.events.push_back("violation: " + text);
}

void RadioProtocol::Echo(uint8_t byte, ProtocolStep& step) {
    // OnByte has already counted this byte, so the first one has index 1 and an echoFromByte of 0
    // switches the fault off. From byte 5 with a count of 3, bytes 5, 6 and 7 are hit; a count of
    // 0 goes on without end. A fault other than kCorrupt suppresses the echo, but the byte is
    // still handled.
    const long index = report.bytesReceived;
    const bool hit =
        faults.echo != EchoFault::kNone && faults.echoFromByte > 0 &&
        index >= faults.echoFromByte &&
        (faults.echoByteCount == 0 || index < faults.echoFromByte + faults.echoByteCount);
    if (!hit) {
        Answer(step, {byte});
    } else if (faults.echo == EchoFault::kCorrupt) {
        Answer(step, {static_cast<uint8_t>(byte ^ kCorruptMask)});
    }
}

void RadioProtocol::OnByte(uint8_t byte, ProtocolStep& step) {
    ++report.bytesReceived;
    // The echo is queued before the handler runs, so it precedes any answer to the same byte. This
    // holds in kSilent too, where bytes are still counted and echoed but nothing else happens; no
    // byte leads out of that phase, only a call of BackToIdle.
    Echo(byte, step);
    switch (phase) {
        case Phase::kIdle:
            OnIdle(byte, step);
            break;
        case Phase::kIdentity:
            OnIdentity(byte, step);
            break;
        case Phase::kSync:
            OnSync(byte, step);
            break;
        case Phase::kChallenge:
            OnChallenge(byte, step);
            break;
        case Phase::kKind:
            OnKind(byte, step);
            break;
        case Phase::kVersion:
            OnVersion(byte, step);
            break;
        case Phase::kLoaderLength:
            OnLoaderLength(byte, step);
            break;
        case Phase::kLoader:
            OnLoader(byte, step);
            break;
        case Phase::kWriting:
            OnWriting(byte, step);
            break;
        case Phase::kSilent:
            break;
    }
}

void RadioProtocol::SendIdentBlock(ProtocolStep& step) {
    ++report.polls;
    const auto block = flash.IdentBlock();
    std::vector<uint8_t> bytes(block.begin(), block.end());
    if (faults.poll == PollFault::kExtraByte) bytes.push_back(kExtraPollByte);
    // Both pieces together carry the same bytes as the normal answer, and only the second is given
    // the gap as its delay. The split needs a block of at least kPollFirstPiece bytes.
    if (faults.poll == PollFault::kTwoPieces) {
        Answer(step, std::vector<uint8_t>(bytes.begin(), bytes.begin() + kPollFirstPiece));
        Answer(step, std::vector<uint8_t>(bytes.begin() + kPollFirstPiece, bytes.end()),
               faults.pollPieceGapMs);
    } else {
        Answer(step, std::move(bytes));
    }
    // Only the first poll is logged, so that repeated polling does not flood the events. The text
    // is made from the block itself and leaves out an extra byte added by the fault.
    if (report.polls == 1)
        step.events.push_back("identification block \"" +
                              Printable(std::vector<uint8_t>(block.begin(), block.end())) + "\"");
}

void RadioProtocol::OnIdle(uint8_t byte, ProtocolStep& step) {
    if (byte == kPollByte) {
        SendIdentBlock(step);
        return;
    }
    if (byte == kFinalByte) {
        report.finalByteSeen = true;
        step.events.push_back("final byte 0x06: update over");
        return;
    }
    const AreaInfo* selected = AreaOfSelectByte(byte);
    if (selected == nullptr) {
        Violation(step, "unexpected byte " + Hex(byte) + " while idle");
        return;
    }
    // Returns before info and phase change, so the radio stays idle and meets each repeated select
    // byte with the same silence, while polls are still answered.
    if (faults.silentSelectArea == selected->area) return;
    info = selected;
    phase = Phase::kIdentity;
    collected.clear();
    identityBytes = 0;
    report.areasSelected.push_back(info->area);
    step.events.push_back("area " + std::to_string(info->area) + " selected");
    Answer(step, {kAccepted});
}

void RadioProtocol::OnIdentity(uint8_t byte, ProtocolStep& step) {
    // The select byte goes out every 100 ms until answered, so one may cross our answer.
    if (collected.empty() && byte == info->selectByte) {
        Answer(step, {kAccepted});
        return;
    }
    // A sliding window, so that a stray byte does not put every later text out of step.
    collected.push_back(byte);
    // Dropping the oldest byte keeps the last kIdTextLength bytes in view. If one stray byte
    // precedes a correct text, the window is full but wrong one byte early, which is reported
    // below, and the next byte completes the match.
    if (collected.size() > static_cast<size_t>(kIdTextLength)) collected.erase(collected.begin());
    ++identityBytes;
    if (collected.size() == static_cast<size_t>(kIdTextLength) &&
        std::memcmp(collected.data(), info->idText, kIdTextLength) == 0) {
        step.events.push_back("identity " + std::string(info->idText) + " accepted");
        Answer(step, {kIdentityAccepted});
        phase = Phase::kSync;
        collected.clear();
        return;
    }
    // A wrong identity gets no answer; the updater resends it until it gives up.
    if (identityBytes % kIdTextLength == 0) {
        Violation(step, "wrong identity text \"" + Printable(collected) + "\"");
    }
}

void RadioProtocol::OnSync(uint8_t byte, ProtocolStep& step) {
    if (byte == kSyncByte) {
        Answer(step, {kSyncByte});
        phase = Phase::kChallenge;
        return;
    }
    // Resent identity texts may still be on their way; anything else is out of order.
    if (std::memchr(info->idText, byte, kIdTextLength) == nullptr) {
        Violation(step, "unexpected byte " + Hex(byte) + " before synchronisation");
    }
}

void RadioProtocol::OnChallenge(uint8_t byte, ProtocolStep& step) {
    // Kept beyond this answer because OnKind mixes it into the descrambler's seed. The fault below
    // spoils only the answer and leaves the stored value right.
    challenge = byte;
    uint8_t answer = static_cast<uint8_t>(byte ^ kChallengeMask);
    if (Hits(faults.wrongChallengeArea)) answer ^= kCorruptMask;
    Answer(step, {answer});
    phase = Phase::kKind;
}

void RadioProtocol::OnKind(uint8_t byte, ProtocolStep& step) {
    const bool known =
        std::find(std::begin(kKnownKinds), std::end(kKnownKinds), byte) != std::end(kKnownKinds);
    if (!known) Violation(step, "unknown firmware kind " + Hex(byte));
    // An unknown kind is both a violation and refused, while the fault refuses a known kind
    // without a violation. Either way the updater has to select the area again.
    if (!known || Hits(faults.refuseKindArea)) {
        Answer(step, {kRefused});
        step.events.push_back("firmware kind " + Hex(byte) + " refused");
        BackToIdle();
        return;
    }
    // Kind 0x63 after challenge 0x10 gives the first seed 0x73. The descrambler is seeded once per
    // area here and then runs on through the loader and all frames; the version text and the
    // loader length do not pass through it.
    descrambler.SetSeeds(static_cast<uint8_t>(byte ^ challenge), kScramblerSeed);
    Answer(step, {kAccepted});
    phase = Phase::kVersion;
    collected.clear();
}

void RadioProtocol::OnVersion(uint8_t byte, ProtocolStep& step) {
    collected.push_back(byte);
    if (collected.size() < static_cast<size_t>(kVersionTextLength)) return;
    const std::string text = Printable(collected);
    // Has to run before collected is cleared, because it compares those bytes. A text that does
    // not match is only reported, and the area is still accepted unless the fault refuses it.
    CheckVersionText(step);
    collected.clear();
    if (Hits(faults.refuseVersionArea)) {
        Answer(step, {kRefused});
        step.events.push_back("version \"" + text + "\" refused");
        BackToIdle();
        return;
    }
    step.events.push_back("version \"" + text + "\" accepted");
    Answer(step, {kAccepted});
    if (HasSystemRange(*info)) {
        phase = Phase::kLoaderLength;
        return;
    }
    // A DSP has no loader: its second 0xAA says the writing may begin.
    Answer(step, {kAccepted});
    BeginWriting(step);
}

// A CPU area's text goes into the radio's own records of what it runs, so it
// must be the one in the image about to be written; a DSP's is a fixed text.
void RadioProtocol::CheckVersionText(ProtocolStep& step) {
    std::string expected = kDspVersionText;
    // Without a main image there is nothing to compare a CPU area's text with, so the check is
    // skipped and no violation is raised.
    if (HasSystemRange(*info) && !flash.ImageVersionText(info->area, expected)) return;
    if (std::string(collected.begin(), collected.end()) == expected) return;
    Violation(step, "version text \"" + Printable(collected) + "\" where the image holds \"" +
                        Printable(std::vector<uint8_t>(expected.begin(), expected.end())) + "\"");
}

void RadioProtocol::OnLoaderLength(uint8_t byte, ProtocolStep& step) {
    collected.push_back(byte);
    if (collected.size() < 2) return;
    // High byte first: 0x12 then 0x34 means 0x1234, or 4660 bytes. The length is sent back for the
    // updater to check, and the fault changes only that reply, not the number of bytes awaited.
    loaderLength = collected[0] << 8 | collected[1];
    uint8_t high = collected[0];
    if (Hits(faults.wrongLoaderLengthArea)) high ^= kCorruptMask;
    Answer(step, {high, collected[1]});
    collected.clear();
    const DecodedImage& loader = flash.Loader(info->area);
    // A length that differs from the known loader is reported, but the announced length still
    // decides how many bytes OnLoader takes.
    if (loader.present && static_cast<size_t>(loaderLength) != loader.bytes.size()) {
        Violation(step, "loader length " + std::to_string(loaderLength) + " where " +
                            std::to_string(loader.bytes.size()) + " was expected");
    }
    // OnLoader tests for completion only after taking a byte, so with a length of zero it would
    // swallow the first byte of the first frame.
    if (loaderLength == 0) {
        Answer(step, {kAccepted});
        BeginWriting(step);
        return;
    }
    if (loaderLength > kMaxLoaderLength) loaderLength = kMaxLoaderLength;
    phase = Phase::kLoader;
}

void RadioProtocol::OnLoader(uint8_t byte, ProtocolStep& step) {
    // Every byte must go through the descrambler exactly once and in order, since its state
    // carries over into the frames that follow.
    collected.push_back(descrambler.Next(byte));
    if (collected.size() < static_cast<size_t>(loaderLength)) return;
    const DecodedImage& loader = flash.Loader(info->area);
    // The whole loader is compared at the end, and one that differs is reported but still
    // accepted, so the update can go on.
    if (loader.present && collected != loader.bytes) {
        Violation(step, "loader bytes differ from the built-in loader");
    }
    step.events.push_back("loader of " + std::to_string(loaderLength) + " bytes received");
    collected.clear();
    Answer(step, {kAccepted});
    BeginWriting(step);
}

// Reached from OnVersion for a DSP and from the loader steps for a CPU area. Frame numbers and the
// area's counters start afresh, which makes the frame numbers in the faults count within one area.
// The descrambler is left alone, because the incoming stream continues without a break.
void RadioProtocol::BeginWriting(ProtocolStep& step) {
    // The loader erases the application window at once; the system range only
    // when its first write frame arrives.
    flash.Erase(info->area, info->windowStart, info->windowEnd);
    systemErased = false;
    sumPending = false;
    frameNumber = 0;
    areaWriteFrames = 0;
    areaCompareFrames = 0;
    parser.Reset();
    phase = Phase::kWriting;
    step.events.push_back("writing begins: " + Hex(info->windowStart, 6) + " to " +
                          Hex(info->windowEnd, 6) + " erased");
}

void RadioProtocol::OnWriting(uint8_t byte, ProtocolStep& step) {
    // Descrambles before the parser sees the byte, even if the parser then has no use for it;
    // skipping one would garble all that follow.
    const uint8_t plain = descrambler.Next(byte);
    switch (parser.Feed(plain)) {
        case FrameParser::Result::kNone:
            return;
        case FrameParser::Result::kError:
            // A broken frame gets no answer at all, unlike a whole frame with bad contents, which
            // is answered with kBlockFailed by the block and sum handlers.
            Violation(step, "frame: " + parser.Error());
            return;
        case FrameParser::Result::kFrame:
            OnFrame(parser.Frame(), step);
            return;
    }
}

uint8_t RadioProtocol::BlockAnswer(uint8_t normal) const {
    // Replaces the answer to exactly one frame. The frame has been carried out by then, so the
    // flash and the counters show its real result.
    return Hits(faults.badAnswerArea) && frameNumber == faults.badAnswerFrame ? faults.badAnswerByte
                                                                              : normal;
}

void RadioProtocol::OnFrame(const DecodedFrame& frame, ProtocolStep& step) {
    ++frameNumber;
    ++report.frames;
    // Both faults act before the command is looked at, so the frame that triggers them is counted
    // but neither carried out nor answered. With vanishAfterFrame at 3, frames 1 and 2 work
    // normally and the third is lost. Vanishing is tested first and also asks for the link to be
    // dropped, while silence leaves it up.
    if (Hits(faults.vanishArea) && frameNumber >= faults.vanishAfterFrame) {
        step.events.push_back("vanishing after frame " + std::to_string(frameNumber));
        step.link = LinkRequest::kVanish;
        phase = Phase::kSilent;
        return;
    }
    if (Hits(faults.silentArea) && frameNumber >= faults.silentAfterFrame) {
        step.events.push_back("silent from frame " + std::to_string(frameNumber));
        phase = Phase::kSilent;
        return;
    }
    switch (frame.command) {
        case kCommandWrite:
            OnWriteFrame(frame, step);
            return;
        case kCommandCompare:
            OnCompareFrame(frame, step);
            return;
        case kCommandWord:
            OnSumFrame(frame, step);
            return;
        case kCommandEnd:
            OnEndFrame(frame, step);
            return;
        default:
            Violation(step, "unknown command " + Hex(frame.command));
            Answer(step, {kBlockFailed});
    }
}

bool RadioProtocol::BlockFrameValid(const DecodedFrame& frame, uint32_t& address,
                                    ProtocolStep& step) {
    const size_t expected = static_cast<size_t>(kAddressBytes + info->blockSize);
    if (frame.operands.size() != expected) {
        Violation(step, "block frame of " + std::to_string(frame.operands.size()) +
                            " operand bytes, " + std::to_string(expected) + " expected");
        return false;
    }
    // Three address bytes, highest first: 01 20 00 is 0x012000. With a block size of 256 the last
    // byte is then at 0x0120FF.
    address = static_cast<uint32_t>(frame.operands[0]) << 16 |
              static_cast<uint32_t>(frame.operands[1]) << 8 | frame.operands[2];
    const uint32_t last = address + static_cast<uint32_t>(info->blockSize) - 1;
    const bool inSystem =
        HasSystemRange(*info) && address >= info->systemStart && last <= info->systemEnd;
    const bool inWindow = address >= info->windowStart && last <= info->windowEnd;
    // The block must lie wholly inside one of the two ranges; one that starts in the system range
    // and ends in the window is refused.
    if (!inSystem && !inWindow) {
        Violation(step, "block at " + Hex(address, 6) + " outside the area's ranges");
        return false;
    }
    return true;
}

void RadioProtocol::OnWriteFrame(const DecodedFrame& frame, ProtocolStep& step) {
    uint32_t address = 0;
    if (!BlockFrameValid(frame, address, step)) {
        Answer(step, {kBlockFailed});
        return;
    }
    ++report.writeFrames;
    ++areaWriteFrames;
    if (HasSystemRange(*info) && address <= info->systemEnd && address >= info->systemStart &&
        !systemErased) {
        flash.Erase(info->area, info->systemStart, info->systemEnd);
        systemErased = true;
        step.events.push_back("system range " + Hex(info->systemStart, 6) + " to " +
                              Hex(info->systemEnd, 6) + " erased");
    }
    flash.Program(info->area, address, frame.operands.data() + kAddressBytes,
                  static_cast<size_t>(info->blockSize));
    Answer(step, {BlockAnswer(kBlockOk)}, blockWriteMs);
    if (!sumPending) return;
    // A DSP gives its verdict on the sum after the block that follows the sum frame.
    sumPending = false;
    const uint32_t lastBlock = info->windowEnd + 1 - static_cast<uint32_t>(info->blockSize);
    if (address != lastBlock) {
        Violation(step, "block " + Hex(address, 6) + " after the sum frame is not the last");
    }
    const bool right = SumIsRight(pendingSum);
    if (right) step.events.push_back(WholeEvent(*info));
    Answer(step, {right ? kBlockOk : kBlockFailed});
}

void RadioProtocol::OnCompareFrame(const DecodedFrame& frame, ProtocolStep& step) {
    uint32_t address = 0;
    if (!BlockFrameValid(frame, address, step)) {
        Answer(step, {kBlockFailed});
        return;
    }
    ++report.compareFrames;
    ++areaCompareFrames;
    // The flash is not changed. Any result other than 0 counts as a difference and is answered
    // with kBlockDiffers, which the updater can tell from the kBlockFailed of a malformed frame.
    const bool equal = flash.Compare(info->area, address, frame.operands.data() + kAddressBytes,
                                     static_cast<size_t>(info->blockSize)) == 0;
    if (!equal) {
        ++report.compareDiffered;
        step.events.push_back("compare: block " + Hex(address, 6) + " differs");
    }
    Answer(step, {BlockAnswer(equal ? kBlockOk : kBlockDiffers)});
}

// Every call adds to sumsRight or sumsWrong, so it must be called once per received sum.
bool RadioProtocol::SumIsRight(uint16_t value) {
    const uint16_t own = flash.Sum16(info->area, info->sumStart, info->sumEnd);
    if (own == value) {
        ++report.sumsRight;
        return true;
    }
    ++report.sumsWrong;
    return false;
}

void RadioProtocol::OnSumFrame(const DecodedFrame& frame, ProtocolStep& step) {
    if (frame.operands.size() != static_cast<size_t>(kWordBytes)) {
        Violation(step, "word frame of " + std::to_string(frame.operands.size()) + " bytes");
        Answer(step, {kBlockFailed});
        return;
    }
    const auto value = static_cast<uint16_t>(frame.operands[0] << 8 | frame.operands[1]);
    if (!HasSystemRange(*info)) {
        pendingSum = value;
        sumPending = true;
        step.events.push_back("sum " + Hex(value, 4) + " received, checked after the last block");
        Answer(step, {BlockAnswer(kBlockOk)});
        return;
    }
    const bool right = SumIsRight(value);
    step.events.push_back("sum " + Hex(value, 4) + (right ? " right" : " wrong"));
    if (right) step.events.push_back(WholeEvent(*info));
    Answer(step, {BlockAnswer(right ? kBlockOk : kBlockFailed)});
}

void RadioProtocol::OnEndFrame(const DecodedFrame& frame, ProtocolStep& step) {
    // A malformed end frame is reported without an answer, and the area stays in the writing
    // phase, so a correct one can still follow.
    if (frame.operands.size() != 1 || frame.operands[0] != kEndOperand) {
        Violation(step, "malformed end frame");
        return;
    }
    ++report.endFrames;
    report.areasWritten.push_back(info->area);
    // A sum still waiting for its block is reported and then dropped by BackToIdle, without being
    // counted as right or wrong.
    if (sumPending) Violation(step, "end frame before the block after the sum frame");
    step.events.push_back("end frame: " + AreaName(info) + " done (" +
                          std::to_string(areaWriteFrames) + " write frames, " +
                          std::to_string(areaCompareFrames) + " compare frames)");
    // Has to be read before BackToIdle clears info. The end frame gets no answer of its own beyond
    // the echo of its bytes.
    if (info->restartsAfter) step.link = LinkRequest::kRestart;
    BackToIdle();
}

}  // namespace sim
