#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// Scrambles (and equally descrambles) one image in place with the radio's key table.
// The running sum and the key index start afresh for every image.
void ScrambleImage(std::span<uint8_t> bytes);
