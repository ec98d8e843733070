#include "bench/campaign/RunTrace.h"

#include <chrono>
#include <cstdio>

namespace campaign {

RunTrace::RunTrace(MicrosNow given) : now(std::move(given)) {
    if (now) return;
    const auto origin = std::chrono::steady_clock::now();
    now = [origin] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - origin)
            .count();
    };
}

void RunTrace::Note(const std::string& what) {
    const int64_t us = now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f ms  ", static_cast<double>(us) / 1000.0);
    std::lock_guard<std::mutex> lock(mutex);
    if (lines.size() == kKept) lines.pop_front();
    lines.push_back(stamp + what);
}

std::string RunTrace::Text() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const std::string& line : lines) text += "    " + line + "\n";
    return text;
}

// The origin stays, so later stamps still count from construction.
void RunTrace::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
}

}  // namespace campaign
