#pragma once
#include <cstdint>

#include "base/TickClock.h"

namespace cli {

// How often an area's percent is told: a changed percent at most once per
// period of the program's clock, and never the same percent twice running.
class ProgressThrottle {
  public:
    ProgressThrottle(const TickClock& clock, uint32_t periodMs);

    // A new area: its first percent goes through at once.
    void Restart();
    // Whether `percent` is to be told now; if so it counts as told.
    bool Let(int percent);

  private:
    const TickClock& clock;
    uint32_t periodMs;
    int lastPercent = -1;
    uint32_t lastAt = 0;
};

}  // namespace cli
