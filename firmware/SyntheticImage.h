#pragma once
#include <cstdint>
#include <vector>

#include "firmware/ImageLayout.h"

// Stand-in firmware for builds that carry no real images: the same bytes on every
// build, with the version texts, markers and pointer where the updater and the
// radio look for them, runs of 0xFF and whole erased blocks.
std::vector<uint8_t> MakeSyntheticImage(const ImageLayout& layout);
