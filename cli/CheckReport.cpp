#include "cli/CheckReport.h"

#include <algorithm>
#include <cstdio>

#include "cli/DisplayWidth.h"
#include "cli/ProgressLine.h"
#include "cli/TextWrap.h"
#include "flow/ResultTable.h"
#include "sequence/AreaTable.h"

namespace cli {
namespace {

// The summary's columns before the result, and the least room that leaves a
// result column worth having.
constexpr int kSummaryLead = 10 + 2 + 6 + 2 + 13 + 2 + 7 + 2;
// The lead adds up to 44 columns, so a width of 60 is the narrowest that still gets a table: 60 -
// 44 = 16.
constexpr int kFewestResultColumns = 16;

// Measures in terminal columns, not bytes. A final newline adds no line of its own, because the
// loop ends once the rest is empty.
int WidestLine(std::string_view text) {
    int widest = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        widest = std::max(widest, DisplayWidth(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return widest;
}

bool Fits(std::string_view text, int width) {
    return width <= 0 || WidestLine(text) <= width;
}

// Text of whole lines kept as it is where it fits (its indent is no centred
// heading), wrapped where it does not.
std::string Fitted(const std::string& text, int width) {
    return Fits(text, width) ? text : WrapText(text, width);
}

// Areas are numbered from 1 and the array from 0, hence the shift by one. Gives "" when no area
// has the wanted action.
std::string AreasText(const std::array<AreaAction, kAreaCount>& actions, AreaAction wanted) {
    std::string text;
    for (int area = 1; area <= kAreaCount; ++area) {
        if (actions[static_cast<size_t>(area - 1)] != wanted) continue;
        text += (text.empty() ? "" : ", ") + std::string(AreaName(area));
    }
    return text;
}

// A downgrade is a write too, so it counts towards the time.
bool Writes(AreaAction action) {
    return action == AreaAction::kWrite || action == AreaAction::kDowngrade;
}

// The values go through C varargs, so callers pass c_str() or a length and pointer, never a
// std::string. Text beyond 255 characters is cut off.
std::string Formatted(const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

std::string ClosingLine(const std::vector<AreaCheck>& rows) {
    int seconds = 0;
    bool refused = false;
    for (const AreaCheck& row : rows) {
        if (Writes(row.action)) seconds += row.seconds;
        refused = refused || row.action == AreaAction::kRefuse;
    }
    if (refused) return "  This radio cannot be updated with the built-in firmware.\n";
    if (seconds == 0) return "  The radio is up to date: an update would write nothing.\n";
    return "  An update would take approx. " + flow::MinutesPhrase(seconds) + ".\n";
}

}  // namespace

std::string_view ActionText(AreaAction action) {
    switch (action) {
        case AreaAction::kNothing:
            return "nothing";
        case AreaAction::kWrite:
            return "write";
        case AreaAction::kDowngrade:
            return "downgrade";
        case AreaAction::kRefuse:
            return "refuse";
    }
    return "";
}

std::vector<AreaCheck> ChecksOf(const clsMainSeq& seq) {
    std::vector<AreaCheck> rows;
    for (int area = 1; area <= kAreaCount; ++area) {
        rows.push_back({area, seq.RadioVersionText(area), seq.ImageVersionText(area),
                        seq.Verdict().actions[static_cast<size_t>(area - 1)],
                        seq.Verdict().areaSeconds[static_cast<size_t>(area - 1)],
                        seq.Verdict().unfinished[static_cast<size_t>(area - 1)]});
    }
    return rows;
}

std::string CheckTable(const std::string& title, const std::vector<AreaCheck>& rows, int width) {
    std::string table = Formatted("  %-14s  %-10s  %-10s  %-10s  %s\n", "area", "radio", "program",
                                  "update", "time");
    std::string lines;
    for (const AreaCheck& row : rows) {
        const std::string_view name = AreaName(row.area);
        const std::string radio = row.radioVersion.empty() ? "(empty)" : row.radioVersion;
        const std::string_view action = ActionText(row.action);
        std::string time;
        if (Writes(row.action)) time = Formatted("%d:%02d", row.seconds / 60, row.seconds % 60);
        std::string line =
            Formatted("  %-14.*s  %-10s  %-10s  %-10.*s  %s", static_cast<int>(name.size()),
                      name.data(), radio.c_str(), row.imageVersion.c_str(),
                      static_cast<int>(action.size()), action.data(), time.c_str());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        table += line + '\n';
        lines += std::string(name) + ": radio " + radio + ", program " + row.imageVersion + ", " +
                 std::string(action) + (time.empty() ? "" : " " + time) + "\n";
    }
    std::string reasons;
    for (const AreaCheck& row : rows) {
        if (!row.unfinished) continue;
        reasons += Fitted("  " + std::string(AreaName(row.area)) +
                              " is written again: an earlier update began it and did not finish.\n",
                          width);
    }
    return Fitted(title + "\n", width) + (Fits(table, width) ? table : WrapText(lines, width)) +
           reasons + Fitted(ClosingLine(rows), width);
}

std::string PlanText(const std::array<AreaAction, kAreaCount>& actions, int writeSeconds) {
    const std::string writes = AreasText(actions, AreaAction::kWrite);
    const std::string downgrades = AreasText(actions, AreaAction::kDowngrade);
    std::string text = "update " + writes;
    if (writes.empty())
        text = "downgrade " + downgrades;
    else if (!downgrades.empty())
        text += ", downgrade " + downgrades;
    return text + " (approx. " + flow::MinutesPhrase(writeSeconds) + ")";
}

std::string ImageVersionsText(const clsMainSeq& seq) {
    std::string text = "Built-in firmware:\n";
    for (int area = 1; area <= kAreaCount; ++area) {
        const std::string_view name = AreaName(area);
        text += Formatted("  %-14.*s  %s\n", static_cast<int>(name.size()), name.data(),
                          seq.ImageVersionText(area).c_str());
    }
    return text;
}

std::string SummaryTable(const std::vector<RunRow>& rows, int width) {
    const int resultColumns = width - kSummaryLead;
    // At 80 columns the result gets 80 - 44 = 36. At 59 it would get 15, so each radio becomes a
    // wrapped sentence and the heading is dropped.
    const bool columns = width <= 0 || resultColumns >= kFewestResultColumns;
    std::string text;
    if (columns)
        text = Formatted("%-10s  %-6s  %-13s  %-7s  %s\n", "serial", "port", "areas written",
                         "seconds", "result");
    for (const RunRow& row : rows) {
        std::string areas;
        // Appended, not concatenated: "x" + std::string trips a false overlap
        // warning inside std::string at -O3 with GCC 12.
        for (int area : row.areasWritten) {
            if (!areas.empty()) areas += ' ';
            areas += std::to_string(area);
        }
        // A dash keeps the column filled for a run that wrote no area, as it does for a port never
        // found.
        if (areas.empty()) areas.push_back('-');
        std::string port = "-";
        if (row.port > 0) port = Formatted("COM%d", row.port);
        if (!columns) {
            text += WrapText(row.serial + " on " + port + ": areas written " + areas + ", " +
                                 std::to_string(row.seconds) + " s, " + row.result,
                             width);
            continue;
        }
        const std::string lead = Formatted("%-10s  %-6s  %-13s  %-7d  ", row.serial.c_str(),
                                           port.c_str(), areas.c_str(), row.seconds);
        // Only the first line of a result carries the lead; the others get as many blanks, so the
        // text stays in its column.
        const std::vector<std::string> result = WrapLine(row.result, width > 0 ? resultColumns : 0);
        for (std::size_t i = 0; i < result.size(); ++i)
            text += (i == 0 ? lead : std::string(lead.size(), ' ')) + result[i] + '\n';
    }
    return text;
}

}  // namespace cli
