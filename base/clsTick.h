#pragma once
#include <cstdint>

#include "base/TickClock.h"

// A millisecond countdown read by polling; nothing runs in the background.
class clsTick {
  public:
    explicit clsTick(const TickClock& clock = SystemTickClock());

    void Reset();
    void Start(uint32_t durationMs);
    // Milliseconds left; 0 when expired (which stops it) or never started.
    int32_t Remaining();

  private:
    const TickClock* clock;
    uint32_t durationMs = 0;
    uint32_t startTick = 0;
    int32_t running = 0;
};
