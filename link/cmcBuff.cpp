#include "link/cmcBuff.h"

#include <algorithm>
#include <cstring>

#include "platform/FatalStop.h"

namespace {
// Space consumed at the front is reclaimed once it exceeds this.
constexpr int kCompactThreshold = 4096;
}  // namespace

cmcBuff::cmcBuff() {
    Clear();
}

void cmcBuff::Clear() {
    block = std::make_unique<uint8_t[]>(1);
    head = block.get();
    count = 0;
    capacity = 1;
    fill = 0;
}

// Moves the held bytes to the start of a new block of `size` bytes; the rest
// of the block takes the fill byte.
void cmcBuff::Reallocate(int size) {
    const int newSize = std::max(size, 1);
    auto fresh = std::make_unique<uint8_t[]>(static_cast<size_t>(newSize));
    const int kept = std::min(count, newSize);
    if (kept > 0) std::memcpy(fresh.get(), head, static_cast<size_t>(kept));
    std::memset(fresh.get() + kept, fill, static_cast<size_t>(newSize - kept));
    block = std::move(fresh);
    head = block.get();
    capacity = newSize;
}

int cmcBuff::Resize(int n) {
    // Growth adds a quarter of the content as slack.
    if (n > capacity) Reallocate(n + count / 4);
    count = n;
    return count;
}

cmcBuff& cmcBuff::PushBack(uint8_t value) {
    Resize(count + 1);
    head[count - 1] = value;
    return *this;
}

uint8_t* cmcBuff::At(int index) {
    if (index >= count) platform::FatalStop("Out of cmcBuff element !");
    return head + index;
}

cmcBuff& cmcBuff::Compact() {
    Reallocate(count);
    return *this;
}

cmcBuff& cmcBuff::Assign(const uint8_t* data, int n) {
    // The source may lie inside this queue: take its offset before a
    // reallocation can move it.
    const bool inside = data >= block.get() && data < block.get() + (head - block.get()) + capacity;
    const ptrdiff_t offset = inside ? data - head : 0;
    Resize(n);
    const uint8_t* source = inside ? head + offset : data;
    if (n > 0) std::memmove(head, source, static_cast<size_t>(n));
    return *this;
}

cmcBuff& cmcBuff::Append(const uint8_t* data, int n) {
    if (n <= 0) return *this;
    const int old = count;
    Resize(count + n);
    std::memmove(head + old, data, static_cast<size_t>(n));
    return *this;
}

int cmcBuff::PopFront() {
    if (count <= 0) return -1;
    const uint8_t value = *head;
    ++head;
    --capacity;
    Resize(count - 1);
    if (head - block.get() > kCompactThreshold) Compact();
    return value;
}
