#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/ImageLayout.h"

// The plain bytes of one image: synthetic when srecDir is empty, else read from
// the S-record file "<srecDir>/<name>.<mot|s19|s28|s37>" (exactly one must exist).
bool LoadImage(const ImageLayout& layout, const std::string& srecDir, std::vector<uint8_t>& image,
               std::string& error);
