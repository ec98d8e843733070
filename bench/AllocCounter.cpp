/*
 * Replaces the global new and delete so that a block adds its usable size to a shared atomic total
 * when taken and subtracts it when given back, while a second atomic keeps the highest total.
 */
#include "bench/AllocCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* Take(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const size_t now = live += malloc_usable_size(p);
    size_t old = peak.load();
    // A failed exchange reloads old, so the loop ends once the stored peak is at least now.
    while (now > old && !peak.compare_exchange_weak(old, now)) {
    }
    return p;
}

void Give(void* p) {
    if (!p) return;
    live -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(size_t n) {
    return Take(n);
}
void* operator new[](size_t n) {
    return Take(n);
}
void operator delete(void* p) noexcept {
    Give(p);
}
void operator delete[](void* p) noexcept {
    Give(p);
}
void operator delete(void* p, size_t) noexcept {
    Give(p);
}
void operator delete[](void* p, size_t) noexcept {
    Give(p);
}

namespace bench {
size_t LiveBytes() {
    return live.load();
}
size_t PeakBytes() {
    return peak.load();
}
void ResetPeak() {
    peak.store(live.load());
}
}  // namespace bench
