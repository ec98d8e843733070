#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/ImageLayout.h"

// The stored form of one image: first and last target address as little-endian
// 32-bit words, then the image bytes scrambled with the key table.
std::vector<uint8_t> BuildImageRecord(const ImageLayout& layout, std::vector<uint8_t> image);

// Writes bytes to path; on failure returns false with a message naming the file.
bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string& error);
