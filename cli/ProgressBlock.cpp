#include "cli/ProgressBlock.h"

#include <algorithm>

#include "cli/QueuedStreamBuffer.h"

namespace cli {
namespace {

constexpr uint32_t kRedrawMs = 100;
constexpr int kTenths = 10;
constexpr std::string_view kEraseToEnd = "\x1b[K";

}  // namespace

ProgressBlock::ProgressBlock(std::ostream& o, bool isTerminal, const TickClock& c)
    : out(o), terminal(isTerminal), clock(c) {}

void ProgressBlock::AddRadio(const std::string& serial) {
    std::string prefix = serial;
    prefix.resize(std::max<std::size_t>(prefix.size(), 10), ' ');
    lines.push_back({prefix + "  ", 0, TimeLeft(clock), {}, -1, {}});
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
    const std::string text = ProgressText(p, line.timeLeft.Estimate(p.unitsDone, p.unitsTotal));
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

void ProgressBlock::Print(Line& line) {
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
    for (const Line& line : lines) out << line.prefix << line.text << kEraseToEnd << '\n';
    out << std::flush;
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
