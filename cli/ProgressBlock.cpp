#include "cli/ProgressBlock.h"

#include <algorithm>

#include "cli/DisplayWidth.h"
#include "cli/QueuedStreamBuffer.h"
#include "cli/TextWrap.h"

namespace cli {
namespace {

constexpr uint32_t kRedrawMs = 100;
constexpr int kTenths = 10;
constexpr std::string_view kEraseToEnd = "\x1b[K";

}  // namespace

ProgressBlock::ProgressBlock(std::ostream& o, bool isTerminal, const TickClock& c, int w)
    : out(o), terminal(isTerminal), clock(c), width(w) {}

// A line that wrapped would break the block's redraw, which counts lines.
int ProgressBlock::TextColumns(const Line& line) const {
    if (width <= 0) return 0;
    return std::max(1, width - 1 - DisplayWidth(line.prefix));
}

void ProgressBlock::AddRadio(const std::string& serial) {
    std::string prefix = serial;
    prefix.resize(std::max<std::size_t>(prefix.size(), 10), ' ');
    lines.push_back({prefix + "  ", 0, TimeLeft(clock), {}, -1, {}, {}});
}

void ProgressBlock::ShowProgress(std::size_t index, const AreaProgress& reported) {
    Line& line = lines.at(index);
    if (reported.area != line.area) {
        line.area = reported.area;
        line.timeLeft.Restart();
        line.steady.Restart();
        line.lastTenth = -1;
    }
    const AreaProgress p = line.steady.Apply(reported);
    line.shown = p;
    const std::string text =
        ProgressText(p, line.timeLeft.Estimate(p.unitsDone, p.unitsTotal), TextColumns(line));
    if (text == line.text) return;
    line.text = text;
    changed = true;
    const int tenth = PercentOf(p.progress) / kTenths;
    if (terminal || tenth == line.lastTenth) return;
    line.lastTenth = tenth;
    // A reader who falls behind needs only each radio's latest tenth.
    const TransientOutput transient(out, line.prefix);
    Print(line);
}

void ProgressBlock::ShowStatus(std::size_t index, const std::string& status) {
    Line& line = lines.at(index);
    line.area = 0;
    if (status == line.text) return;
    line.text = status;
    changed = true;
    if (!terminal) Print(line);
}

// Printed once, a status is wrapped whole; the block's redrawn lines are cut instead.
void ProgressBlock::Print(Line& line) {
    if (width > 0)
        out << WrapText(line.prefix + line.text, width) << std::flush;
    else
        out << line.prefix << line.text << '\n' << std::flush;
}

void ProgressBlock::Draw() {
    if (!terminal || !changed) return;
    const uint32_t now = clock.Now();
    if (drawnLines > 0 && now - lastDraw < kRedrawMs) return;
    if (drawnLines == 0) {
        DrawLines();
    } else {
        // Every later draw redraws the whole block over the first: only the latest matters.
        const TransientOutput transient(out, "block");
        out << "\x1b[" << drawnLines << 'F';
        DrawLines();
    }
    drawnLines = lines.size();
    lastDraw = now;
    changed = false;
}

void ProgressBlock::DrawLines() {
    for (const Line& line : lines) {
        const int columns = TextColumns(line);
        out << line.prefix << (columns > 0 ? FitOneLine(line.text, columns) : line.text)
            << kEraseToEnd << '\n';
    }
    out << std::flush;
}

void ProgressBlock::SetWidth(int columns) {
    if (columns == width) return;
    const bool narrower = columns > 0 && (width <= 0 || columns < width);
    width = columns;
    for (Line& line : lines) {
        line.lastTenth = -1;
        if (line.area == 0) continue;
        const AreaProgress& p = line.shown;
        line.text =
            ProgressText(p, line.timeLeft.Estimate(p.unitsDone, p.unitsTotal), TextColumns(line));
    }
    changed = true;
    if (narrower) drawnLines = 0;
    lastDraw -= kRedrawMs;
}

void ProgressBlock::Close() {
    if (terminal && changed && drawnLines > 0) {
        lastDraw -= kRedrawMs;  // the last state is drawn before the block ends
        Draw();
    }
    drawnLines = 0;
    changed = true;
}

}  // namespace cli
