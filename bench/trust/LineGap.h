#pragma once
// The longest time, from the radio's side, without a byte from the updater
// while an area is open. Only spans seen whole between two samples count: a
// campaign thread that was not scheduled for a while does not know when in
// that while the bytes came.
#include <chrono>

#include "sim/VirtualRadio.h"

namespace trust {

class LineGap {
  public:
    using Clock = std::chrono::steady_clock;
    void Sample(const sim::RadioReport& report);
    long LongestMs() const;

  private:
    long lastBytes = -1;
    Clock::time_point lastChange;
    Clock::duration longest{};
};

}  // namespace trust
