#include "sequence/AreaTable.h"

#include <array>
#include <cstddef>

// KeyAt sums these bytes in order, wrapping after 27, so changing one value alters the key stream
// from its position onward.
const uint8_t kImageKey[kImageKeyLength] = {0x12, 0x75, 0x50, 0xE5, 0x0A, 0x0C, 0x4A, 0xC3, 0x11,
                                            0x53, 0x0F, 0xD9, 0xA4, 0xA9, 0x42, 0xBC, 0xB3, 0x17,
                                            0xAE, 0xB9, 0x00, 0x05, 0x04, 0x1A, 0xDC, 0x1F, 0xCC};

namespace {

// clang-format off
const std::array<AreaParams, kAreaCount> kAreaParams = {{
//   idText       capacity   bias        marker    version   system            sum                 application         block loaderU setupU loaderMs writeMs resetMs select
    {"OVAK3393M", 0x1000000, 0,          0xFFC000, 0xF00480, 0xFFC000, 0xFFFFFF, 0xF00000, 0xFFFFFF, 0xF00000, 0xFFFFFF, 256,  5,      48,    8000,    8000,   10000,  0x00},
    {"OVAK3393F", 0xC0000,   0x08000000, -1,       0xBF7F8,  0,        0x3FFF,   0,        0xBF7FF,  0,        0xBF7FF,  128,  8,      162,   12000,   5000,   2000,   0x02},
    {"OVAK3393S", 0x18000,   0,          0x500,    0x41C4,   0,        0x3FFF,   0,        0x17FFF,  0x4000,   0x17FFF,  256,  1,      2,     8000,    16000,  2000,   0x01},
    {"OVAK3393D", 0x40000,   0,          -1,       0x1000E,  0,        0,        0x10000,  0x3FFFF,  0x10000,  0x3FFFF,  256,  0,      12,    8000,    8000,   10000,  0x04},
    {"OVAK3393I", 0x20000,   0,          -1,       0x1FF04,  0,        0,        0,        0x1FFFF,  0,        0x1FFFF,  256,  0,      0,     8000,    8000,   2000,   0x03},
}};

const std::array<AreaVersionCheck, kAreaCount> kVersionChecks = {{
//   ident offset, length  blank pattern   blank length  compared
    {0,  8,                "X.XX-EXX",     8,            8},
    {16, 8,                "X.XX-XXX",     8,            8},
    {8,  8,                "X.XX-XXX",     8,            8},
    {28, 8,                "        ",     8,            18},
    {24, 4,                "    ",         4,            4},
}};
// clang-format on

}  // namespace

const AreaParams& AreaParamsOf(int area) {
    // Area 0 wraps to a huge index and area 6 gives 5, so at() throws std::out_of_range for both.
    return kAreaParams.at(static_cast<std::size_t>(area - 1));
}

const AreaVersionCheck& AreaVersionCheckOf(int area) {
    return kVersionChecks.at(static_cast<std::size_t>(area - 1));
}
