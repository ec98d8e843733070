/*
 * Adds each real stretch since the last reading, scaled, to a microsecond tally that Now() gives
 * out in milliseconds.
 */
#include "bench/campaign/PacedClock.h"

#include <algorithm>
#include <utility>

namespace campaign {

PacedClock::PacedClock(uint32_t f, RealNow now)
    : factor(f ? f : 1), realNow(std::move(now)), last(realNow()) {}

uint32_t PacedClock::Now() const {
    const RealClock::time_point now = realNow();
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
    last = now;
    // At factor 10, 500 us add 5000; a 30 ms gap adds 20000.
    tickUs += std::min(us, kLongestStepUs) * (radioOwes ? 1 : factor);
    return static_cast<uint32_t>(tickUs / 1000);
}

int64_t PacedClock::RealUs(uint32_t ms) const {
    // Rounds up: 1 ms at factor 3 is 334 us.
    return (int64_t{ms} * 1000 + factor - 1) / factor;
}

void PacedClock::SetRadioOwes(bool owes) {
    Now();  // the time so far at the pace it had
    radioOwes = owes;
}

}  // namespace campaign
