#pragma once
#include <cstdint>

#include "base/clsTick.h"
#include "platform/OpenFailure.h"

// A port's node that has only just appeared (a radio back from its restart, a
// cable just plugged in) may refuse an open for a moment: udev has not yet
// given the user access, another program's probe still holds it, or the node
// is not made yet. Such a refusal is tried again every kGapMs for up to
// kWindowMs from the first one before the open counts as failed.
class OpenRetryWindow {
  public:
    static constexpr uint32_t kWindowMs = 2000;
    static constexpr uint32_t kGapMs = 50;

    explicit OpenRetryWindow(const TickClock& clock) : window(clock), gap(clock) {}

    // After a failed open: true when it is to be tried again once TryDueMs()
    // is 0; false ends the window, and the next refusal starts a new one.
    bool Again(platform::OpenFailureKind kind);
    // Milliseconds until the next try is due; 0 when one is due or none waits.
    int32_t TryDueMs() { return waiting ? gap.Remaining() : 0; }
    bool Waiting() const { return waiting; }
    // An open succeeded, or the opening was given up.
    void Reset();

  private:
    clsTick window;
    clsTick gap;
    bool waiting = false;
};
