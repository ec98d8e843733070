/*
 * Keeps one contiguous address range in a buffer of fixed capacity. Reserve widens the range and
 * returns a pointer for the caller to write through; reads go through ByteAt, which gives the fill
 * byte outside the range. While the range is not empty, windowStart equals usedFirst, so a byte's
 * offset is its distance from there.
 */
#include "base/clsMotS.h"

#include <algorithm>
#include <cstring>

clsMotS::clsMotS(uint32_t cap) : capacity(cap), storage(new uint8_t[cap ? cap : 1]) {
    std::memset(storage.get(), fill, capacity);
}

void clsMotS::Fill(uint8_t value) {
    // Storage nothing was reserved in since the last fill still holds it: a
    // second pass over 16 MB would hold the window's thread for nothing.
    if (IsEmpty() && value == fill) return;
    fill = value;
    std::memset(storage.get(), value, capacity);
    usedFirst = -1;
    usedLast = -1;
}

uint8_t* clsMotS::Reserve(int address, int length) {
    if (address < 0 || length <= 0) return nullptr;
    // In 64 bits, because address + length can pass INT32_MAX, as 0x7FFFFFFF with length 2 does.
    const int64_t last = static_cast<int64_t>(address) + length - 1;
    if (last > INT32_MAX) return nullptr;
    if (IsEmpty()) {
        if (static_cast<uint32_t>(length) > capacity) return nullptr;
        usedFirst = address;
        usedLast = static_cast<int>(last);
        windowStart = address;
        return storage.get();
    }
    const int newFirst = std::min(usedFirst, address);
    const int newLast = std::max(usedLast, static_cast<int>(last));
    // A refused widening leaves the used range as it was.
    if (static_cast<int64_t>(newLast) - newFirst + 1 > capacity) return nullptr;
    usedFirst = newFirst;
    usedLast = newLast;
    if (newFirst < windowStart) {
        // Stored bytes move up to keep their addresses: with 8 to 11 used, reserving 4 to 7 shifts
        // by 4. Only unused bytes drop off the end, since the widened range fits the capacity.
        const uint32_t shift = static_cast<uint32_t>(windowStart - newFirst);
        std::memmove(storage.get() + shift, storage.get(), capacity - shift);
        std::memset(storage.get(), fill, shift);
        windowStart = newFirst;
    }
    return storage.get() + (address - windowStart);
}

int clsMotS::ByteAt(int address) const {
    if (IsEmpty() || address < usedFirst || address > usedLast) return fill;
    const int64_t offset = static_cast<int64_t>(address) - windowStart;
    if (offset < 0 || offset >= capacity) return fill;
    return storage[static_cast<size_t>(offset)];
}

int clsMotS::Read(int address, int count, uint8_t* out) const {
    for (int i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(ByteAt(address + i));
    return count;
}

bool clsMotS::IsBlank(int address, int count) const {
    for (int i = 0; i < count; ++i)
        if (ByteAt(address + i) != fill) return false;
    return true;
}

uint16_t clsMotS::Sum16(int first, int last) const {
    uint32_t sum = 0;
    // A 64-bit counter lets the loop end when last is INT32_MAX; an int could never exceed it.
    for (int64_t a = first; a <= last; ++a)
        sum += static_cast<uint32_t>(ByteAt(static_cast<int>(a)));
    return static_cast<uint16_t>(sum);
}

int clsMotS::UsedLength() const {
    return IsEmpty() ? 0 : usedLast - usedFirst + 1;
}
