// Image preparation: descrambling, the buffers and parameters of state 13,
// and the firmware kind read from the image.
#include <algorithm>
#include <cstring>
#include <map>

#include "sequence/ImageRecordReader.h"
#include "tests/sequence/ScriptedRadio.h"
#include "tests/sequence/SeqFixture.h"

namespace {

// Builds a record as the loader expects it: first and last address, four bytes each with the low
// byte first, then the scrambled data. The last address is inclusive, so 8 bytes at 0x100 give
// 0x100 and 0x107. `bytes` must not be empty, or the last address would fall below the first.
std::vector<uint8_t> MakeRecord(uint32_t first, std::vector<uint8_t> bytes) {
    const uint32_t last = first + static_cast<uint32_t>(bytes.size()) - 1;
    std::vector<uint8_t> record;
    for (uint32_t word : {first, last})
        for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(word >> (8 * i)));
    // Descrambling is its own inverse, so the same call scrambles the plain bytes. They were
    // passed by value, which leaves the caller's copy plain.
    clsMainSeq::Descramble(bytes.data(), static_cast<int>(bytes.size()));
    record.insert(record.end(), bytes.begin(), bytes.end());
    return record;
}

// The length is given and not measured, so that a zero byte at the end of a marker is kept.
std::vector<uint8_t> Text(const char* s, size_t n) {
    return std::vector<uint8_t>(s, s + n);
}

}  // namespace

TEST(SeqDescramble, TwiceIsIdentityAndTheRunningSumCarriesOverTheKey) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    const std::vector<uint8_t> original = bytes;
    clsMainSeq::Descramble(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_NE(bytes, original);
    clsMainSeq::Descramble(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes, original);

    // Zeros come out as the key stream itself. Byte 0 is the first key byte; byte 27, where the
    // key starts over, is the sum of the whole key plus its first byte, cut to eight bits. A sum
    // that restarted with the key would give the first key byte alone.
    uint8_t zeros[28] = {};
    clsMainSeq::Descramble(zeros, 28);
    unsigned sum = 0;
    for (uint8_t k : kImageKey) sum += k;
    EXPECT_EQ(zeros[27], static_cast<uint8_t>(sum + kImageKey[0]));
    EXPECT_EQ(zeros[0], kImageKey[0]);
}

TEST(SeqDescramble, RecordsThatDoNotHoldWhatTheyAnnounceLoadNothing) {
    clsMotS image(0x1000);
    std::vector<uint8_t> record = MakeRecord(0x100, Text("ABCDEFGH", 8));
    clsMainSeq::LoadImage(image, {record.data(), record.size()}, 0);
    EXPECT_EQ(image.ByteAt(0x100), 'A');
    EXPECT_EQ(image.UsedLength(), 8);

    // The image still holds the 8 good bytes at this point, so a used length of 0 shows that a
    // refused record also clears what was loaded before.
    record.pop_back();  // one byte short of its range
    clsMainSeq::LoadImage(image, {record.data(), record.size()}, 0);
    EXPECT_EQ(image.UsedLength(), 0);
    // Five bytes do not even hold the two addresses, which take eight.
    clsMainSeq::LoadImage(image, {record.data(), 5}, 0);
    EXPECT_EQ(image.UsedLength(), 0);
    const std::vector<uint8_t> tooBig = MakeRecord(0, std::vector<uint8_t>(0x1001, 1));
    clsMainSeq::LoadImage(image, {tooBig.data(), tooBig.size()}, 0);
    EXPECT_EQ(image.UsedLength(), 0);
    // 0xFF is what an address without loaded data reads as.
    EXPECT_EQ(image.ByteAt(0), 0xFF);
}

