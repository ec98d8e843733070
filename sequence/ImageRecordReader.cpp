#include "sequence/ImageRecordReader.h"

#include <climits>

#include "sequence/AreaTable.h"

namespace {
constexpr size_t kRecordHeader = 8;
constexpr int kErased = 0xFF;

int64_t Le32(const uint8_t* p) {
    return static_cast<int64_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// The descrambling key stream at `offset`: the running sum of the key bytes.
uint8_t KeyAt(int64_t offset) {
    const int64_t count = offset + 1;
    unsigned sum = 0;
    for (int k = 0; k < kImageKeyLength; ++k) sum += kImageKey[k];
    sum *= static_cast<unsigned>(count / kImageKeyLength % 256);
    for (int k = 0; k < count % kImageKeyLength; ++k) sum += kImageKey[k];
    return static_cast<uint8_t>(sum);
}
}  // namespace

// The same checks as a load: a record that does not hold what its header
// announces, or that does not fit the buffer, loads nothing.
ImageRecordReader::ImageRecordReader(const ImageRecordView& record, int addressBias,
                                     uint32_t capacity) {
    if (record.data == nullptr || record.size < kRecordHeader) return;
    const int64_t recordFirst = Le32(record.data);
    const int64_t size = Le32(record.data + 4) - recordFirst + 1;
    if (size <= 0 || static_cast<uint64_t>(size) != record.size - kRecordHeader) return;
    const int64_t start = recordFirst - addressBias;
    if (start < 0 || start > INT32_MAX || size > INT32_MAX) return;
    if (start + size - 1 > INT32_MAX || size > static_cast<int64_t>(capacity)) return;
    bytes = record.data + kRecordHeader;
    first = start;
    length = size;
}

int ImageRecordReader::ByteAt(int address) const {
    const int64_t offset = static_cast<int64_t>(address) - first;
    if (bytes == nullptr || offset < 0 || offset >= length) return kErased;
    return bytes[offset] ^ KeyAt(offset);
}

void ImageRecordReader::Read(int address, int count, uint8_t* out) const {
    int64_t offset = static_cast<int64_t>(address) - first;
    int i = 0;
    for (; i < count && (bytes == nullptr || offset < 0 || offset >= length); ++i, ++offset)
        out[i] = kErased;
    if (i == count) return;
    uint8_t key = KeyAt(offset);
    for (; i < count && offset < length; ++i) {
        out[i] = bytes[offset] ^ key;
        ++offset;
        key = static_cast<uint8_t>(key + kImageKey[offset % kImageKeyLength]);
    }
    for (; i < count; ++i) out[i] = kErased;
}
