#pragma once
// Each radio's outcome as one entry of the system journal, beside the
// session log, so that `journalctl -t zq5310-update` shows the history of
// updates on this computer. A computer without a journal gets no entry and
// the run goes on as before.
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct JournalEntry {
    std::string serial;   // as shown: its control characters made visible
    std::string areas;    // the areas written, "1 3 5", or "-"
    std::string result;   // "completed", "not needed", or what went wrong
    int exitCode = 0;     // the radio's own
    std::string logPath;  // the session log, "" when there is none
};

enum class JournalOutcome { kRecorded, kNoJournal, kFailed };

class JournalRecord {
  public:
    // The fields of one entry ("KEY=value"); 0, or a negative errno.
    using Send = std::function<int(const std::vector<std::string>& fields)>;

    static constexpr const char* kIdentifier = "zq5310-update";
    // Marks the entries for catalogues and for `journalctl MESSAGE_ID=`.
    static constexpr const char* kMessageId = "e7a10593297f4492863d392b8c0a12bc";

    // The journal through libsystemd by default.
    explicit JournalRecord(Send send = SendToSystemJournal);

    JournalOutcome Record(const JournalEntry& entry) const;

    // The entry's fields, in the order they are sent.
    static std::vector<std::string> Fields(const JournalEntry& entry);
    static int SendToSystemJournal(const std::vector<std::string>& fields);

  private:
    Send send;
};

}  // namespace platform
