// The update sequence against a radio whose every move comes from the input.
// Each step of a run reads one control byte: how far the clock moves, what the
// radio sends (raw bytes from the input, or the answer a willing radio would
// give), and how the next send fares (echoed, corrupted, lost, written short,
// or the next open refused). A run goes from state 1 to its end as a front
// end drives it. After every step the state must lie within 1 to 42; a run
// that wrote must not end with code 25 unless every sum frame was answered
// 0xFB; a run that never ends is a hang.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "sequence/clsMainSeq.h"
#include "sim/RadioFlash.h"
#include "sim/RadioImages.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using IdentBlock = std::array<uint8_t, clsMainSeq::kIdentBlockSize>;
constexpr int kMasks = 1 << kAreaCount;
constexpr uint32_t kAdvanceMs[8] = {0, 1, 5, 20, 100, 400, 2000, 9000};
// Once the input is used up the radio says nothing and every wait runs out.
constexpr uint32_t kQuietAdvanceMs = 1000;
constexpr uint32_t kWillingAdvanceMs = 1;
constexpr long kStepLimit = 2'000'000;
constexpr size_t kRawMax = 48;
constexpr uint8_t kBlockOk = 0xFB;
constexpr uint8_t kAccepted = 0xAA;
constexpr uint8_t kIdentityAccepted = 0x55;
constexpr uint8_t kSyncByte = 0x00;

[[noreturn]] void Violation(const char* what) {
    std::fprintf(stderr, "violation: %s\n", what);
    std::abort();
}

// What a radio reports when the areas in `mask` (bit 0 = area 1) are older
// than the images and the others equal them.
const std::array<IdentBlock, kMasks>& IdentBlocks() {
    static const std::array<IdentBlock, kMasks> blocks = [] {
        static const char* const kOlder[kAreaCount] = {"1.20-E01", "1.20-001", "1.20-E01",
                                                       "01200001", "0120"};
        std::array<IdentBlock, kMasks> made{};
        sim::RadioFlash flash;
        flash.LoadImages(sim::BuiltInImageRecords());
        for (int mask = 0; mask < kMasks; ++mask) {
            for (int area = 1; area <= kAreaCount; ++area) {
                flash.Preset(area, sim::FlashPreset::kImages);
                if (mask >> (area - 1) & 1) flash.SetVersionText(area, kOlder[area - 1]);
            }
            made[static_cast<size_t>(mask)] = flash.IdentBlock();
        }
        return made;
    }();
    return blocks;
}

enum class SendFate { kEchoed, kCorrupted, kLost, kShort };

// The radio's end of the port: echoes what the sequence sends (unless told
// otherwise), hands out what the harness feeds, and watches the sum frames'
// answers as the sequence reads them.
class FuzzLink final : public SeqLink {
  public:
    bool Open(int, const char*) override {
        if (refuseNextOpen) {
            refuseNextOpen = false;
            return false;
        }
        open = true;
        writeFailed = false;
        return true;
    }
    void Close() override {
        open = false;
        writeFailed = false;
        input.clear();
    }
    bool IsOpen() const override { return open; }
    bool WriteFailed() const override { return writeFailed; }
    void Send(const uint8_t* data, int count) override {
        if (!open || count <= 0) return;
        ++sendsThisStep;
        lastSend.assign(data, data + count);
        const SendFate fate = nextFate;
        nextFate = SendFate::kEchoed;
        if (fate == SendFate::kShort) {
            writeFailed = true;
            return;
        }
        if (fate != SendFate::kLost) input.insert(input.end(), data, data + count);
        if (fate == SendFate::kCorrupted) input[input.size() - static_cast<size_t>(count)] ^= 0x01;
        if (IsSumFrame(count)) sumAwaited = true;
    }
    unsigned Receive(uint8_t* buffer, unsigned maxCount) override {
        unsigned n = 0;
        while (n < maxCount && !input.empty()) {
            buffer[n++] = input.front();
            input.pop_front();
        }
        // The states read answers one byte at a time; the echo check reads in bulk.
        if (maxCount == 1 && n == 1 && sumAwaited) {
            sumAwaited = false;
            ++(buffer[0] == kBlockOk ? sumsAccepted : sumsOtherwise);
        }
        return n;
    }
    unsigned InputCount() override { return static_cast<unsigned>(input.size()); }
    unsigned PendingOutput() override { return 0; }
    int FreeSendSpace() override { return open ? 4096 : 0; }
    bool SetRtsControl(uint8_t) override { return open; }
    bool SetDtrControl(uint8_t) override { return open; }
    bool SetBaudRate(unsigned) override { return open; }

    // The radio talks only while the port is open.
    void Feed(const std::vector<uint8_t>& bytes) {
        if (open) input.insert(input.end(), bytes.begin(), bytes.end());
    }

    int stepState = 0;  // whose action the current step runs; set by the harness
    int sendsThisStep = 0;
    std::vector<uint8_t> lastSend;
    SendFate nextFate = SendFate::kEchoed;
    bool refuseNextOpen = false;
    bool sumAwaited = false;
    int sumsAccepted = 0;
    int sumsOtherwise = 0;

  private:
    // A word frame is 6 or 7 bytes; block frames are far longer, the end frame 5.
    bool IsSumFrame(int count) const {
        return (stepState == kStApplicationWrite || stepState == kStSumWrite) &&
               (count == 6 || count == 7);
    }

