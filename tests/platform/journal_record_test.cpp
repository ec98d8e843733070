// Each radio's outcome as a journal entry: the fields a reader filters on,
// and what the sender's answer means for the run.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/JournalRecord.h"

namespace {

const platform::JournalEntry kEntry{"00000001", "1 3", "completed", 0,
                                    "/home/u/.local/state/zq5310-update/logs/x.log"};

}  // namespace

TEST(JournalRecord, OneEntryCarriesTheRadiosOutcomeUnderTheProgramsIdentifier) {
    std::vector<std::string> sent;
    const platform::JournalRecord journal([&sent](const std::vector<std::string>& fields) {
        sent = fields;
        return 0;
    });
    ASSERT_EQ(journal.Record(kEntry), platform::JournalOutcome::kRecorded);
    const std::vector<std::string> expected = {
        "MESSAGE=ZQ-5310 00000001: completed, areas written 1 3, exit 0",
        "MESSAGE_ID=e7a10593297f4492863d392b8c0a12bc",
        "PRIORITY=6",
        "SYSLOG_IDENTIFIER=zq5310-update",
        "ZQ5310_SERIAL=00000001",
        "ZQ5310_AREAS=1 3",
        "ZQ5310_RESULT=completed",
        "ZQ5310_EXIT_CODE=0",
        "ZQ5310_LOG=/home/u/.local/state/zq5310-update/logs/x.log",
    };
    EXPECT_EQ(sent, expected);

    platform::JournalEntry failed = kEntry;
    failed.exitCode = 10;
    failed.logPath.clear();
    const std::vector<std::string> fields = platform::JournalRecord::Fields(failed);
    EXPECT_EQ(fields[2], "PRIORITY=3");  // an error, for journalctl -p err
    EXPECT_EQ(fields.back(), "ZQ5310_EXIT_CODE=10");
}

TEST(JournalRecord, NoJournalOnTheComputerIsNoFailure) {
    const struct {
        int answer;
        platform::JournalOutcome outcome;
    } cases[] = {
        {0, platform::JournalOutcome::kRecorded},
        {-ENOENT, platform::JournalOutcome::kNoJournal},
        {-ECONNREFUSED, platform::JournalOutcome::kNoJournal},
        {-EIO, platform::JournalOutcome::kFailed},
        {-EMSGSIZE, platform::JournalOutcome::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const platform::JournalRecord journal(
            [&c](const std::vector<std::string>&) { return c.answer; });
        EXPECT_EQ(journal.Record(kEntry), c.outcome);
    }
}
