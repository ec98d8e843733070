#pragma once
#include <set>
#include <string>
#include <vector>

#include "sequence/clsMainSeq.h"

// The look before writing and the table after several radios' runs, as text.
namespace cli {

struct AreaCheck {
    int area = 0;
    std::string radioVersion;  // "" for an area the radio reports empty
    std::string imageVersion;
    AreaAction action = AreaAction::kNothing;
    int seconds = 0;  // writing time of the area when it would be written
};

// "nothing", "write", "downgrade" or "refuse".
std::string_view ActionText(AreaAction action);

// The rows of a sequence that has read the radio's identification block and
// made its plan.
std::vector<AreaCheck> ChecksOf(const clsMainSeq& seq);

// One radio's table: area, the radio's version, the program's, what an update
// would do and how long it would take, and a closing line with the minutes.
std::string CheckTable(const std::string& title, const std::vector<AreaCheck>& rows);

// "Built-in firmware:" and each area's version, for --version.
std::string ImageVersionsText(const clsMainSeq& seq);

struct RunRow {
    std::string serial;
    int port = 0;  // 0: never found
    std::set<int> areasWritten;
    std::string result;
    int seconds = 0;
};

// The table at the end of several radios' runs.
std::string SummaryTable(const std::vector<RunRow>& rows);

}  // namespace cli
