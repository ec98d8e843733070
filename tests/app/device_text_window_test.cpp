// The main window with devices whose texts would drive a terminal: whatever
// it shows of them, in its message, labels, title or accessible names, has
// every control character made visible.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "app/TForm1.h"
#include "flow/ResultTable.h"
#include "flow/clsEnviron.h"
#include "tests/flow/ScriptedParts.h"
#include "tests/support/EventLoop.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace {

using text::DeviceTextFault;

const std::vector<text::LeftOutDevice> kHostile = {
    {3, "ZQ-5310 \x1b]0;TITLE\x07 A", DeviceTextFault::kControl},
    {5, "ZQ-5310 \rFirmware updating is completed.\x1b[K A", DeviceTextFault::kControl},
    {6, "ZQ-5310 0000\x1b[2J0001 A", DeviceTextFault::kControl},
    {8,
     "ZQ-5310 00\xc2\x9b"
     "2J01 A",
     DeviceTextFault::kControl},
};

// A control a label or a text field could act on or hide: C0 but the line
// breaks of the window's own multi-line texts, DEL, C1, the line and
// paragraph separators, the marks that turn the direction of text.
bool IsControl(QChar c, bool lineBreaksAllowed) {
    const char16_t u = c.unicode();
    if (lineBreaksAllowed && u == u'\n') return false;
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202A && u <= 0x202E);
}

class DeviceTextWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zq-window-text-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        lockFolder = pattern;
        environ_ = std::make_unique<clsEnviron>("window text test", lockFolder);
        AttachBuiltInOverlay(texts);
        auto s = std::make_unique<ScriptedSequence>();
        auto f = std::make_unique<ScriptedFinder>();
        seq = s.get();
        finder = f.get();
        TForm1::Parts parts;
        parts.seq = std::move(s);
        parts.portSearch = std::move(f);
        parts.clock = &clock;
        parts.beep = [] {};
        parts.runDriver = false;
        parts.searchRunner = RunAtOnce();
        parts.examine = [] { return std::vector<platform::DoctorFinding>{}; };
        form = std::make_unique<TForm1>(*environ_, texts, std::move(parts));
        form->SetOpeningForm(&opening);
        form->show();
        opening.show();
    }
    void TearDown() override {
        form.reset();
        std::filesystem::remove_all(lockFolder);
    }

    // Every search attempt, until the search ends.
    void Search() {
        QTest::mouseClick(form->Button_Start, Qt::LeftButton);
        for (int i = 0; i <= flow::kSearchAttempts; ++i) {
            clock.Advance(flow::kSearchRetryMs);
            form->Timer1Timer();
        }
        ASSERT_TRUE(zqtest::RunEventsUntil([this] { return !form->ReasonPending(); }));
    }

    // Everything the window shows or gives a screen reader.
    void ExpectNoControlShown() const {
        std::vector<std::pair<QString, QString>> shown = {
            {"message", form->reMessage->toPlainText()}, {"title", form->windowTitle()}};
        for (const QWidget* widget : form->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            shown.push_back({name + " name", widget->accessibleName()});
            shown.push_back({name + " description", widget->accessibleDescription()});
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                shown.push_back({name + " text", label->text()});
            if (const auto* button = qobject_cast<const QPushButton*>(widget))
                shown.push_back({name + " text", button->text()});
        }
        for (const auto& [where, text] : shown) {
            const bool multiLine = where != "title";
            for (const QChar c : text)
                EXPECT_FALSE(IsControl(c, multiLine))
                    << where.toStdString() << " holds U+" << std::hex
                    << static_cast<unsigned>(c.unicode()) << ": " << text.toStdString();
        }
    }

    std::string lockFolder;
    std::unique_ptr<clsEnviron> environ_;
    clsGTex texts;
    ManualTickClock clock{1000};
    QWidget opening;
    ScriptedSequence* seq = nullptr;
    ScriptedFinder* finder = nullptr;
    std::unique_ptr<TForm1> form;
};

// The screens that end a search say which devices it left out, and why.
TEST_F(DeviceTextWindowTest, TheScreenThatEndsTheSearchTellsOfTheDevicesLeftOut) {
    struct EndCase {
        const char* name;
        std::deque<int> answers;
        int screen;
    };
    const EndCase cases[] = {{"no radio", {}, flow::kScreenNoRadio},
                             {"several radios", {0}, flow::kScreenSeveralRadios}};
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        form->hide();
        form->show();
        finder->answers = c.answers;
        finder->leftOut = kHostile;
        Search();
        ASSERT_EQ(form->CurrentScreen(), c.screen);
        const QString message = form->reMessage->toPlainText();
        for (const QString& sentence :
             {QString("The device on COM3 is not taken for a radio: its device text "
                      "\"ZQ-5310 \\x1b]0;TITLE\\x07 A\" holds control characters."),
              QString("\"ZQ-5310 \\x0dFirmware updating is completed.\\x1b[K A\""),
              QString("\"ZQ-5310 0000\\x1b[2J0001 A\""), QString("\"ZQ-5310 00\\xc2\\x9b2J01 A\"")})
            EXPECT_TRUE(message.contains(sentence)) << message.toStdString();
        ExpectNoControlShown();
    }
}

// A radio found on a port named by its own words runs as any other, and
// nothing of its text reaches the window raw.
TEST_F(DeviceTextWindowTest, ARadioWithAHostileTextShowsNoneOfIt) {
    finder->answers = {7};
    finder->identity = kHostile[0].text;
    seq->state = 20;
    QTest::mouseClick(form->Button_Start, Qt::LeftButton);
    clock.Advance(flow::kSearchRetryMs);
    form->Timer1Timer();
    ASSERT_EQ(seq->starts, 1);
    ASSERT_EQ(seq->identities.size(), 1u);
    // The record keys the radio by its text as the device gave it.
    EXPECT_EQ(seq->identities[0], kHostile[0].text);
    ExpectNoControlShown();
}

}  // namespace