// The plan reads version texts byte by byte from the records: every byte must
// be what a loaded buffer holds, at the edges of the range and beyond it too.
TEST(SeqDescramble, ARecordReadByTheByteEqualsTheLoadedImage) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 91 + 7);
    const std::vector<uint8_t> record = MakeRecord(0x2100, bytes);
    std::vector<uint8_t> shortRecord = record;
    shortRecord.pop_back();
    const struct {
        const char* name;
        ImageRecordView view;
        int bias;
        uint32_t capacity;
    } cases[] = {
        {"whole", {record.data(), record.size()}, 0x100, 0x4000},
        {"no bias", {record.data(), record.size()}, 0, 0x4000},
        {"one byte short", {shortRecord.data(), shortRecord.size()}, 0x100, 0x4000},
        {"larger than the buffer", {record.data(), record.size()}, 0x100, 999},
        {"below address 0", {record.data(), record.size()}, 0x2101, 0x4000},
        {"none", {nullptr, 0}, 0, 0x4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clsMotS loaded(c.capacity);
        clsMainSeq::LoadImage(loaded, c.view, c.bias);
        const ImageRecordReader reader(c.view, c.bias, c.capacity);
        for (int address = 0x1F00; address < 0x2600; ++address)
            ASSERT_EQ(reader.ByteAt(address), loaded.ByteAt(address)) << address;
        for (int address : {-1, 0, INT32_MAX})
            EXPECT_EQ(reader.ByteAt(address), loaded.ByteAt(address)) << address;
        // A run read at once, across both ends of the record.
        std::vector<uint8_t> run(0x700);
        reader.Read(0x1F00, static_cast<int>(run.size()), run.data());
        for (size_t i = 0; i < run.size(); ++i)
            ASSERT_EQ(run[i], loaded.ByteAt(0x1F00 + static_cast<int>(i))) << i;
    }
    for (int area = 1; area <= 5; ++area) {
        SCOPED_TRACE(area);
        const AreaParams& p = AreaParamsOf(area);
        clsMotS loaded(p.capacity);
        clsMainSeq::LoadImage(loaded, BuiltInImageRecord(area, false), p.addressBias);
        const ImageRecordReader reader(BuiltInImageRecord(area, false), p.addressBias, p.capacity);
        for (int64_t a = p.versionAddress - 64; a < p.versionAddress + 64; ++a)
            ASSERT_EQ(reader.ByteAt(static_cast<int>(a)), loaded.ByteAt(static_cast<int>(a)));
    }
}

class SeqPrepareTest : public SeqTest {
  protected:
    // Runs the plan and the next area's pick, and stops after state 13.
    void PrepareFirstArea(const std::array<std::string, 5>& texts) {
        ToIdle();
        radio = std::make_unique<ScriptedRadio>(*seq, link, texts);
        radio->silentState = kStSelectArea;
        seq->Start();
        const int plan = StepUntilCode();
        ASSERT_TRUE(plan == kEventUpdatePlan || plan == kEventDowngradePlan) << plan;
        seq->Start();
        for (int i = 0; i < 100000 && seq->State() != kStSelectSetup; ++i) {
            clock.Advance(1);
            const int code = Step();
            ASSERT_TRUE(code == 0 || (code >= kEventArea2Begins && code <= kEventArea5Begins));
            seq->ClearError();
        }
        ASSERT_EQ(seq->State(), kStSelectSetup);
    }
    std::unique_ptr<ScriptedRadio> radio;
};

TEST_F(SeqPrepareTest, AreaTwoImagesAndParameters) {
    PrepareFirstArea({kSame1, kOld2, kSame3, kSame4, kSame5});
    ASSERT_NE(seq->MainImage(), nullptr);
    ASSERT_NE(seq->LoaderImage(), nullptr);
    EXPECT_EQ(seq->MainImage()->UsedStart(), 0);
    EXPECT_EQ(seq->MainImage()->UsedLength(), 784416);
    EXPECT_EQ(seq->LoaderImage()->UsedLength(), 1080);
    // The loader keeps its own high addresses; only the main image starts at 0.
    EXPECT_EQ(seq->LoaderImage()->UsedStart(), 0x18000008);
    EXPECT_EQ(seq->PreparedArea()->blockSize, 128);
    EXPECT_EQ(seq->FirmwareKind(), 0x1E);
}

TEST_F(SeqPrepareTest, AreaFourHasNoLoaderAndNoSystemRange) {
    PrepareFirstArea({kSame1, kSame2, kSame3, kOld4, kSame5});
    EXPECT_EQ(seq->LoaderImage(), nullptr);
    ASSERT_NE(seq->MainImage(), nullptr);
    // An area without a system range is marked by an equal start and end.
    EXPECT_EQ(seq->PreparedArea()->systemStart, seq->PreparedArea()->systemEnd);
    EXPECT_EQ(seq->MainImage()->UsedLength(), 157230);
    EXPECT_EQ(seq->FirmwareKind(), 0x1E);
}

