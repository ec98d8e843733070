/*
 * Works out from the queued bytes' due times how many may go on now. The front byte starts the
 * timer, so the caller must take released bytes off the queue.
 */
#include "sim/AdapterHold.h"

#include <algorithm>

namespace sim {

size_t AdapterHold::Releasable(const std::deque<TimedByte>& output,
                               RadioClock::time_point now) const {
    size_t arrived = 0;
    while (arrived < output.size() && output[arrived].due <= now) ++arrived;
    if (arrived == 0 || timer.count() == 0) return arrived;
    if (now >= output.front().due + timer) return arrived;
    // While the timer runs only whole packets go: of 130 arrived bytes 124 pass and 6 stay.
    return arrived - arrived % kPacketBytes;
}

std::optional<RadioClock::time_point> AdapterHold::NextRelease(
    const std::deque<TimedByte>& output) const {
    if (output.empty()) return std::nullopt;
    RadioClock::time_point next = output.front().due + timer;
    if (timer.count() != 0 && output.size() >= kPacketBytes)
        next = std::min(next, output[kPacketBytes - 1].due);
    return next;
}

}  // namespace sim
