/*
 * Turns a stored image record into plain bytes with their target address: the header gives the
 * address range, and the bytes behind it are copied and descrambled in the copy, so the record
 * itself stays as it was.
 */
#include "sim/RadioImages.h"

#include <cstring>

#ifdef ZQ_SIM_HAVE_FIRMWARE
#include "firmware/BuiltInImages.h"
#endif

namespace sim {
namespace {

constexpr uint8_t kImageKey[27] = {0x12, 0x75, 0x50, 0xE5, 0x0A, 0x0C, 0x4A, 0xC3, 0x11,
                                   0x53, 0x0F, 0xD9, 0xA4, 0xA9, 0x42, 0xBC, 0xB3, 0x17,
                                   0xAE, 0xB9, 0x00, 0x05, 0x04, 0x1A, 0xDC, 0x1F, 0xCC};
constexpr size_t kRecordHeader = 8;

uint32_t LittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void DescrambleImage(uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    size_t k = 0;
    // The mask depends on a byte's position and not on its value, so a second run restores the
    // input. The sum carries on when the key index wraps, so an image must be processed from its
    // first byte in a single call.
    for (size_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + kImageKey[k]);
        bytes[i] ^= sum;
        k = (k + 1) % sizeof(kImageKey);
    }
}

bool DecodeImageRecord(const RecordBytes& record, DecodedImage& out) {
    out = DecodedImage{};
    if (record.data == nullptr || record.size < kRecordHeader) return false;
    const uint32_t first = LittleEndian32(record.data);
    const uint32_t last = LittleEndian32(record.data + 4);
    if (last < first) return false;
    // Both ends count: 0x1000 to 0x10FF is 256 bytes and needs a record of at least 264. In 32
    // bits the full address range would wrap to a length of 0.
    const uint64_t length = static_cast<uint64_t>(last) - first + 1;
    if (length > record.size - kRecordHeader) return false;
    out.first = first;
    out.bytes.assign(record.data + kRecordHeader, record.data + kRecordHeader + length);
    DescrambleImage(out.bytes.data(), out.bytes.size());
    out.present = true;
    return true;
}

ImageRecordSource BuiltInImageRecords() {
#ifdef ZQ_SIM_HAVE_FIRMWARE
    return [](int area, bool loader) {
        const ImageRecordView view = BuiltInImageRecord(area, loader);
        return RecordBytes{view.data, view.size};
    };
#else
    return [](int, bool) { return RecordBytes{}; };
#endif
}

}  // namespace sim
