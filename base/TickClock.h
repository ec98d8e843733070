#pragma once
#include <cstdint>

// The source of the 32-bit millisecond tick. Owners of timers take one so that
// tests can drive time instead of sleeping through it.
class TickClock {
  public:
    virtual ~TickClock() = default;
    virtual uint32_t Now() const = 0;
    // Real microseconds until `ms` ticks of this clock have passed.
    virtual int64_t RealUs(uint32_t ms) const { return int64_t{ms} * 1000; }
};

// The platform's tick.
const TickClock& SystemTickClock();

// A clock that moves only when told to; wraps like the real one.
class ManualTickClock : public TickClock {
  public:
    explicit ManualTickClock(uint32_t start = 0) : now(start) {}
    uint32_t Now() const override { return now; }
    // Nobody knows when a test moves it: look again within a millisecond.
    int64_t RealUs(uint32_t ms) const override { return ms == 0 ? 0 : 1000; }
    void Set(uint32_t value) { now = value; }
    void Advance(uint32_t ms) { now += ms; }

  private:
    uint32_t now;
};

// A clock that runs a given number of times faster than the platform's, for
// end-to-end runs whose protocol waits would otherwise dominate.
class ScaledTickClock : public TickClock {
  public:
    explicit ScaledTickClock(uint32_t factor);
    uint32_t Now() const override;
    int64_t RealUs(uint32_t ms) const override;

  private:
    uint32_t factor;
    uint32_t origin;
};
