#include "app/SpokenStatus.h"

#include <algorithm>

#include "text/AreaNames.h"

namespace {

constexpr int kProgressFull = 255;
constexpr uint32_t kSecondMs = 1000;

int Percent(int progress) {
    return std::clamp(progress, 0, kProgressFull) * 100 / kProgressFull;
}

// "about 10 seconds": rounded to the nearest second, never below one.
std::string AboutSeconds(uint32_t ms) {
    const uint32_t seconds = std::max<uint32_t>(1, (ms + kSecondMs / 2) / kSecondMs);
    return "about " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

void SpokenStatus::AreaBegins(uint32_t nowMs) {
    kind = Kind::kWriting;
    sinceMs = nowMs;
    saidMs = nowMs;
    saidPercent = 0;
    // The time left stays at once a minute across areas: a short area's
    // start does not bring it sooner.
}

std::string SpokenStatus::WaitBegins(WritingPhase phase, int area, uint32_t nowMs, uint32_t ms) {
    kind = Kind::kWait;
    waitPhase = phase;
    sinceMs = nowMs;
    waitMs = ms;
    reminded = false;
    const std::string length = AboutSeconds(ms);
    if (phase == WritingPhase::kRestarting) {
        // The area's end, which the restart follows at once, is heard first.
        return std::string(AreaName(area)) + " written. ZQ-5310 restarting, " + length;
    }
    return "Connecting to the ZQ-5310, " + length;
}

std::string SpokenStatus::AreaEnds(int area) {
    kind = Kind::kNone;
    return std::string(AreaName(area)) + " written";
}

void SpokenStatus::Heard(uint32_t nowMs, int progress) {
    if (kind != Kind::kWriting) return;
    saidMs = nowMs;
    saidPercent = std::max(saidPercent, Percent(progress));
}

std::string SpokenStatus::Follow(uint32_t nowMs, int progress, const std::string& timeLeft) {
    const uint32_t elapsed = nowMs - sinceMs;  // wraps like the tick itself
    if (kind == Kind::kWait) {
        if (reminded || waitMs < kLongWaitMs || elapsed < waitMs / 2) return {};
        reminded = true;
        const std::string left = AboutSeconds(waitMs - elapsed) + " left";
        if (waitPhase == WritingPhase::kRestarting) return "ZQ-5310 still restarting, " + left;
        return "Still connecting to the ZQ-5310, " + left;
    }
    if (kind != Kind::kWriting) return {};
    const int percent = Percent(progress);
    // One announcement a step: nothing until the bar has moved on from what was said.
    if (nowMs - saidMs < kProgressEveryMs || percent <= saidPercent) return {};
    saidMs = nowMs;
    saidPercent = percent;
    const bool timeLeftDue = !timeLeftSaid || nowMs - timeLeftMs >= kTimeLeftEveryMs;
    if (timeLeft.empty() || !timeLeftDue) return Standing(progress, {});
    timeLeftSaid = true;
    timeLeftMs = nowMs;
    return Standing(progress, timeLeft);
}

int64_t SpokenStatus::DueInMs(uint32_t nowMs) const {
    if (kind == Kind::kWait && !reminded && waitMs >= kLongWaitMs) {
        return std::max<int64_t>(0, int64_t{waitMs / 2} - (nowMs - sinceMs));
    }
    if (kind == Kind::kWriting) {
        return std::max<int64_t>(0, int64_t{kProgressEveryMs} - (nowMs - saidMs));
    }
    return -1;
}

std::string SpokenStatus::Standing(int progress, const std::string& timeLeft) {
    std::string words = std::to_string(Percent(progress)) + " percent";
    if (!timeLeft.empty()) words += ", " + timeLeft;
    return words;
}
