#pragma once
#include <algorithm>
#include <cstdint>

// When a driver loop next needs to step: after `timeoutUs` of real time, or
// as soon as `inputHandle` is readable, whichever comes first.
struct WakePlan {
    static constexpr int64_t kNever = -1;

    int64_t timeoutUs = kNever;  // 0: at once
    int inputHandle = -1;        // a pollable descriptor; -1 for none

    static WakePlan Now() { return {0, -1}; }
    static WakePlan After(int64_t us) { return {us, -1}; }

    // The earlier of this plan's time-out and `us` (kNever for none).
    WakePlan& NoLaterThan(int64_t us) {
        if (us != kNever && (timeoutUs == kNever || us < timeoutUs)) timeoutUs = us;
        return *this;
    }
};
