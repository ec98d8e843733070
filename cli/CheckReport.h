#pragma once
#include <array>
#include <set>
#include <string>
#include <vector>

#include "sequence/clsMainSeq.h"

// The look before writing and the table after several radios' runs, as text.
namespace cli {

// The widest a table is drawn: a terminal's usual width.
inline constexpr int kTableWidth = 80;

struct AreaCheck {
    int area = 0;
    std::string radioVersion;  // "" for an area the radio reports empty
    std::string imageVersion;
    AreaAction action = AreaAction::kNothing;
    int seconds = 0;          // writing time of the area when it would be written
    bool unfinished = false;  // written though its versions are equal: an earlier run broke off
};

// "nothing", "write", "downgrade" or "refuse".
std::string_view ActionText(AreaAction action);

// The rows of a sequence that has read the radio's identification block and
// made its plan.
std::vector<AreaCheck> ChecksOf(const clsMainSeq& seq);

// One radio's table: area, the radio's version, the program's, what an update
// would do and how long it would take, why an area with equal versions would be
// written, and a closing line with the minutes.
// Narrower than the table, each area is a line of its own, wrapped to `width`.
std::string CheckTable(const std::string& title, const std::vector<AreaCheck>& rows,
                       int width = kTableWidth);

// What an update of one radio would do: "update MAIN CPU, SUB CPU (approx. 9
// minutes)", with "downgrade" for the areas that would go back.
std::string PlanText(const std::array<AreaAction, kAreaCount>& actions, int writeSeconds);

// "Built-in firmware:" and each area's version, for --version.
std::string ImageVersionsText(const clsMainSeq& seq);

struct RunRow {
    std::string serial;
    int port = 0;  // 0: never found
    std::set<int> areasWritten;
    std::string result;
    int seconds = 0;
};

// The table at the end of several radios' runs: the result last, wrapped
// within its column; narrower than the table's fixed columns and a useful
// result column, each radio is a line of its own, wrapped to `width`.
std::string SummaryTable(const std::vector<RunRow>& rows, int width = kTableWidth);

}  // namespace cli
