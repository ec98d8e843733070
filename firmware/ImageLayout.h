#pragma once
#include <array>
#include <cstdint>
#include <string>

// The eight stored images: where each one lies in the radio's address space.
struct ImageLayout {
    const char* name;      // file stem of the record, e.g. "area1_main"
    int area;              // 1..5
    bool loader;           // loader image of a CPU area, else the main image
    uint32_t first;        // first target address
    uint32_t last;         // last target address
    uint32_t addressBias;  // target address minus image address
    uint32_t blockSize;    // block size the radio writes the area in

    uint32_t Length() const { return last - first + 1; }
    uint32_t ImageFirst() const { return first - addressBias; }
};

inline constexpr uint32_t kArea2AddressBias = 0x08000000;

inline constexpr std::array<ImageLayout, 8> kImageLayouts = {{
    {"area1_loader", 1, true, 0x0000027C, 0x000005EB, 0, 256},
    {"area1_main", 1, false, 0x00F00000, 0x00FFFFFF, 0, 256},
    {"area2_loader", 2, true, 0x20000008, 0x2000043F, kArea2AddressBias, 128},
    {"area2_main", 2, false, 0x08000000, 0x080BF81F, kArea2AddressBias, 128},
    {"area3_loader", 3, true, 0x00FFE0FC, 0x00FFE5A9, 0, 256},
    {"area3_main", 3, false, 0x00000000, 0x00017FFF, 0, 256},
    {"area4_main", 4, false, 0x00000000, 0x0002662D, 0, 256},
    {"area5_main", 5, false, 0x00000000, 0x0001FF07, 0, 256},
}};

// nullptr when the area has no such image (DSP areas carry no loader).
const ImageLayout* FindImageLayout(int area, bool loader);

// Eight bytes of record header (first and last address, little-endian) plus the bytes.
inline constexpr size_t kRecordHeaderSize = 8;
