/*
 * Checks the firmware images built into the program, both as raw records and as descrambled
 * contents. Load fetches a record, splits off its address header and descrambles the rest into an
 * Image, which the content tests then read by image address. The tests on address ranges, absent
 * images and equality with the record files work on the raw record instead. Tests that look for
 * particular texts, erased blocks or byte statistics hold only for the synthetic images, so they
 * skip themselves when the build took its firmware from S-record files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/BuiltInImageRecordDir.h"
#include "firmware/BuiltInImages.h"
#include "firmware/ImageScrambler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Written from the algorithm, not taken from the generator, so that one mistake
// cannot hide on both sides.
void Descramble(uint8_t* bytes, size_t length) {
    static constexpr uint8_t key[27] = {0x12, 0x75, 0x50, 0xE5, 0x0A, 0x0C, 0x4A, 0xC3, 0x11,
                                        0x53, 0x0F, 0xD9, 0xA4, 0xA9, 0x42, 0xBC, 0xB3, 0x17,
                                        0xAE, 0xB9, 0x00, 0x05, 0x04, 0x1A, 0xDC, 0x1F, 0xCC};
    // The mask is a running sum of key bytes, modulo 256: 0x12, then 0x12 + 0x75 = 0x87, then
    // 0xD7, then 0x1BC cut to 0xBC. When k returns to 0 the sum carries on, so the mask does not
    // repeat after 27 bytes. As XOR undoes itself, the same loop would also scramble.
    uint8_t s = 0;
    for (size_t i = 0, k = 0; i < length; ++i, k = (k + 1) % 27) {
        s = static_cast<uint8_t>(s + key[k]);
        bytes[i] ^= s;
    }
}

// Bytes 1 to 3 are widened before the shift; as plain int, a top byte of 0x80 or more shifted by
// 24 would reach the sign bit.
uint32_t Le32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One embedded image, descrambled, addressed by image address (target less bias).
struct Image {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t imageFirst = 0;
    Bytes bytes;

    // The first comparison must come first: below imageFirst the unsigned subtraction would wrap
    // to a huge offset.
    bool Holds(uint32_t address, size_t length) const {
        return address >= imageFirst && address - imageFirst + length <= bytes.size();
    }
    // Gives an empty view when any part of the range lies outside the image, so a comparison with
    // expected text fails instead of reading past the end. The view points into bytes and is valid
    // only while this Image lives unchanged.
    std::string_view At(uint32_t address, size_t length) const {
        if (!Holds(address, length)) return {};
        return {reinterpret_cast<const char*>(bytes.data()) + (address - imageFirst), length};
    }
    bool BlankBlock(uint32_t address, uint32_t size) const {
        const std::string_view block = At(address, size);
        // The size test matters because all_of is true for an empty range; without it a block
        // outside the image would pass as erased.
        return block.size() == size &&
               std::all_of(block.begin(), block.end(), [](char c) { return c == '\xFF'; });
    }
};

// A record is the first and last target address, four little-endian bytes each, followed by the
// scrambled image. An absent or too short record gives an Image without bytes, for which Holds
// refuses any non-empty range.
Image Load(int area, bool loader, uint32_t bias) {
    const ImageRecordView view = BuiltInImageRecord(area, loader);
    Image image;
    if (view.data == nullptr || view.size < 8) return image;
    image.first = Le32(view.data);
    image.last = Le32(view.data + 4);
    // For area 2's main image 0x08000000 less the same bias gives 0, so there an image address is
    // also the index into bytes.
    image.imageFirst = image.first - bias;
    image.bytes.assign(view.data + 8, view.data + view.size);
    Descramble(image.bytes.data(), image.bytes.size());
    return image;
}

constexpr uint32_t kBias2 = 0x08000000;

#ifdef ZQ_FIRMWARE_FROM_SREC
// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in the
// test body, before the checks it guards.
#define SKIP_UNLESS_SYNTHETIC() GTEST_SKIP() << "built with firmware from S-record files"
#else
#define SKIP_UNLESS_SYNTHETIC() (void)0
#endif

struct RecordCase {
    int area;
    bool loader;
    uint32_t first;
    uint32_t last;
    size_t length;
};

TEST(BuiltInImages, EachRecordCoversItsAddressRange) {
    // Both addresses are inclusive, so length is last - first + 1: 0x5EB - 0x27C + 1 = 0x370 = 880
    // for the first row.
    const RecordCase cases[] = {
        {1, true, 0x0000027C, 0x000005EB, 880},     {1, false, 0x00F00000, 0x00FFFFFF, 1048576},
        {2, true, 0x20000008, 0x2000043F, 1080},    {2, false, 0x08000000, 0x080BF81F, 784416},
        {3, true, 0x00FFE0FC, 0x00FFE5A9, 1198},    {3, false, 0x00000000, 0x00017FFF, 98304},
        {4, false, 0x00000000, 0x0002662D, 157230}, {5, false, 0x00000000, 0x0001FF07, 130824},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.area) + (c.loader ? " loader" : " main"));
        const ImageRecordView view = BuiltInImageRecord(c.area, c.loader);
        // These two stop the test on failure, since the reads below need a record that holds at
        // least the header.
        ASSERT_NE(view.data, nullptr);
        ASSERT_EQ(view.size, 8 + c.length);
        EXPECT_EQ(Le32(view.data), c.first);
        EXPECT_EQ(Le32(view.data + 4), c.last);
    }
}

TEST(BuiltInImages, NoRecordForMissingImages) {
    // Areas 4 and 5 have a main image but no loader; 0, 6 and -1 are not areas at all and must
    // give the same empty view.
    const std::pair<int, bool> missing[] = {
        {4, true}, {5, true}, {0, false}, {6, false}, {-1, true}};
    for (const auto& [area, loader] : missing) {
        const ImageRecordView view = BuiltInImageRecord(area, loader);
        EXPECT_EQ(view.data, nullptr) << area;
        EXPECT_EQ(view.size, 0u) << area;
    }
}

// Puts a zero byte before each character, so the nine characters of "1.30-0001" become the 18
// bytes read from area 4.
std::string Wide(std::string_view text) {
    std::string wide;
    for (char c : text) wide += std::string{'\0', c};
    return wide;
}

TEST(BuiltInImages, VersionTextsAndMarkersLieWhereTheUpdaterReadsThem) {
    SKIP_UNLESS_SYNTHETIC();
    using namespace std::string_view_literals;
    const Image a1 = Load(1, false, 0), a3 = Load(3, false, 0), a4 = Load(4, false, 0),
                a5 = Load(5, false, 0);
    EXPECT_EQ(a1.At(0xF00480, 8), "1.30-E01");
    // The sv suffix keeps the written \0 in the comparison, which makes ten characters; an
    // ordinary C string would end after nine.
    EXPECT_EQ(a1.At(0xFFC000, 10), "P-SCAN ON\0"sv);
    EXPECT_EQ(a3.At(0x41C4, 8), "1.30-E01");
    EXPECT_EQ(a3.At(0x500, 10), "CTCSS AGC\0"sv);
    EXPECT_EQ(a4.At(0x1000E, 18), Wide("1.30-0001"));
    // These four bytes are the very end of the image, whose last address is 0x1FF07.
    EXPECT_EQ(a5.At(0x1FF04, 4), "0130");

    const Image a2 = Load(2, false, kBias2);
    // Must stop the test on failure, because the next line indexes bytes directly instead of going
    // through At.
    ASSERT_TRUE(a2.Holds(0xBF7F8, 4));
    // The image stores a target address, so the bias comes off before At can use it.
    const uint32_t pointer = Le32(a2.bytes.data() + 0xBF7F8) - kBias2;
    EXPECT_EQ(a2.At(pointer, 8), "1.30-001");
    // The last 32 bytes of this image are never written to the radio.
    EXPECT_LE(pointer + 8, 0xBF800u);
}

size_t Occurrences(const Bytes& bytes, std::string_view text) {
    size_t count = 0;
    auto at = bytes.begin();
    while ((at = std::search(at, bytes.end(), text.begin(), text.end())) != bytes.end()) {
        ++count;
        // Moves on by one byte, not by the length of the text, so overlapping hits count too: "aa"
        // occurs twice in "aaa".
        ++at;
    }
    return count;
}

TEST(BuiltInImages, MarkersAndVersionTextsAppearNowhereElse) {
    SKIP_UNLESS_SYNTHETIC();
    using namespace std::string_view_literals;
    const std::array<std::string_view, 3> markers = {"P-SCAN ON\0"sv, "CTCSS AGC\0"sv,
                                                     "MSK TRAIN\0"sv};
    const std::array<std::string_view, 2> versions = {"1.30-E01", "1.30-001"};
    struct Expect {
        int area;
        bool loader;
        std::array<size_t, 3> markers;
        std::array<size_t, 2> versions;
    };
    // The counts follow the order of the two arrays above. The third marker is expected in none of
    // the images, and a 1 elsewhere is the single copy whose place the previous test checks.
    const Expect cases[] = {
        {1, false, {1, 0, 0}, {1, 0}}, {2, false, {0, 0, 0}, {0, 1}}, {3, false, {0, 1, 0}, {1, 0}},
        {4, false, {0, 0, 0}, {0, 0}}, {5, false, {0, 0, 0}, {0, 0}}, {1, true, {0, 0, 0}, {0, 0}},
        {2, true, {0, 0, 0}, {0, 0}},  {3, true, {0, 0, 0}, {0, 0}},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(std::to_string(c.area) + (c.loader ? " loader" : " main"));
        const Image image = Load(c.area, c.loader, c.area == 2 ? kBias2 : 0);
        for (size_t i = 0; i < markers.size(); ++i)
            EXPECT_EQ(Occurrences(image.bytes, markers[i]), c.markers[i]) << i;
        for (size_t i = 0; i < versions.size(); ++i)
            EXPECT_EQ(Occurrences(image.bytes, versions[i]), c.versions[i]) << i;
        EXPECT_EQ(Occurrences(image.bytes, Wide("1.30-0001")), c.area == 4 && !c.loader ? 1u : 0u);
    }
}

// Maximal runs of 0xFF whose length lies in [shortest, longest].
size_t RunsOfErased(const Bytes& bytes, size_t shortest, size_t longest) {
    size_t count = 0, run = 0;
    // Runs one step past the last byte so that a run reaching the end of the image is closed and
    // counted as well. shortest must be at least 1, or each byte other than 0xFF would count as a
    // run of length 0.
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] == 0xFF) {
            ++run;
            continue;
        }
        count += run >= shortest && run <= longest ? 1 : 0;
        run = 0;
    }
    return count;
}

// Both ends are inclusive.
struct Range {
    uint32_t start;
    uint32_t end;
};

// Counts whole blocks only, stepping from range.start. A block that lies partly or wholly outside
// the image counts as not blank, so a window may reach beyond the image, as area 4's does. The
// range {0, 0} is too short for a block and gives 0.
size_t BlankBlocks(const Image& image, Range range, uint32_t blockSize) {
    size_t count = 0;
    for (uint32_t a = range.start; a + blockSize - 1 <= range.end; a += blockSize)
        count += image.BlankBlock(a, blockSize) ? 1 : 0;
    return count;
}

TEST(BuiltInImages, MainImagesHoldErasedBlocksRunsAndEscapedBytes) {
    SKIP_UNLESS_SYNTHETIC();
    struct AreaCase {
        int area;
        uint32_t blockSize;
        Range window;  // application window
        Range system;  // empty for the DSP areas
    };
    const AreaCase cases[] = {
        {1, 256, {0xF00000, 0xFFBFFF}, {0xFFC000, 0xFFFFFF}},
        {2, 128, {0x4000, 0xBF7FF}, {0, 0x3FFF}},
        {3, 256, {0x4000, 0x17FFF}, {0, 0x3FFF}},
        {4, 256, {0x10000, 0x3FFFF}, {0, 0}},
        {5, 256, {0, 0x1FFFF}, {0, 0}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.area);
        const Image image = Load(c.area, false, c.area == 2 ? kBias2 : 0);
        // At least two blank blocks and, by the check further down, fewer than one in twenty. Area
        // 4's window has 0x30000 / 256 = 768 blocks, so 38 blank ones pass (760 < 768) and 39 do
        // not.
        EXPECT_GE(BlankBlocks(image, c.window, c.blockSize), 2u);
        if (c.area <= 3) {
            EXPECT_GE(BlankBlocks(image, c.system, c.blockSize), 1u);
        }
        // Most blocks carry data, or the radio would have little to write.
        EXPECT_LT(BlankBlocks(image, c.window, c.blockSize) * 20,
                  (c.window.end - c.window.start + 1) / c.blockSize);
        // value is an int so that the loop can step past 0xFF and end; a uint8_t would wrap to 0.
        for (int value = 0xFA; value <= 0xFF; ++value)
            EXPECT_GT(std::count(image.bytes.begin(), image.bytes.end(), value), 100) << value;
        // Runs of 0xFF shorter than a block, not only whole erased blocks.
        EXPECT_GE(RunsOfErased(image.bytes, 16, c.blockSize - 1), 10u);
    }
    EXPECT_TRUE(Load(1, false, 0).BlankBlock(0xF01000, 256));
}

TEST(BuiltInImages, LoadersArePseudoRandom) {
    SKIP_UNLESS_SYNTHETIC();
    for (int area = 1; area <= 3; ++area) {
        const Image loader = Load(area, true, area == 2 ? kBias2 : 0);
        std::array<size_t, 256> histogram{};
        for (uint8_t b : loader.bytes) ++histogram[b];
        // The largest loader has 1198 bytes, under five per value on average, so a long run of one
        // byte, such as an erased stretch, breaks the limit of 20.
        EXPECT_LT(*std::max_element(histogram.begin(), histogram.end()), 20u) << area;
    }
}

TEST(BuiltInImages, DescramblerMatchesTheGeneratorsScrambler) {
    // 28 zero bytes: the 28th is the sum of all 27 key bytes plus the first, modulo 256.
    Bytes zeros(28, 0);
    ScrambleImage(zeros);
    constexpr int kKeySum = 0xA91;
    // Scrambling zeros exposes the mask itself. 0xA91 + 0x12 = 0xAA3, which leaves 0xA3; a sum
    // restarted with the key would give 0x12 here.
    EXPECT_EQ(zeros[27], (kKeySum + 0x12) % 256);
    Bytes round = zeros;
    Descramble(round.data(), round.size());
    EXPECT_EQ(round, Bytes(28, 0));
}

// A file that cannot be opened gives an empty result, which the caller has to check for.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(BuiltInImages, EmbeddedRecordsEqualTheToolsRecordFiles) {
    const char* names[] = {"area1_loader", "area1_main", "area2_loader", "area2_main",
                           "area3_loader", "area3_main", "area4_main",   "area5_main"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The digit after "area" is the area number, so the names must keep this form.
        const int area = name[4] - '0';
        const bool loader = std::strstr(name, "loader") != nullptr;
        const ImageRecordView view = BuiltInImageRecord(area, loader);
        const Bytes file = ReadFile(std::string(kBuiltInImageRecordDir) + "/" + name + ".rec");
        ASSERT_FALSE(file.empty());
        // Sizes are compared first, so std::equal cannot run past the end of the embedded record.
        EXPECT_TRUE(view.size == file.size() && std::equal(file.begin(), file.end(), view.data));
    }
}

}  // namespace
