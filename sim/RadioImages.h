#pragma once
// The images the radio compares its flash with, decoded from the stored
// records with the radio's own descrambler.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/VirtualRadio.h"

namespace sim {

struct DecodedImage {
    bool present = false;
    uint32_t first = 0;  // target address of bytes[0]
    std::vector<uint8_t> bytes;
};

// Undoes (and equally applies) the image scrambling in place: a running sum of
// the 27-byte key table, restarted for every image.
void DescrambleImage(uint8_t* bytes, size_t count);

// Parses "first, last, scrambled bytes" and descrambles; false when the record
// is short or its range is inverted.
bool DecodeImageRecord(const RecordBytes& record, DecodedImage& out);

// The records built into the program, or a source that yields nothing when the
// build carries none.
ImageRecordSource BuiltInImageRecords();

}  // namespace sim
