/*
 * Keeps one fixed row per firmware area and looks it up by area number or by select byte. The rows
 * are static constants, so a returned pointer stays good for the whole run. Both lookups answer
 * nullptr for a value that no row has, and the caller must check for that before using the result.
 */
#include "sim/RadioAreas.h"

namespace sim {
namespace {

// clang-format off
constexpr AreaInfo kAreas[] = {
    // area sel  idText       bias        flash               system             window             sum                checked            block version                   ident  blank        restarts
    {1, 0x00, "OVAK3393M", 0,          0xF00000, 0x100000, 0xFFC000, 0xFFFFFF, 0xF00000, 0xFFBFFF, 0xF00000, 0xFFFFFF, 0xF00000, 0xFFFFFF, 256, VersionPlace::kText,    0xF00480, 0,  8, "X.XX-EXX", true},
    {2, 0x02, "OVAK3393F", 0x08000000, 0,        0xC0000,  0,        0x3FFF,   0x4000,   0xBF7FF,  0,        0xBF7FF,  0,        0xBF7FF,  128, VersionPlace::kPointer, 0xBF7F8,  16, 8, "X.XX-XXX", false},
    {3, 0x01, "OVAK3393S", 0,          0,        0x18000,  0,        0x3FFF,   0x4000,   0x17FFF,  0,        0x17FFF,  0,        0x17FFF,  256, VersionPlace::kText,    0x41C4,   8,  8, "X.XX-XXX", false},
    {4, 0x04, "OVAK3393D", 0,          0,        0x40000,  0,        0,        0x10000,  0x3FFFF,  0x10000,  0x3FFFF,  0x10000,  0x3FFFF,  256, VersionPlace::kWide,    0x1000E,  28, 8, "        ", true},
    {5, 0x03, "OVAK3393I", 0,          0,        0x20000,  0,        0,        0,        0x1FFFF,  0,        0x1FFFF,  0,        0x1FFFF,  256, VersionPlace::kText,    0x1FF04,  24, 4, "    ",     false},
};
// clang-format on

}  // namespace

const AreaInfo* FindArea(int area) {
    for (const AreaInfo& info : kAreas) {
        if (info.area == area) return &info;
    }
    return nullptr;
}

// Select bytes do not follow the area numbers: 0x01 picks area 3 and 0x02 picks area 2, so one
// cannot be computed from the other.
const AreaInfo* AreaOfSelectByte(uint8_t selectByte) {
    for (const AreaInfo& info : kAreas) {
        if (info.selectByte == selectByte) return &info;
    }
    return nullptr;
}

}  // namespace sim
