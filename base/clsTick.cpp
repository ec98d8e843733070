#include "base/clsTick.h"

clsTick::clsTick(const TickClock& c) : clock(&c) {
    Reset();
}

void clsTick::Reset() {
    durationMs = 0;
    startTick = 0;
    running = 0;
}

void clsTick::Start(uint32_t duration) {
    durationMs = duration;
    startTick = clock->Now();
    running = 1;
}

int32_t clsTick::Remaining() {
    if (!running) return 0;
    // Unsigned difference: a wrap of the tick between start and now still
    // gives the true elapsed time.
    const uint32_t elapsed = clock->Now() - startTick;
    if (elapsed < durationMs) return static_cast<int32_t>(durationMs - elapsed);
    running = 0;
    return 0;
}
