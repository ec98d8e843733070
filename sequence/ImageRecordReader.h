#pragma once
#include <cstdint>

#include "firmware/BuiltInImages.h"

// Single bytes of a stored image record as a buffer loaded from it would read
// them (erased flash, 0xFF, wherever the load puts nothing), without loading
// and descrambling the whole image: for the few bytes of a version text.
class ImageRecordReader {
  public:
    ImageRecordReader(const ImageRecordView& record, int addressBias, uint32_t capacity);

    int ByteAt(int address) const;
    // `count` bytes from `address` on, as ByteAt reads them one by one, with
    // the key stream run on rather than summed again for each byte.
    void Read(int address, int count, uint8_t* out) const;
    // Bytes the record puts into the buffer: 0 when it would not load.
    int64_t Length() const { return length; }

  private:
    const uint8_t* bytes = nullptr;  // the scrambled image, none when it would not load
    int64_t first = 0;               // image address of bytes[0]
    int64_t length = 0;
};