TEST_F(SeqPrepareTest, BuiltInMarkersGiveTheirKinds) {
    PrepareFirstArea({kOld1, kSame2, kSame3, kSame4, kSame5});
    EXPECT_EQ(seq->FirmwareKind(), 0x63);  // "P-SCAN ON"
}

TEST_F(SeqPrepareTest, MarkerTextsSelectTheKindAndAnythingElseIsUnknown) {
    const std::map<std::string, int> kinds = {
        {std::string("P-SCAN ON\0", 10), 0x63}, {std::string("CTCSS AGC\0", 10), 0x1E},
        {std::string("MSK TRAIN\0", 10), 0x28}, {std::string("MSK TRAIN!", 10), 0x0A},
        {std::string("P-SCAN OFF", 10), 0x0A},
    };
    for (const auto& [marker, kind] : kinds) {
        SCOPED_TRACE(marker);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        const std::vector<uint8_t> record = MakeRecord(0x500, Text(marker.data(), 10));
        seq->SetImageSource([record](int area, bool loader) -> ImageRecordView {
            if (area == 3 && !loader) return {record.data(), record.size()};
            return BuiltInImageRecord(area, loader);
        });
        PrepareFirstArea({kSame1, kSame2, kOld3, kSame4, kSame5});
        EXPECT_EQ(seq->FirmwareKind(), kind);
    }
}

namespace {

uint32_t FirstAddressOf(const ImageRecordView& record) {
    uint32_t first = 0;
    for (int i = 3; i >= 0; --i) first = first << 8 | record.data[i];
    return first;
}

int SendsIn(const ScriptedRadio& radio, int state) {
    int n = 0;
    for (const auto& [st, count] : radio.sendLog) n += st == state;
    return n;
}

}  // namespace

// An image whose marker names no kind the radio knows is refused before its
// kind byte, and so before anything of it, reaches the radio.
TEST_F(SeqPrepareTest, AnImageOfNoKnownKindIsRefusedBeforeItsKindGoesOut) {
    const std::vector<uint8_t> record = MakeRecord(0x500, Text("P-SCAN OFF", 10));
    seq->SetImageSource([&record](int area, bool loader) -> ImageRecordView {
        if (area == 3 && !loader) return {record.data(), record.size()};
        return BuiltInImageRecord(area, loader);
    });
    ToIdle();
    ScriptedRadio r(*seq, link, {kSame1, kSame2, kBlank3, kSame4, kSame5});
    EXPECT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, kFailRefused}));
    EXPECT_EQ(SendsIn(r, kStKindSend), 0);
    EXPECT_TRUE(r.loader.empty());
    EXPECT_EQ(seq->State(), kStStandby);
}

// The controller CPU's version text is where its image's pointer says; a
// pointer outside what an address can be sends a text of erased bytes.
TEST_F(SeqPrepareTest, TheControllersVersionTextFollowsItsPointer) {
    const struct {
        const char* name;
        uint32_t pointer;
        std::string text;
    } cases[] = {
        {"into the image", 0x08000100, "IJKLMNOP"},
        {"at the image's base", 0x08000000, "ABCDEFGH"},
        {"below the image's base", 0x00000100, std::string(8, '\xFF')},
        {"beyond any address", 0xFFFFFFF0, std::string(8, '\xFF')},
    };
    constexpr uint32_t kPointerAt = 0xBF7F8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(kPointerAt + 4, 0xFF);
        std::memcpy(bytes.data(), "ABCDEFGH", 8);
        std::memcpy(bytes.data() + 0x100, "IJKLMNOP", 8);
        for (int i = 0; i < 4; ++i)
            bytes[kPointerAt + static_cast<size_t>(i)] = static_cast<uint8_t>(c.pointer >> (8 * i));
        // The image's addresses are the radio's, 0x08000000 up.
        const std::vector<uint8_t> record = MakeRecord(0x08000000, bytes);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        seq->SetImageSource([&record](int area, bool loader) -> ImageRecordView {
            if (area == 2 && !loader) return {record.data(), record.size()};
            return BuiltInImageRecord(area, loader);
        });
        ToIdle();
        ScriptedRadio r(*seq, link, {kSame1, kBlank2, kSame3, kSame4, kSame5});
        r.versionAnswer = 0x00;
        EXPECT_EQ(RunCodes(),
                  (std::vector<int>{kEventUpdatePlan, kEventArea2Begins, kFailRefused}));
        EXPECT_EQ(std::string(r.versionTexts.begin(), r.versionTexts.end()), c.text);
    }
}

