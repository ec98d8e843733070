#include "cli/ProgressLine.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/QueuedStreamBuffer.h"
#include "text/AreaNames.h"

namespace cli {
namespace {

constexpr int kMaxProgress = 255;
constexpr int kMinimumPaceMs = 1000;
constexpr uint32_t kRedrawMs = 100;  // a terminal need not be redrawn faster than this
constexpr int kTenths = 10;
constexpr std::string_view kEraseToEnd = "\x1b[K";
// Each redraw or tenth shows the whole line: a reader who falls behind needs only the latest.
const std::string kProgressKey = "progress";

std::string TimeText(std::optional<int> seconds) {
    if (!seconds) return "--:--";
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", *seconds / 60, *seconds % 60);
    return text;
}

}  // namespace

std::string_view AreaName(int area) {
    return ::AreaName(area);
}

int PercentOf(int progress) {
    return progress * 100 / kMaxProgress;
}

std::string ProgressText(const AreaProgress& p, std::optional<int> secondsLeft) {
    const std::string_view name = AreaName(p.area);
    char text[160];
    std::snprintf(text, sizeof text, "%-14.*s %3d%%  %d/%d blocks  %s left",
                  static_cast<int>(name.size()), name.data(), PercentOf(p.progress), p.unitsDone,
                  p.unitsTotal, TimeText(secondsLeft).c_str());
    return text;
}

std::optional<int> TimeLeft::Estimate(int done, int total) const {
    if (total > 0 && done >= total) return 0;
    const uint32_t elapsed = clock.Now() - started;
    if (done <= 0 || total <= 0 || elapsed < static_cast<uint32_t>(kMinimumPaceMs)) return {};
    const long long leftMs = static_cast<long long>(elapsed) * (total - done) / done;
    return static_cast<int>((leftMs + 999) / 1000);
}

AreaProgress SteadyTotal::Apply(AreaProgress p) {
    if (total == 0 || p.unitsTotal > total) total = p.unitsTotal;
    p.unitsDone = std::min(total, p.unitsDone + total - p.unitsTotal);
    p.unitsTotal = total;
    return p;
}

ProgressPrinter::ProgressPrinter(std::ostream& o, bool isTerminal, const TickClock& c)
    : out(o), terminal(isTerminal), clock(c), timeLeft(c) {}

void ProgressPrinter::Show(const AreaProgress& reported) {
    if (reported.area != shownArea) {
        Close();
        shownArea = reported.area;
        timeLeft.Restart();
        steady.Restart();
        lastTenth = -1;
    }
    const AreaProgress p = steady.Apply(reported);
    const std::string text = ProgressText(p, timeLeft.Estimate(p.unitsDone, p.unitsTotal));
    if (terminal) {
        const uint32_t now = clock.Now();
        const bool due = drawn.empty() || now - lastDraw >= kRedrawMs || p.progress == kMaxProgress;
        if (!due || text == drawn) return;
        {
            const TransientOutput transient(out, kProgressKey);
            out << '\r' << text << kEraseToEnd << std::flush;
        }
        drawn = text;
        lastDraw = now;
        return;
    }
    const int tenth = PercentOf(p.progress) / kTenths;
    if (tenth == lastTenth) return;
    lastTenth = tenth;
    const TransientOutput transient(out, kProgressKey);
    out << text << '\n' << std::flush;
}

void ProgressPrinter::Close() {
    if (shownArea == 0) return;
    if (terminal && !drawn.empty()) out << '\n' << std::flush;
    shownArea = 0;
    drawn.clear();
}

}  // namespace cli
