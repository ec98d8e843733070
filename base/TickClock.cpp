/*
 * Supplies the platform's millisecond tick as it is, or multiplied by a fixed factor and counted
 * from the clock's construction.
 */
#include "base/TickClock.h"

#include "platform/TickCount.h"

namespace {
class PlatformTickClock : public TickClock {
  public:
    uint32_t Now() const override { return platform::TickCount(); }
};
}  // namespace

const TickClock& SystemTickClock() {
    static const PlatformTickClock clock;
    return clock;
}

ScaledTickClock::ScaledTickClock(uint32_t f) : factor(f ? f : 1), origin(platform::TickCount()) {}

uint32_t ScaledTickClock::Now() const {
    return (platform::TickCount() - origin) * factor;
}

// The scaled tick moves only with the platform's whole milliseconds.
int64_t ScaledTickClock::RealUs(uint32_t ms) const {
    // Rounds up to whole platform milliseconds: 25 ticks at factor 10 need 3 ms, so 3000 us.
    return (int64_t{ms} + factor - 1) / factor * 1000;
}