// The loader's length goes out in two bytes, high then low, and the radio
// gets that many bytes of it, for any length two bytes hold.
TEST_F(SeqPrepareTest, TheLoaderLengthIsTwoBytesHighThenLow) {
    const ImageRecordView builtIn = BuiltInImageRecord(3, true);
    const struct {
        int length;
        std::vector<uint8_t> bytes;
        std::vector<int> codes;
    } cases[] = {
        {1, {0x00, 0x01}, {kEventUpdatePlan, kEventArea3Begins, kEventFinished}},
        {0x100, {0x01, 0x00}, {kEventUpdatePlan, kEventArea3Begins, kEventFinished}},
        {0x1FF, {0x01, 0xFF}, {kEventUpdatePlan, kEventArea3Begins, kEventFinished}},
        {0xFFFF, {0xFF, 0xFF}, {kEventUpdatePlan, kEventArea3Begins, kEventFinished}},
        // Nothing to send after the length; the radio never says it is done.
        {0, {0x00, 0x00}, {kEventUpdatePlan, kEventArea3Begins, kFailLoader}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.length));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        const std::vector<uint8_t> record =
            c.length > 0 ? MakeRecord(FirstAddressOf(builtIn), bytes) : std::vector<uint8_t>{};
        seq = std::make_unique<clsMainSeq>(clock, &link);
        seq->SetImageSource([&record](int area, bool loader) -> ImageRecordView {
            if (area == 3 && loader) return {record.data(), record.size()};
            return BuiltInImageRecord(area, loader);
        });
        link.sends.clear();
        ToIdle();
        ScriptedRadio r(*seq, link, {kSame1, kSame2, kOld3, kSame4, kSame5});
        EXPECT_EQ(RunCodes(), c.codes);
        std::vector<uint8_t> sentLength;
        for (size_t i = 0; i < r.sendLog.size(); ++i)
            if (r.sendLog[i].first == kStLoaderLength) sentLength = link.sends.at(i);
        EXPECT_EQ(sentLength, c.bytes);
        EXPECT_EQ(r.loader, bytes);
    }
}

// The plan's time counts what each block puts on the line: nothing for an
// erased block, two bytes for each byte the frame escapes, one more exchange
// for each block sent. (The sum with the protocol's waits is measured
// against the paced line in the simulated runs.)
TEST(WriteTimeEstimate, BlankBlocksCostNothingAndEscapedBytesTwo) {
    constexpr uint32_t kFirst = 0x4000;  // the sub CPU's window
    const auto workOf = [](const std::vector<int>& filled, int escapedBytes) {
        std::vector<uint8_t> image(0x1000, 0xFF);
        for (int block : filled)
            std::fill_n(image.begin() + block * 256, 256, static_cast<uint8_t>(0x11));
        std::fill_n(image.begin() + filled.front() * 256, escapedBytes, static_cast<uint8_t>(0xFC));
        const std::vector<uint8_t> record = MakeRecord(kFirst, image);
        WriteTimeEstimate estimate([&record](int area, bool loader) {
            if (area != 3 || loader) return ImageRecordView{nullptr, 0};
            return ImageRecordView{record.data(), record.size()};
        });
        return estimate.WorkOf(3);
    };
    const AreaWork one = workOf({1}, 0);
    const AreaWork escaped = workOf({1}, 10);
    const AreaWork two = workOf({1, 8}, 0);
    EXPECT_EQ(escaped.bytesOut - one.bytesOut, 10);
    EXPECT_EQ(escaped.turns, one.turns);
    EXPECT_EQ(two.bytesOut - one.bytesOut, 4 + 3 + 256);  // framing, address, block
    EXPECT_EQ(two.turns - one.turns, 1);
    EXPECT_EQ(two.bytesBack - one.bytesBack, 1);
}
