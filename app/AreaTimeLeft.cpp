#include "app/AreaTimeLeft.h"

#include <algorithm>

namespace {

constexpr int kProgressFull = 255;
// Too early a pace misleads: a few percent and a few seconds first.
constexpr int kLeastProgress = 8;
constexpr uint32_t kLeastElapsedMs = 3000;
constexpr uint64_t kMinuteMs = 60000;

}  // namespace

std::string AreaTimeLeft::Text(uint32_t nowMs, int progress) const {
    progress = std::clamp(progress, 0, kProgressFull);
    std::string text = std::to_string(progress * 100 / kProgressFull) + " % written";
    const uint32_t elapsed = nowMs - startMs;  // wraps like the tick itself
    if (progress < kLeastProgress || progress == kProgressFull || elapsed < kLeastElapsedMs) {
        return text;
    }
    const uint64_t leftMs = uint64_t{elapsed} * (kProgressFull - progress) / progress;
    if (leftMs < kMinuteMs) return text + ", less than a minute left";
    const uint64_t minutes = (leftMs + kMinuteMs - 1) / kMinuteMs;
    return text + ", about " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
           " left";
}