    bool open = false;
    bool writeFailed = false;
    std::deque<uint8_t> input;
};

// The answer a willing radio gives to what the sequence waits for now.
std::vector<uint8_t> WillingAnswer(const clsMainSeq& seq, const FuzzLink& link, int mask) {
    switch (seq.State()) {
        case kStIdentRead: {
            const IdentBlock& block = IdentBlocks()[static_cast<size_t>(mask)];
            return {block.begin(), block.end()};
        }
        case kStSelectArea:
        case kStKindWait:
        case kStVersionWait:
        case kStLoaderDone:
            return {kAccepted};
        case kStIdSend:
            return {kIdentityAccepted};
        case kStSyncWait:
            return {kSyncByte};
        case kStChallengeWait:
            return {static_cast<uint8_t>(seq.Challenge() ^ kChallengeMask)};
        case kStLoaderLengthHigh:
            return link.lastSend;
        case kStSystemCompare:
        case kStSystemWrite:
        case kStApplicationWrite:
        case kStSumWrite:
            return {kBlockOk};
        default:
            return {};
    }
}

// Whether the step just taken leaves the sequence waiting for a willing answer.
bool AnswerDue(const clsMainSeq& seq, const FuzzLink& link, int before) {
    if (link.sendsThisStep > 0) return true;
    if (seq.State() == before) return false;
    // States entered on an answer, that wait for the next without sending.
    return seq.State() == kStLoaderDone ||
           (seq.State() == kStSumWrite && !IsCpuArea(seq.CurrentArea()));
}

class Run {
  public:
    explicit Run(FuzzInput& source) : in(source), seq(clock, &link) {
        seq.SetRandomSource([] { return 0x2Cu; });
    }

    void Go() {
        for (int i = 0; i < 3; ++i) StepOnce();
        seq.SetPortNumber(1);
        seq.Start();
        for (long steps = 0; steps < kStepLimit; ++steps) {
            Control();
            const int code = StepOnce();
            if (code == kResultNone) continue;
            if (trace)
                std::fprintf(stderr, "step %ld: code %d, area %d\n", steps, code,
                             seq.CurrentArea());
            seq.ClearError();
            if (code == kEventFinished) {
                CheckFinished();
                return;
            }
            if (code < kFirstEventCode) return;
            if (code == kEventUpdatePlan || code == kEventDowngradePlan || code == kEventRestart)
                seq.Start();
        }
        Violation("the run neither ended nor failed");
    }

  private:
    void Control() {
        if (willing > 0) {
            clock.Advance(kWillingAdvanceMs);
            return;
        }
        if (in.Empty()) {
            clock.Advance(kQuietAdvanceMs);
            return;
        }
        const uint8_t c = in.Byte();
        clock.Advance(kAdvanceMs[c & 7]);
        switch (c >> 3 & 3) {
            case 1:
                link.Feed(in.Bytes(in.Byte() % kRawMax + 1));
                break;
            case 2:
                link.Feed(WillingAnswer(seq, link, mask));
                break;
            case 3:
                mask = in.Byte() % kMasks;
                willing = in.Word();
                break;
            default:
                break;
        }
        switch (c >> 5) {
            case 4:
                link.nextFate = SendFate::kCorrupted;
                break;
            case 5:
                link.nextFate = SendFate::kLost;
                break;
            case 6:
                link.nextFate = SendFate::kShort;
                break;
            case 7:
                link.refuseNextOpen = true;
                break;
            default:
                break;
        }
    }

    int StepOnce() {
        const int before = seq.State();
        link.stepState = before;
        link.sendsThisStep = 0;
        const int code = seq.Step();
        if (seq.State() < 1 || seq.State() > kStateCount) Violation("state out of 1 to 42");
        if (seq.IsWriting()) wrote = true;
        if (seq.State() == kStWriteSetup && before != kStWriteSetup) ++areasWritten;
        // A willing radio reports a written area as up to date.
        if (seq.State() == kStResetWait && before != kStResetWait && seq.CurrentArea() >= 1 &&
            seq.CurrentArea() <= kAreaCount)
            mask &= ~(1 << (seq.CurrentArea() - 1));
        if (willing > 0 && AnswerDue(seq, link, before)) {
            const std::vector<uint8_t> answer = WillingAnswer(seq, link, mask);
            if (!answer.empty()) {
                link.Feed(answer);
                --willing;
            }
        }
        return code;
    }

    void CheckFinished() const {
        if (!wrote) return;
        if (link.sumsOtherwise > 0) Violation("code 25 after a sum frame was not answered 0xFB");
        if (link.sumAwaited) Violation("code 25 with a sum frame's answer still outstanding");
        if (link.sumsAccepted < areasWritten)
            Violation("code 25 while an area's sum was never answered 0xFB");
    }

    FuzzInput& in;
    ManualTickClock clock;
    FuzzLink link;
    clsMainSeq seq;
    int mask = 0;
    int willing = 0;
    bool wrote = false;
    int areasWritten = 0;
    // ZQ_FUZZ_TRACE=1 prints each code, to see where an input leads.
    const bool trace = std::getenv("ZQ_FUZZ_TRACE") != nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IdentBlocks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    Run run(in);
    run.Go();
    return 0;
}
