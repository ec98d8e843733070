#pragma once
#include <cstddef>
#include <cstdint>

struct ImageRecordView {
    const uint8_t* data;
    size_t size;
};

// The stored record of an area's image (area 1..5; loader exists for 1..3 only, else
// {nullptr,0}): first and last target address as little-endian 32-bit words, then the
// (last - first + 1) scrambled bytes.
ImageRecordView BuiltInImageRecord(int area, bool loader);

// True when the build carries the generator's synthetic images rather than
// firmware read from S-record files: such images must never reach a real radio.
bool BuiltInImagesAreSynthetic();

// How every place that shows versions names synthetic images.
inline constexpr const char kSyntheticImagesNote[] =
    "built-in images: synthetic test images, not firmware for a real radio";
