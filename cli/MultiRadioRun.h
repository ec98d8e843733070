#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/TickClock.h"
#include "base/clsTick.h"
#include "cli/DrivenFlow.h"
#include "cli/ProgressBlock.h"
#include "cli/RadioEventWatcher.h"
#include "cli/RadioRun.h"
#include "cli/StopQuestion.h"
#include "flow/FlowDoors.h"
#include "flow/SleepGuardGroup.h"
#include "flow/clsSessionLog.h"
#include "platform/InputGroup.h"
#include "text/MessageCatalogue.h"

class TestImageGate;
class clsEnviron;
namespace platform {
class JournalRecord;
}

namespace cli {

// Several radios at once, or a look before writing: finds the radios, runs
// one RadioRun per radio in the same loop, asks one question for all of them,
// draws a progress line per radio and ends with a table.
class MultiRadioRun : public DrivenFlow {
  public:
    struct Parts {
        PortFinderDoor& search;  // lists the radios present
        clsEnviron& environment;
        const TickClock& clock;
        clsSessionLog* log;                   // the run's one log; null for none
        SleepGuardDoor* noSleep;              // held while any radio is written; null for none
        const TestImageGate* gate = nullptr;  // asked about every radio; null for none
        RunEvents* events = nullptr;  // told what happens, for a machine reader; null for none
        // Gets each written radio's outcome, for the computer's history; null for none.
        const platform::JournalRecord* journal = nullptr;
        std::ostream* byteTrace = nullptr;  // -v: every radio's bytes as they go; null for none
    };

    struct Choice {
        bool all = false;                  // every radio the search finds
        std::vector<std::string> serials;  // only these; empty: by `all`
        int fixedPort = 0;                 // the one radio on this port
        std::string fixedPath;             // the fixed port's device path; "" for its COM path
        std::string sysfsRoot = "/sys";    // where the fixed port's USB device is read
        bool check = false;                // read and compare, write nothing
        bool assumeYes = false;
        bool terminal = false;
        bool colour = false;
        int width = 0;       // columns to wrap the screens to; 0: as the catalogue has them
        bool quiet = false;  // -q: no caution, connection screens or progress lines
    };

    MultiRadioRun(Parts parts, Choice choice, std::ostream& out);
    ~MultiRadioRun() override;

    void Begin() override;
    void Tick() override;
    WakePlan NextWake() override;
    void Answer(std::string_view line) override;
    void InputClosed() override;
    void Interrupt() override;
    void Resized(int columns) override;
    // The terminal went away: as SIGTERM, and nobody is left to answer.
    void HangUp() override;
    // SIGTERM: each radio stops at the end of the area it is writing.
    void Terminate() override;
    bool Finished() const override { return phase == Phase::kDone; }
    int ExitCode() const override { return exitCode; }

  private:
    enum class Phase { kSearching, kConnecting, kAsking, kWriting, kDone };
    enum class Question { kNone, kUpdate };

    void Search();
    std::vector<FoundRadio> Chosen(const std::vector<FoundRadio>& present) const;
    bool SearchIsOver(const std::vector<FoundRadio>& chosen) const;
    void LogSearch(const std::vector<FoundRadio>& present);
    void TellLeftOut(const std::vector<text::LeftOutDevice>& devices);
    void StartRuns(const std::vector<FoundRadio>& chosen);
    void StartRun(const FoundRadio& radio);
    std::unique_ptr<PortFinderDoor> FinderFor(const FoundRadio& radio);
    void TickRuns();
    void ReportEnd(std::size_t index);
    bool AllPastThePlan() const;
    void ShowCheckTables();
    void AskUpdate();
    void AnswerUpdate(bool yes);
    void AskStopWriting();
    bool AnyWriting() const;
    void StopBetweenAreas();
    void ShowScreen(const MessageScreen& screen, const std::string& lead);
    void ShowWarnings();
    // Text and questions laid out for the terminal's width.
    void Say(std::string_view text);
    void Prompt(std::string_view text);
    std::string Wrapped(std::string_view text) const;
    void FinishRuns();
    void Finish(int code);
    void TellOutcome(std::size_t index);
    void RecordInJournal();
    void TellSleepFailure();
    void SayNotes();
    std::string ResultText(const RadioRun& run) const;
    std::string StatusText(const RadioRun& run) const;

    Parts parts;
    Choice choice;
    std::ostream& out;
    std::ostream discarded{nullptr};  // where -q's progress lines go
    PendingNotes notes;               // the radios' record warnings, said at the next tick
    ProgressBlock progress;
    Phase phase = Phase::kSearching;
    Question question = Question::kNone;
    StopQuestion stop;
    int searchTriesLeft = 0;
    clsTick searchTimer;
    // What the runs borrow outlives them.
    std::unique_ptr<SleepGuardGroup> sleepGroup;
    std::vector<std::unique_ptr<SleepGuardDoor>> sleepSeats;
    std::vector<std::unique_ptr<clsSessionLog::Radio>> radioLogs;
    std::vector<std::unique_ptr<LinkObserver>> byteTraces;
    std::vector<std::unique_ptr<RadioEventWatcher>> radioEvents;
    std::vector<std::unique_ptr<FlowWatcherPair>> radioWatchers;
    std::vector<std::unique_ptr<RadioRun>> runs;
    std::vector<bool> endReported;
    std::vector<bool> outcomeTold;
    std::string searchFailure;  // what the search's failure screen said
    std::vector<std::string> missingSerials;
    std::vector<text::LeftOutDevice> leftOutTold;
    platform::InputGroup waitingRadios;
    bool inputClosed = false;
    bool stopAfterArea = false;  // a stop came while areas were being written
    int exitCode = 0;
};

}  // namespace cli
