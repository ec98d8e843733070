#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/TickClock.h"

// Waits on `wake` (with `hold` taken) until `done()` holds, or until `boundMs`
// of `clock` have passed: false then. The bound is read on `clock`, so that a
// test decides when it has passed.
template <class Done>
bool WaitOnClock(std::condition_variable& wake, std::unique_lock<std::mutex>& hold,
                 const TickClock& clock, uint32_t boundMs, Done done) {
    const uint32_t start = clock.Now();
    for (;;) {
        if (done()) return true;
        const uint32_t passed = clock.Now() - start;
        if (passed >= boundMs) return false;
        wake.wait_for(hold, std::chrono::microseconds(clock.RealUs(boundMs - passed)));
    }
}
