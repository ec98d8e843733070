#pragma once
#include <ostream>
#include <set>
#include <string>

#include "flow/FlowDoors.h"
#include "platform/JournalRecord.h"

namespace cli {

// The areas one radio's run has written, as a flow's watcher sees them: an
// area is whole once its reset wait begins (the radio took its end frame).
class WrittenAreas final : public FlowWatcher {
  public:
    void PortSearched(int port, const std::string& identity) override;
    void Stepped(const SequenceDoor& seq, int result) override;

    const std::set<int>& Areas() const { return areas; }
    // Whether a search found the radio, and its device text ("" when unknown).
    bool Found() const { return found; }
    const std::string& Identity() const { return identity; }
    // "1 3 5", or "-" for none.
    std::string Text() const;

  private:
    std::set<int> areas;
    std::string identity;
    bool found = false;
};

// The run's one radio in the journal; `human` is told when the entry could not be made.
void RecordInJournal(const platform::JournalRecord& journal, const WrittenAreas& run, int exitCode,
                     const std::string& logPath, std::ostream& human);

}  // namespace cli
