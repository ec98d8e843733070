/*
 * XORs each byte with a running sum of key bytes. The sum depends on position alone, not on the
 * data, so a second pass restores the original.
 */
#include "firmware/ImageScrambler.h"

#include <array>

namespace {
constexpr std::array<uint8_t, 27> kImageKey = {
    0x12, 0x75, 0x50, 0xE5, 0x0A, 0x0C, 0x4A, 0xC3, 0x11, 0x53, 0x0F, 0xD9, 0xA4, 0xA9,
    0x42, 0xBC, 0xB3, 0x17, 0xAE, 0xB9, 0x00, 0x05, 0x04, 0x1A, 0xDC, 0x1F, 0xCC};
}  // namespace

void ScrambleImage(std::span<uint8_t> bytes) {
    uint8_t sum = 0;
    size_t k = 0;
    for (uint8_t& b : bytes) {
        sum = static_cast<uint8_t>(sum + kImageKey[k]);
        b ^= sum;
        k = (k + 1) % kImageKey.size();
    }
}
