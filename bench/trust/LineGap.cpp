/*
 * Measures quiet time by comparing each report's byte count with the one before.
 */
#include "bench/trust/LineGap.h"

#include <algorithm>

namespace trust {

void LineGap::Sample(const sim::RadioReport& report) {
    const auto now = Clock::now();
    const bool inArea = report.areasSelected.size() > report.areasWritten.size();
    // Outside an area the clock restarts as well, so a pause between two areas is not counted.
    if (!inArea || report.bytesReceived != lastBytes) {
        lastBytes = report.bytesReceived;
        lastChange = now;
        return;
    }
    longest = std::max(longest, now - lastChange);
}

long LineGap::LongestMs() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(longest).count());
}

}  // namespace trust
