#include "cli/ProgressLine.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/DisplayWidth.h"
#include "cli/QueuedStreamBuffer.h"
#include "cli/TextWrap.h"
#include "text/AreaNames.h"

namespace cli {
namespace {

constexpr int kMinimumPaceMs = 1000;
constexpr uint32_t kRedrawMs = 100;  // a terminal need not be redrawn faster than this
constexpr int kTenths = 10;
constexpr std::string_view kEraseToEnd = "\x1b[K";
// Each redraw or tenth shows the whole line: a reader who falls behind needs only the latest.
const std::string kProgressKey = "progress";

std::string TimeText(std::optional<int> seconds) {
    // Minutes are not split into hours: 67 seconds give "1:07" and 3600 give "60:00".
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
    // Division truncates, so 254 gives 99 and only 255 gives 100.
    return progress * 100 / kMaxProgress;
}

std::string ProgressText(const AreaProgress& p, std::optional<int> secondsLeft, int width) {
    const std::string_view name = AreaName(p.area);
    const int nameSize = static_cast<int>(name.size());
    const int percent = PercentOf(p.progress);
    const std::string time = TimeText(secondsLeft);
    char full[160];
    // The name is a string_view and need not end in a null, so its size is passed as the
    // precision.
    std::snprintf(full, sizeof full, "%-14.*s %3d%%  %d/%d blocks  %s left", nameSize, name.data(),
                  percent, p.unitsDone, p.unitsTotal, time.c_str());
    if (width <= 0 || DisplayWidth(full) <= width) return full;
    char shorter[96];
    std::snprintf(shorter, sizeof shorter, "%.*s %3d%%  %s left", nameSize, name.data(), percent,
                  time.c_str());
    if (DisplayWidth(shorter) <= width) return shorter;
    std::snprintf(shorter, sizeof shorter, "%.*s %3d%%", nameSize, name.data(), percent);
    return FitOneLine(shorter, width);
}

// Rounds up to whole seconds, so 0 appears only once all blocks are done. With 100 of 400 blocks
// done after 30000 ms, 30000 * 300 / 100 leaves 90000 ms, or 90 seconds.
std::optional<int> TimeLeft::Estimate(int done, int total) const {
    if (total > 0 && done >= total) return 0;
    const uint32_t elapsed = clock.Now() - started;
    if (done <= 0 || total <= 0 || elapsed < static_cast<uint32_t>(kMinimumPaceMs)) return {};
    // Widened before multiplying, since milliseconds times blocks can exceed 32 bits.
    const long long leftMs = static_cast<long long>(elapsed) * (total - done) / done;
    return static_cast<int>((leftMs + 999) / 1000);
}

AreaProgress SteadyTotal::Apply(AreaProgress p) {
    if (total == 0 || p.unitsTotal > total) total = p.unitsTotal;
    // Blocks dropped from the reported total are added to those done. If the total was first 400
    // and the report is now 20 of 300, the line shows 120 of 400.
    p.unitsDone = std::min(total, p.unitsDone + total - p.unitsTotal);
    p.unitsTotal = total;
    return p;
}

ProgressPrinter::ProgressPrinter(std::ostream& o, bool isTerminal, const TickClock& c, int w)
    : out(o), terminal(isTerminal), clock(c), width(w), timeLeft(c) {}

void ProgressPrinter::Show(const AreaProgress& reported) {
    if (reported.area != shownArea) Close();
    shownArea = reported.area;
    if (reported.area != pacedArea) {
        pacedArea = reported.area;
        timeLeft.Restart();
        steady.Restart();
        lastTenth = -1;
    }
    const AreaProgress p = steady.Apply(reported);
    // The last column is left free: a line that fills it wraps on some terminals.
    const std::string text =
        ProgressText(p, timeLeft.Estimate(p.unitsDone, p.unitsTotal), width > 0 ? width - 1 : 0);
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
    // Only the redrawn line lacks its newline; plain lines were written with one.
    if (terminal && !drawn.empty()) out << '\n' << std::flush;
    shownArea = 0;
    drawn.clear();
}

void ProgressPrinter::SetWidth(int columns) {
    if (columns == width) return;
    if (columns > 0 && columns < width) Close();
    width = columns;
    drawn.clear();  // redrawn at once at the new width
}

}  // namespace cli
