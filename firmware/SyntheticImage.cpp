#include "firmware/SyntheticImage.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr uint64_t kSeed = 0x5A51531000C0FFEEull;
// A run of 0xFF starts at about one byte in this many and is kept shorter than
// the smallest block, so whole erased blocks appear only where they are placed.
constexpr uint64_t kRunChance = 300;
constexpr uint64_t kLongestRun = 96;

// Uses only wrapping 64-bit integer arithmetic, so a seed gives the same sequence on every
// platform.
class SplitMix64 {
  public:
    explicit SplitMix64(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

  private:
    uint64_t state;
};

using Bytes = std::vector<uint8_t>;

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A marker is its nine characters and the zero byte after them.
Bytes Marker(std::string_view text) {
    Bytes bytes = Text(text);
    bytes.push_back(0);
    return bytes;
}

// Puts a zero byte before each character: the nine characters of "1.30-0001" take 18 bytes,
// starting 00 31.
Bytes WideBigEndian(std::string_view text) {
    Bytes bytes;
    for (char c : text) {
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

// Low byte first on any host: 0x5000 becomes 00 50 00 00.
Bytes LittleEndian32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

struct Placement {
    int area;
    uint32_t imageAddress;
    Bytes bytes;
};

// Used both to place the text and to build the pointer at 0xBF7F8, so moving the text moves its
// pointer along.
constexpr uint32_t kArea2VersionText = 0x5000;

const std::vector<Placement>& Placements() {
    static const std::vector<Placement> table = {
        {1, 0xF00480, Text("1.30-E01")},
        {1, 0xFFC000, Marker("P-SCAN ON")},
        {2, kArea2VersionText, Text("1.30-001")},
        {2, 0xBF7F8, LittleEndian32(kArea2VersionText + kArea2AddressBias)},
        {3, 0x41C4, Text("1.30-E01")},
        {3, 0x500, Marker("CTCSS AGC")},
        {4, 0x1000E, WideBigEndian("1.30-0001")},
        {5, 0x1FF04, Text("0130")},
    };
    return table;
}

// Whole erased blocks (of the area's block size), in the application window and,
// for the CPU areas, in the system range.
struct BlankBlock {
    int area;
    uint32_t imageAddress;
};

constexpr BlankBlock kBlankBlocks[] = {
    {1, 0xF01000}, {1, 0xF40000}, {1, 0xF40100}, {1, 0xFA0000}, {1, 0xFFD000}, {1, 0xFFFF00},
    {2, 0x1000},   {2, 0x3F80},   {2, 0x8000},   {2, 0x60000},  {2, 0xBF000},  {3, 0x2000},
    {3, 0x8000},   {3, 0x17F00},  {4, 0x18000},  {4, 0x26000},  {5, 0x8000},   {5, 0x1F000},
};

// Texts the updater or the radio recognise: the random bytes must not hold them
// anywhere else.
std::vector<Bytes> RecognisedTexts() {
    std::vector<Bytes> texts = {Marker("P-SCAN ON"), Marker("CTCSS AGC"), Marker("MSK TRAIN")};
    for (const Placement& p : Placements()) {
        // Four-byte entries, the pointer and "0130", are not searched for, so the random bytes may
        // still hold them by chance.
        if (p.bytes.size() > 4) texts.push_back(p.bytes);
    }
    return texts;
}

void FillRandom(Bytes& image, SplitMix64& random, bool withRuns) {
    size_t i = 0;
    while (i < image.size()) {
        if (withRuns && random.Next() % kRunChance == 0) {
            const auto run = static_cast<size_t>(1 + random.Next() % kLongestRun);
            const size_t end = std::min(image.size(), i + run);
            std::fill(image.begin() + static_cast<std::ptrdiff_t>(i),
                      image.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
            i = end;
            // Close the run so two runs never join into a whole erased block.
            if (i < image.size()) image[i++] = static_cast<uint8_t>(random.Next() % 0xFF);
        } else {
            image[i++] = random.Byte();
        }
    }
}

// Flips one bit in the first byte of each hit, turning 'P' (0x50) into 'p' (0x70), and searches
// again from the start until the text is gone.
void BreakAccidentalTexts(Bytes& image) {
    for (const Bytes& text : RecognisedTexts()) {
        auto at = std::search(image.begin(), image.end(), text.begin(), text.end());
        while (at != image.end()) {
            *at = static_cast<uint8_t>(*at ^ 0x20);
            at = std::search(image.begin(), image.end(), text.begin(), text.end());
        }
    }
}

bool Contains(const ImageLayout& layout, uint32_t imageAddress, size_t length) {
    // The lower bound comes first because the unsigned subtraction would wrap for an address below
    // it. A range may end exactly at the image end: at length 0x100, offset 0xF8 takes 8 bytes but
    // not 9.
    return imageAddress >= layout.ImageFirst() &&
           imageAddress - layout.ImageFirst() + length <= layout.Length();
}

void PlaceContent(const ImageLayout& layout, Bytes& image) {
    const uint32_t base = layout.ImageFirst();
    for (const BlankBlock& block : kBlankBlocks) {
        // A block that does not fit whole is skipped, not clipped.
        if (block.area != layout.area || !Contains(layout, block.imageAddress, layout.blockSize))
            continue;
        std::fill_n(image.begin() + (block.imageAddress - base), layout.blockSize, 0xFF);
    }
    // Texts go in after the blocks, so one that lies inside an erased block is kept.
    for (const Placement& p : Placements()) {
        if (p.area != layout.area || !Contains(layout, p.imageAddress, p.bytes.size())) continue;
        std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + (p.imageAddress - base));
    }
}

// Doubling the area leaves the low bit for the loader flag, so no two images share a seed: area 3
// adds 6, its loader 7, and area 4 starts at 8.
uint64_t SeedOf(const ImageLayout& layout) {
    return kSeed + static_cast<uint64_t>(layout.area) * 2 + (layout.loader ? 1 : 0);
}

}  // namespace

std::vector<uint8_t> MakeSyntheticImage(const ImageLayout& layout) {
    Bytes image(layout.Length());
    SplitMix64 random(SeedOf(layout));
    FillRandom(image, random, !layout.loader);
    BreakAccidentalTexts(image);
    if (!layout.loader) PlaceContent(layout, image);
    return image;
}
