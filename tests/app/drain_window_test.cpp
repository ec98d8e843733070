// The window stays alive while the sequence drains the port's input: the
// real window, driver thread and sequence on a scripted link, with a clock
// that only the test moves, so the drain lasts exactly as long as the test
// wants.
#include <gtest/gtest.h>

#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "app/TForm1.h"
#include "flow/ResultTable.h"
#include "flow/clsEnviron.h"
#include "sequence/clsMainSeq.h"
#include "tests/flow/ScriptedParts.h"
#include "tests/sequence/FakeLink.h"
#include "tests/support/EventLoop.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace {

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

TEST(WindowDuringDrain, RepaintsWhileThePortsInputIsDrained) {
    char pattern[] = "/tmp/zq-drain-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    clsEnviron environment("drain test", pattern);
    clsGTex texts;
    AttachBuiltInOverlay(texts);
    ManualTickClock clock{1000};
    FakeLink link;

    auto door = std::make_unique<SequenceBehindDoor<clsMainSeq>>(clock, &link);
    clsMainSeq& seq = door->Get();
    auto finder = std::make_unique<ScriptedFinder>();
    finder->answers = {5};
    TForm1::Parts parts;
    parts.seq = std::move(door);
    parts.portSearch = std::move(finder);
    parts.clock = &clock;
    parts.beep = [] {};
    {
        TForm1 form(environment, texts, std::move(parts));
        QWidget opening;
        form.SetOpeningForm(&opening);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(zqtest::RunEventsUntil([&] { return seq.State() == kStIdle; }));

        // OK on the connect screen: the search finds COM5 and the sequence
        // opens it, then waits out its first drain on the clock.
        QTest::mouseClick(form.Button_Start, Qt::LeftButton);
        clock.Advance(flow::kSearchDelayAfterConfirmMs);
        ASSERT_TRUE(zqtest::RunEventsUntil([&] { return link.IsOpen(); }));
        link.Feed("noise");

        PaintCounter counter;
        form.reMessage->viewport()->installEventFilter(&counter);
        form.reMessage->viewport()->update();
        ASSERT_TRUE(zqtest::RunEventsUntil([&] { return counter.paints > 0; }));
        EXPECT_EQ(seq.State(), kStComOpen);
        EXPECT_EQ(link.InputCount(), 5u);  // the drain has not yet discarded
        EXPECT_EQ(link.baud, 0u);

        clock.Advance(100);
        EXPECT_TRUE(zqtest::RunEventsUntil([&] { return link.baud == 38400u; }));
        EXPECT_EQ(link.InputCount(), 0u);
        form.reMessage->viewport()->removeEventFilter(&counter);
        form.SetOpeningForm(nullptr);
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
