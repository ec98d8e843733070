/*
 * Holds the area and frame counts from the start of the watch, waits for a new selection of the
 * area, then counts write frames from there.
 */
#include "bench/trust/AreaInstant.h"

#include <algorithm>

namespace trust {

AreaInstant::AreaInstant(const sim::RadioReport& before, int watchedArea, int frameCount)
    : selectsBefore(before.areasSelected.size()),
      writtenBefore(before.areasWritten.size()),
      area(watchedArea),
      frames(frameCount) {}

bool AreaInstant::Reached(const sim::RadioReport& now) {
    if (framesAtOpening < 0) {
        if (now.areasSelected.size() <= selectsBefore || now.areasSelected.back() != area)
            return false;
        framesAtOpening = now.writeFrames;
    }
    // Wanting 50 frames when the area closes after 40 sets `missed` and still returns true, so
    // polling can stop.
    const bool ended = std::find(now.areasWritten.begin() + static_cast<long>(writtenBefore),
                                 now.areasWritten.end(), area) != now.areasWritten.end();
    if (ended && now.writeFrames - framesAtOpening < frames) missed = true;
    return ended || now.writeFrames - framesAtOpening >= frames;
}

}  // namespace trust
