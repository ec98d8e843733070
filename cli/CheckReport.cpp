#include "cli/CheckReport.h"

#include <cstdio>

#include "app/ResultTable.h"
#include "cli/ProgressLine.h"
#include "sequence/AreaTable.h"

namespace cli {
namespace {

bool Writes(AreaAction action) {
    return action == AreaAction::kWrite || action == AreaAction::kDowngrade;
}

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
    return "  An update would take approx. " + flow::MinutesText(seconds) + " minutes.\n";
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
                        AreaVersionCheckOf(area).writeSeconds});
    }
    return rows;
}

std::string CheckTable(const std::string& title, const std::vector<AreaCheck>& rows) {
    std::string text = title + "\n";
    text += Formatted("  %-14s  %-10s  %-10s  %-10s  %s\n", "area", "radio", "program", "update",
                      "time");
    for (const AreaCheck& row : rows) {
        const std::string_view name = AreaName(row.area);
        const std::string radio = row.radioVersion.empty() ? "(empty)" : row.radioVersion;
        const std::string_view action = ActionText(row.action);
        std::string time;
        if (Writes(row.action)) time = Formatted("%d:%02d", row.seconds / 60, row.seconds % 60);
        text += Formatted("  %-14.*s  %-10s  %-10s  %-10.*s  %s", static_cast<int>(name.size()),
                          name.data(), radio.c_str(), row.imageVersion.c_str(),
                          static_cast<int>(action.size()), action.data(), time.c_str());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text += '\n';
    }
    return text + ClosingLine(rows);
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

std::string SummaryTable(const std::vector<RunRow>& rows) {
    std::string text = Formatted("%-12s  %-6s  %-13s  %-44s  %s\n", "serial", "port",
                                 "areas written", "result", "seconds");
    for (const RunRow& row : rows) {
        std::string areas;
        // Appended, not concatenated: "x" + std::string trips a false overlap
        // warning inside std::string at -O3 with GCC 12.
        for (int area : row.areasWritten) {
            if (!areas.empty()) areas += ' ';
            areas += std::to_string(area);
        }
        if (areas.empty()) areas.push_back('-');
        std::string port = "-";
        if (row.port > 0) port = Formatted("COM%d", row.port);
        text += Formatted("%-12s  %-6s  %-13s  %-44s  %d\n", row.serial.c_str(), port.c_str(),
                          areas.c_str(), row.result.c_str(), row.seconds);
    }
    return text;
}

}  // namespace cli
