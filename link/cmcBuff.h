#pragma once
#include <cstdint>
#include <memory>

// A growable byte queue: appended at the back, taken from the front, always
// contiguous so Data() can go straight to a write call.
class cmcBuff {
  public:
    cmcBuff();

    void Clear();
    int Resize(int n);
    int Count() const { return count; }
    uint8_t* Data() { return head; }
    const uint8_t* Data() const { return head; }
    cmcBuff& PushBack(uint8_t value);
    // Fatal when index is at or past the end: a broken echo check must not go on.
    uint8_t* At(int index);
    cmcBuff& Compact();
    cmcBuff& Assign(const uint8_t* data, int n);
    cmcBuff& Append(const uint8_t* data, int n);
    int PopFront();

    int Capacity() const { return capacity; }
    // Bytes already taken from the front and not yet reclaimed.
    int Consumed() const { return static_cast<int>(head - block.get()); }

  private:
    void Reallocate(int size);

    std::unique_ptr<uint8_t[]> block;
    uint8_t* head = nullptr;
    int count = 0;
    int capacity = 0;
    uint8_t fill = 0;
};
