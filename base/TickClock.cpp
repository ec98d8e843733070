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
