#pragma once
// The sequence's clock in a campaign run. It runs `factor` times fast, so
// that the time-outs a fault causes cost little, but only while the radio
// owes nothing: while the radio still has bytes of the updater to take in or
// to echo, or is away, it runs at the real pace, so that the radio's answer
// has the real time-out to come in, however late a busy machine lets its
// thread run. A stretch in which this process itself did not run counts for
// at most kLongestStepUs, so that no time-out fires because the updater slept.
#include <chrono>
#include <cstdint>
#include <functional>

#include "base/TickClock.h"

namespace campaign {

class PacedClock : public TickClock {
  public:
    using RealClock = std::chrono::steady_clock;
    using RealNow = std::function<RealClock::time_point()>;
    static constexpr int64_t kLongestStepUs = 2000;

    explicit PacedClock(uint32_t factor, RealNow realNow = RealClock::now);
    uint32_t Now() const override;
    int64_t RealUs(uint32_t ms) const override;
    // Applies from now on; set before each step of the sequence.
    void SetRadioOwes(bool owes);

  private:
    uint32_t factor;
    RealNow realNow;
    bool radioOwes = false;
    // Now() is const to the sequence but moves the tick along.
    mutable RealClock::time_point last;
    mutable int64_t tickUs = 0;
};

}  // namespace campaign
