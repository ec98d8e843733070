// Image preparation: the area's images from the built-in records, its
// parameters, and the firmware kind read from the image (state 13).
#include <cstring>
#include <utility>

#include "sequence/clsMainSeq.h"

namespace {
constexpr size_t kRecordHeader = 8;
constexpr int kMarkerLength = 10;  // 9 characters and a zero byte
constexpr uint8_t kKindNoMarker = 0x1E;
constexpr uint8_t kKindUnknown = 0x0A;

struct MarkerKind {
    char text[kMarkerLength];
    uint8_t kind;
};
const MarkerKind kMarkerKinds[] = {
    {"P-SCAN ON", 0x63},
    {"CTCSS AGC", 0x1E},
    {"MSK TRAIN", 0x28},
};

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

// A pass of the key per block of its length: no division per byte, which
// counts on a 16-MB image.
void clsMainSeq::Descramble(uint8_t* buffer, int length) {
    uint8_t sum = 0;
    int i = 0;
    while (i < length) {
        for (int k = 0; k < kImageKeyLength && i < length; ++k, ++i) {
            sum = static_cast<uint8_t>(sum + kImageKey[k]);
            buffer[i] ^= sum;
        }
    }
}

// A record that does not hold what its header announces loads nothing, so
// the area reads as erased.
void clsMainSeq::LoadImage(clsMotS& buffer, const ImageRecordView& record, int addressBias) {
    buffer.Fill(0xFF);
    if (record.data == nullptr || record.size < kRecordHeader) return;
    const int64_t first = Le32(record.data);
    const int64_t last = Le32(record.data + 4);
    const int64_t length = last - first + 1;
    if (length <= 0 || static_cast<uint64_t>(length) != record.size - kRecordHeader) return;
    const int64_t start = first - addressBias;
    if (start < 0 || start > INT32_MAX || length > INT32_MAX) return;
    uint8_t* place = buffer.Reserve(static_cast<int>(start), static_cast<int>(length));
    if (place == nullptr) return;
    std::memcpy(place, record.data + kRecordHeader, static_cast<size_t>(length));
    Descramble(place, static_cast<int>(length));
}

AreaImages clsMainSeq::PreparedImages(int area, const ImageSource& images) {
    AreaImages prepared;
    prepared.params = &AreaParamsOf(area);
    const AreaParams& p = *prepared.params;
    if (IsCpuArea(area)) {
        prepared.loader = std::make_unique<clsMotS>(p.capacity);
        LoadImage(*prepared.loader, images(area, true), p.addressBias);
    }
    prepared.main = std::make_unique<clsMotS>(p.capacity);
    LoadImage(*prepared.main, images(area, false), p.addressBias);
    return prepared;
}

// Stays in this state, looked at again shortly, until the images are ready.
void clsMainSeq::StImagePrepare() {
    imagePreparation.Begin(area, [source = images](int a) { return PreparedImages(a, source); });
    if (!imagePreparation.Ready()) return;
    AreaImages prepared = imagePreparation.Take();
    params = prepared.params;
    loaderImage = std::move(prepared.loader);
    mainImage = std::move(prepared.main);
    blockBuffer.assign(static_cast<size_t>(params->blockSize), 0xFF);
    Go(kStSelectSetup);
}

uint8_t clsMainSeq::FirmwareKind() const {
    if (params == nullptr || !mainImage) return kKindUnknown;
    if (params->markerAddress < 0) return kKindNoMarker;
    uint8_t marker[kMarkerLength];
    mainImage->Read(params->markerAddress, kMarkerLength, marker);
    for (const MarkerKind& m : kMarkerKinds)
        if (std::memcmp(marker, m.text, kMarkerLength) == 0) return m.kind;
    return kKindUnknown;
}
