// What the shared flow does with the devices a search leaves out for their
// texts: the log hears of them once, and the screen that ends the search
// names them.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "flow/ResultTable.h"
#include "flow/ScreenFlow.h"
#include "flow/clsEnviron.h"
#include "tests/flow/ScriptedParts.h"

namespace {

using text::DeviceTextFault;

class ShownScreens final : public FlowView {
  public:
    void ShowScreenNumber(int screen, bool) override { shown.push_back(screen); }
    void Beep() override {}
    void CloseOnConfirm() override {}
    std::vector<int> shown;
};

class LeftOutLog final : public FlowWatcher {
  public:
    void PortSearched(int, const std::string&) override { ++searches; }
    void DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) override {
        told.push_back(devices);
    }
    void Stepped(const SequenceDoor&, int) override {}
    int searches = 0;
    std::vector<std::vector<text::LeftOutDevice>> told;
};

TEST(LeftOutDevices, TheLogHearsOfThemOnceAndTheEndingScreenNamesThem) {
    QTemporaryDir lockFolder;
    ASSERT_TRUE(lockFolder.isValid());
    clsEnviron environment("zq-left-out-test", lockFolder.path().toStdString());
    ScriptedSequence seq;
    ScriptedFinder finder;
    ManualTickClock clock{1000};
    ShownScreens view;
    LeftOutLog log;
    ScreenFlow flow(seq, BorrowedFinder(finder), RunAtOnce(), environment, clock, view);
    flow.SetWatcher(&log);
    const text::LeftOutDevice title{3, "ZQ-5310 \x1b]0;TITLE\x07 A", DeviceTextFault::kControl};
    const text::LeftOutDevice clear{6, "ZQ-5310 0000\x1b[2J0001 A", DeviceTextFault::kControl};
    finder.leftOut = {title};
    flow.StartSearch(0);
    for (int attempt = 1; attempt <= flow::kSearchAttempts; ++attempt) {
        if (attempt == 3) finder.leftOut = {title, clear};
        flow.PollPortSearch();
        clock.Advance(flow::kSearchRetryMs);
    }
    EXPECT_EQ(log.searches, flow::kSearchAttempts);
    // Once for the first device, once more when a second one came.
    ASSERT_EQ(log.told.size(), 2u);
    EXPECT_EQ(log.told[0], std::vector<text::LeftOutDevice>{title});
    EXPECT_EQ(log.told[1], (std::vector<text::LeftOutDevice>{title, clear}));
    ASSERT_EQ(view.shown, std::vector<int>{flow::kScreenNoRadio});
    EXPECT_EQ(flow.LeftOutNote(flow::kScreenNoRadio),
              "The device on COM3 is not taken for a radio: its device text \"ZQ-5310 "
              "\\x1b]0;TITLE\\x07 A\" holds control characters. The device on COM6 is not taken "
              "for a radio: its device text \"ZQ-5310 0000\\x1b[2J0001 A\" holds control "
              "characters.");
    EXPECT_EQ(flow.LeftOutNote(flow::kScreenCannotUpdate), "");
}

}  // namespace
