/*
 * Holds the bytes of each flash area and answers from them: version fields, sums, and whether the
 * contents match the image. LoadImages has to run before any Preset other than blank, because
 * those copy the decoded images into the flash; Erase and Program then change the bytes and the
 * readers look at the result. Addresses are flash addresses, so one taken from an image or a
 * stored pointer first has the area's addressBias subtracted. Methods that use FindArea without a
 * null test need an area from 1 to kAreaCount.
 */
#include "sim/RadioFlash.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint8_t kWideFirstChar = '0';  // the DSP reports its version with a leading '0'
constexpr int kPointerBytes = 4;
// Where a version text goes in an area-2 flash that holds no pointer yet.
constexpr uint32_t kFallbackVersionTarget = 0x08000400;

bool AllErased(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == kErased; });
}

uint32_t LittleEndianWord(const uint8_t* word) {
    return static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
           static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
}

}  // namespace

RadioFlash::RadioFlash() {
    for (int area = 1; area <= kAreaCount; ++area) {
        Bytes(area).assign(FindArea(area)->flashSize, kErased);
    }
}

// Goes through all areas even after one fails, so a bad main image costs only its own area. An
// image that decodes but does not fit the flash is cleared again, which lets the other methods
// rely on its present flag alone. A missing loader does not change the result.
bool RadioFlash::LoadImages(const ImageRecordSource& source) {
    imagesLoaded = false;
    if (!source) return false;
    bool all = true;
    for (int area = 1; area <= kAreaCount; ++area) {
        const AreaInfo& info = *FindArea(area);
        DecodedImage& main = mains[area - 1];
        if (!DecodeImageRecord(source(area, false), main) ||
            !Inside(info, main.first - info.addressBias, main.bytes.size())) {
            main = DecodedImage{};
            all = false;
        }
        if (HasSystemRange(info)) DecodeImageRecord(source(area, true), loaders[area - 1]);
    }
    imagesLoaded = all;
    return all;
}

const DecodedImage& RadioFlash::Loader(int area) const {
    return loaders[area - 1];
}

bool RadioFlash::Inside(const AreaInfo& info, uint32_t address, size_t count) const {
    if (address < info.flashStart) return false;
    // The offset is 64 bits wide so that adding count cannot wrap. In a flash of 0x1000 bytes,
    // offset 0xFFF fits with a count of 1 but not with 2.
    const uint64_t offset = address - info.flashStart;
    return offset + count <= info.flashSize;
}

uint8_t RadioFlash::ImageByteAt(int area, uint32_t address) const {
    const DecodedImage& main = mains[area - 1];
    const uint32_t start = main.first - FindArea(area)->addressBias;
    if (!main.present || address < start || address - start >= main.bytes.size()) return kErased;
    return main.bytes[address - start];
}

bool RadioFlash::Preset(int area, FlashPreset preset) {
    const AreaInfo& info = *FindArea(area);
    std::vector<uint8_t>& bytes = Bytes(area);
    // The erase comes before the image test, so a preset that fails leaves the area blank, not as
    // it was.
    std::fill(bytes.begin(), bytes.end(), kErased);
    if (preset == FlashPreset::kBlank) return true;
    if (!mains[area - 1].present) return false;
    for (uint32_t i = 0; i < info.flashSize; ++i) bytes[i] = ImageByteAt(area, info.flashStart + i);
    return true;
}

bool RadioFlash::VersionTextAddress(const AreaInfo& info, uint32_t& address) const {
    if (info.versionPlace != VersionPlace::kPointer) {
        address = info.versionAddress;
        return true;
    }
    uint8_t word[kPointerBytes];
    for (int i = 0; i < kPointerBytes; ++i) word[i] = ByteAt(info.area, info.versionAddress + i);
    // Four 0xFF bytes mean that no pointer has been written. A pointer leading outside the area
    // also ends in false, so callers treat both cases alike.
    if (AllErased(word, kPointerBytes)) return false;
    address = LittleEndianWord(word) - info.addressBias;
    return Inside(info, address, static_cast<size_t>(info.identLength));
}

bool RadioFlash::SetVersionText(int area, const std::string& text) {
    const AreaInfo* info = FindArea(area);
    if (info == nullptr || text.size() != static_cast<size_t>(info->identLength)) return false;
    std::vector<uint8_t>& bytes = Bytes(area);
    uint32_t address = 0;
    if (!VersionTextAddress(*info, address)) {
        // The pointer is stored low byte first, as 00 04 00 08, which is how LittleEndianWord
        // reads it back. Like the text below it is assigned, not programmed, so it can also turn 0
        // bits back into 1.
        const uint32_t target = kFallbackVersionTarget;
        for (int i = 0; i < kPointerBytes; ++i) {
            bytes[info->versionAddress - info->flashStart + i] =
                static_cast<uint8_t>(target >> (8 * i));
        }
        address = target - info->addressBias;
    }
    const uint32_t offset = address - info->flashStart;
    if (info->versionPlace == VersionPlace::kWide) {
        // t1 '.' t2 t3 '-' t4 t5 t6 t7, each as a 16-bit big-endian character
        const char wide[] = {text[1], '.',     text[2], text[3], '-',
                             text[4], text[5], text[6], text[7]};
        // The text 01300001 is stored as 1.30-0001, its character 1 as the bytes 00 31. The
        // leading 0 is dropped here and put back by VersionField.
        for (size_t i = 0; i < sizeof(wide); ++i) {
            bytes[offset + 2 * i] = 0;
            bytes[offset + 2 * i + 1] = static_cast<uint8_t>(wide[i]);
        }
        return true;
    }
    std::memcpy(bytes.data() + offset, text.data(), text.size());
    return true;
}

