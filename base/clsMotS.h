#pragma once
#include <cstdint>
#include <memory>

// A fixed-size window over a 32-bit target address space with a used range.
// Every address outside the used range reads as the fill byte, as erased
// flash does.
class clsMotS {
  public:
    explicit clsMotS(uint32_t capacity);

    void Fill(uint8_t value);
    // Widens the used range over [address, address + length) and returns where
    // the byte of address lives, or nullptr when the range cannot be held.
    // Valid until the next Reserve.
    uint8_t* Reserve(int address, int length);
    int ByteAt(int address) const;
    int Read(int address, int count, uint8_t* out) const;
    bool IsBlank(int address, int count) const;
    uint16_t Sum16(int first, int last) const;
    int UsedStart() const { return usedFirst; }
    int UsedLength() const;
    uint32_t Capacity() const { return capacity; }

  private:
    bool IsEmpty() const { return usedFirst < 0 || usedLast < 0; }

    uint32_t capacity;
    std::unique_ptr<uint8_t[]> storage;
    int windowStart = 0;
    uint8_t fill = 0xFF;
    int usedFirst = -1;
    int usedLast = -1;
};
