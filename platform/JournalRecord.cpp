#include "platform/JournalRecord.h"

#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cerrno>

namespace platform {
namespace {

// What sd-journal says when no journal listens on this computer.
bool MeansNoJournal(int error) {
    return error == -ENOENT || error == -ECONNREFUSED || error == -ENOTCONN;
}

bool WentWell(int exitCode) {
    return exitCode == 0 || exitCode == 1;  // completed or not needed; --check: would write
}

}  // namespace

JournalRecord::JournalRecord(Send s) : send(std::move(s)) {}

std::vector<std::string> JournalRecord::Fields(const JournalEntry& e) {
    const int priority = WentWell(e.exitCode) ? LOG_INFO : LOG_ERR;
    std::string message = "ZQ-5310 " + e.serial + ": " + e.result + ", areas written " + e.areas +
                          ", exit " + std::to_string(e.exitCode);
    std::vector<std::string> fields = {
        "MESSAGE=" + message,
        std::string("MESSAGE_ID=") + kMessageId,
        "PRIORITY=" + std::to_string(priority),
        std::string("SYSLOG_IDENTIFIER=") + kIdentifier,
        "ZQ5310_SERIAL=" + e.serial,
        "ZQ5310_AREAS=" + e.areas,
        "ZQ5310_RESULT=" + e.result,
        "ZQ5310_EXIT_CODE=" + std::to_string(e.exitCode),
    };
    if (!e.logPath.empty()) fields.push_back("ZQ5310_LOG=" + e.logPath);
    return fields;
}

JournalOutcome JournalRecord::Record(const JournalEntry& entry) const {
    const int sent = send(Fields(entry));
    if (sent >= 0) return JournalOutcome::kRecorded;
    return MeansNoJournal(sent) ? JournalOutcome::kNoJournal : JournalOutcome::kFailed;
}

int JournalRecord::SendToSystemJournal(const std::vector<std::string>& fields) {
    std::vector<iovec> parts;
    parts.reserve(fields.size());
    for (const std::string& field : fields)
        parts.push_back({const_cast<char*>(field.data()), field.size()});
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}

}  // namespace platform
