// The record's open on a folder that does not answer (a hung network home):
// the start goes on after the save's bound, and no area is opened.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "flow/RecordWords.h"
#include "sequence/clsUnfinishedAreas.h"
#include "tests/sequence/TempFolder.h"
#include "tests/sequence/WatchedSaves.h"

namespace {

const char kRadio[] = "ZQ-5310 00000001 A";

// Moves a second at every look: a bound on it passes after a few looks,
// whatever the machine's speed.
class RunningClock final : public TickClock {
  public:
    uint32_t Now() const override { return now.fetch_add(1000); }
    int64_t RealUs(uint32_t) const override { return 1000; }

  private:
    mutable std::atomic<uint32_t> now{0};
};

TEST(RecordOpen, AFolderThatDoesNotAnswerAtTheStartFailsEverySaveAtOnce) {
    TempFolder folder;
    WatchedSaves saves;
    saves.Close();
    RunningClock clock;
    std::vector<std::string> warnings;
    clsUnfinishedAreas record(saves.Access(clock));
    record.Open(folder.path, [&](const RecordWarning& warning) {
        warnings.push_back(RecordWarningWords(warning));
    });

    const std::string reason = folder.path + " did not answer within 8 s";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cannot read the record of unfinished areas (" + reason + ")"),
              std::string::npos)
        << warnings[0];
    for (int area = 1; area <= 5; ++area) EXPECT_TRUE(record.Names(kRadio, area)) << area;
    record.BeginMark(kRadio, 1);
    const std::optional<RecordProblem> saved = record.MarkResult();
    ASSERT_TRUE(saved.has_value()) << "the save fails at once, not after another bound";
    EXPECT_EQ(RecordProblemWords(*saved), reason);
}

}  // namespace
