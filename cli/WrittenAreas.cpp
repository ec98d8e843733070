#include "cli/WrittenAreas.h"

#include "cli/ExitCodes.h"
#include "cli/RadioRun.h"
#include "sequence/SeqResult.h"

namespace cli {

void WrittenAreas::PortSearched(int port, const std::string& foundText) {
    if (port <= 0) return;
    found = true;
    if (!foundText.empty()) identity = foundText;
}

void WrittenAreas::Stepped(const SequenceDoor& seq, int) {
    if (seq.State() == kStResetWait) areas.insert(seq.CurrentArea());
}

std::string WrittenAreas::Text() const {
    std::string text;
    for (int area : areas) {
        if (!text.empty()) text += ' ';
        text += std::to_string(area);
    }
    return text.empty() ? "-" : text;
}

void RecordInJournal(const platform::JournalRecord& journal, const WrittenAreas& run, int exitCode,
                     const std::string& logPath, std::ostream& human) {
    std::string result(ExitCodeMeaning(exitCode));
    if (exitCode == kExitDone) result = run.Areas().empty() ? "not needed" : "completed";
    const platform::JournalEntry entry{ShownSerial(run.Identity()), run.Text(), result, exitCode,
                                       logPath};
    if (journal.Record(entry) == platform::JournalOutcome::kFailed)
        human << "The outcome could not be added to the system journal.\n";
}

}  // namespace cli
