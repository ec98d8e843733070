#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/ProgressLine.h"

// What a run of the terminal program does, as events for a machine reader:
// the runs tell, a writer (JSON Lines) renders.
namespace cli {

// A radio as the events name it. The port changes when the radio comes back
// from a restart on another one.
struct RadioTag {
    std::string device;  // the device text, "" when the search could not tell
    std::string serial;  // its serial number, "" when unknown
    int port = 0;        // COM port number, 0 when unknown
};

struct AreaState {
    int area = 0;
    std::string running;  // the radio's version, "" for an empty area
    std::string builtIn;  // the program's
    std::string action;   // "nothing", "write", "downgrade" or "refuse"
};

struct RadioOutcome {
    std::string result;  // "completed", "not needed", or what went wrong
    int code = 0;        // the sequence's last result code, 0 when it gave none
    int exitCode = 0;
    std::set<int> areasWritten;
    int seconds = 0;
    // --check: "up_to_date", "update_needed", "cannot_update" or "failed"; "" otherwise.
    std::string check;
};

struct RunFailure {
    std::optional<int> code;  // the sequence's result code, when a radio's sequence gave one
    int exitCode = 0;
    std::string message;  // the text the user reads
    std::string reason;   // why, when the program knows more than the message says
};

class RunEvents {
  public:
    virtual ~RunEvents() = default;
    virtual void RadioFound(const RadioTag& radio) = 0;
    virtual void Identified(const RadioTag& radio, const std::vector<AreaState>& areas) = 0;
    virtual void Planned(const RadioTag& radio, const std::vector<int>& areas, bool downgrade,
                         int minutes) = 0;
    virtual void AreaStarted(const RadioTag& radio, int area) = 0;
    virtual void Progressed(const RadioTag& radio, const AreaProgress& progress) = 0;
    virtual void AreaEnded(const RadioTag& radio, int area, int code) = 0;
    virtual void Restarting(const RadioTag& radio) = 0;
    virtual void Back(const RadioTag& radio) = 0;
    virtual void Outcome(const RadioTag& radio, const RadioOutcome& outcome) = 0;
    // A failure of one radio, or of the run when `radio` is null.
    virtual void Failed(const RadioTag* radio, const RunFailure& failure) = 0;
};

}  // namespace cli