void RadioFlash::Erase(int area, uint32_t start, uint32_t end) {
    const AreaInfo& info = *FindArea(area);
    // Both ends belong to the range, so 0x100 to 0x1FF is 256 bytes. An inverted range, or one
    // that leaves the area, erases nothing.
    if (end < start || !Inside(info, start, end - start + 1)) return;
    std::vector<uint8_t>& bytes = Bytes(area);
    std::fill(bytes.begin() + (start - info.flashStart),
              bytes.begin() + (end - info.flashStart) + 1, kErased);
}

bool RadioFlash::Program(int area, uint32_t address, const uint8_t* data, size_t count) {
    const AreaInfo& info = *FindArea(area);
    if (!Inside(info, address, count)) return false;
    uint8_t* cell = Bytes(area).data() + (address - info.flashStart);
    // Programming can only clear bits: a cell holding 0xF0 that is written with 0x3C ends up as
    // 0x30. A block reads back as sent only if the cells were erased or already had the needed
    // bits set.
    for (size_t i = 0; i < count; ++i) cell[i] &= data[i];
    return true;
}

int RadioFlash::Compare(int area, uint32_t address, const uint8_t* data, size_t count) const {
    const AreaInfo& info = *FindArea(area);
    if (!Inside(info, address, count)) return -1;
    return std::memcmp(Bytes(area).data() + (address - info.flashStart), data, count) == 0 ? 0 : 1;
}

uint16_t RadioFlash::Sum16(int area, uint32_t start, uint32_t end) const {
    uint32_t sum = 0;
    // The counter is 64 bits wide so that the loop ends even when end is 0xFFFFFFFF. Addresses
    // outside the area add 0xFF each, and a total of 0x12345 is returned as 0x2345.
    for (uint64_t a = start; a <= end; ++a) sum += ByteAt(area, static_cast<uint32_t>(a));
    return static_cast<uint16_t>(sum);
}

uint8_t RadioFlash::ByteAt(int area, uint32_t address) const {
    const AreaInfo& info = *FindArea(area);
    if (!Inside(info, address, 1)) return kErased;
    return Bytes(area)[address - info.flashStart];
}

std::string RadioFlash::VersionField(const AreaInfo& info) const {
    const std::string blank = info.blankPattern;
    uint32_t address = 0;
    if (!VersionTextAddress(info, address)) return blank;
    const size_t length =
        info.versionPlace == VersionPlace::kWide ? kWideVersionBytes : info.identLength;
    std::vector<uint8_t> raw(length);
    for (size_t i = 0; i < length; ++i) {
        raw[i] = ByteAt(info.area, address + static_cast<uint32_t>(i));
    }
    // Only a field erased from end to end counts as blank; with even one programmed byte it is
    // read as text.
    if (AllErased(raw.data(), raw.size())) return blank;
    if (info.versionPlace != VersionPlace::kWide) return std::string(raw.begin(), raw.end());
    // Characters 0, 2, 3, 5, 6, 7, 8 of "1.30-0001" behind the leading '0'.
    constexpr int kTaken[] = {0, 2, 3, 5, 6, 7, 8};
    std::string text(1, static_cast<char>(kWideFirstChar));
    for (int c : kTaken) text += static_cast<char>(raw[2 * c + 1]);
    return text;
}

bool RadioFlash::ImageVersionText(int area, std::string& text) const {
    const AreaInfo* info = FindArea(area);
    if (info == nullptr || !mains[area - 1].present || info->versionPlace == VersionPlace::kWide)
        return false;
    uint32_t address = info->versionAddress;
    if (info->versionPlace == VersionPlace::kPointer) {
        uint8_t word[kPointerBytes];
        for (int i = 0; i < kPointerBytes; ++i)
            word[i] = ImageByteAt(area, info->versionAddress + static_cast<uint32_t>(i));
        address = LittleEndianWord(word) - info->addressBias;
    }
    text.clear();
    for (int i = 0; i < info->identLength; ++i)
        text += static_cast<char>(ImageByteAt(area, address + static_cast<uint32_t>(i)));
    return true;
}

std::array<uint8_t, kIdentBlockSize> RadioFlash::IdentBlock() const {
    std::array<uint8_t, kIdentBlockSize> block{};
    for (int area = 1; area <= kAreaCount; ++area) {
        const AreaInfo& info = *FindArea(area);
        const std::string field = VersionField(info);
        // Copies identLength bytes whatever the field's own length, so blankPattern and the
        // rebuilt wide text must be at least that long. Bytes of the block that belong to no area
        // stay zero.
        std::memcpy(block.data() + info.identOffset, field.data(),
                    static_cast<size_t>(info.identLength));
    }
    return block;
}

bool RadioFlash::EqualsImage(int area) const {
    const AreaInfo* info = FindArea(area);
    if (info == nullptr || !mains[area - 1].present) return false;
    for (uint64_t a = info->checkedStart; a <= info->checkedEnd; ++a) {
        const auto address = static_cast<uint32_t>(a);
        if (ByteAt(area, address) != ImageByteAt(area, address)) return false;
    }
    return true;
}

}  // namespace sim
