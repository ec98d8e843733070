#pragma once
// Reads a fuzz input from the front, one decision at a time; once it is used
// up every read gives the fallback, so a short input still ends its run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : next(data), end(data + size) {}

    bool Empty() const { return next == end; }
    size_t Left() const { return static_cast<size_t>(end - next); }

    uint8_t Byte(uint8_t fallback = 0) { return Empty() ? fallback : *next++; }

    uint16_t Word(uint16_t fallback = 0) {
        if (Left() < 2) return fallback;
        const auto high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }

    std::vector<uint8_t> Bytes(size_t count) {
        const size_t n = std::min(count, Left());
        std::vector<uint8_t> out(next, next + n);
        next += n;
        return out;
    }

    std::string Rest() {
        std::string out(next, end);
        next = end;
        return out;
    }

  private:
    const uint8_t* next;
    const uint8_t* end;
};
