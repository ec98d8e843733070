/*
 * Lets a percent through when it differs from the last one told and the period has passed, with no
 * wait after a restart.
 */
#include "cli/ProgressThrottle.h"

namespace cli {

ProgressThrottle::ProgressThrottle(const TickClock& c, uint32_t period)
    : clock(c), periodMs(period) {}

void ProgressThrottle::Restart() {
    lastPercent = -1;
}

bool ProgressThrottle::Let(int percent) {
    if (percent == lastPercent) return false;
    const uint32_t now = clock.Now();
    // Unsigned difference: right across the clock's wrap.
    if (lastPercent >= 0 && now - lastAt < periodMs) return false;
    // Refused percents change neither field, so the period runs from the last one told.
    lastPercent = percent;
    lastAt = now;
    return true;
}

}  // namespace cli
