/*
 * Shows catalogue screens in real Qt widgets and reads back what a user would see or hear. The
 * fixture builds a window with the text, two buttons and a progress bar; ShowScreen fills them,
 * and the tests then check lines, colours, captions, places, visibility and focus. The spoken side
 * is checked through accessible names and descriptions, which must agree with SpokenLines. Several
 * tests show another screen first, so that leftovers of the old one would be noticed. The focus
 * checks need an active window, which the fixture waits for.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QWidget>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/MessageCatalogue.h"
#include "text/MessagePanel.h"
#include "text/MessageText.h"
#include "text/SpokenText.h"

namespace {

// The same two colours as the catalogue's, in the form Qt reports them: QColor takes red first,
// while the catalogue's number has it in the lowest byte.
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// One text block of the document, reduced to what the tests compare.
struct ShownLine {
    QString text;
    QColor color;
    double points;
};

// Reads every line back from the document, with the colour and size of all its characters
// (a line with mixed formats fails here).
std::vector<ShownLine> LinesOf(const QTextEdit& edit) {
    std::vector<ShownLine> lines;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        // Starts from the block's own format, which is all there is to report for a block without
        // characters.
        ShownLine line{block.text(), block.charFormat().foreground().color(),
                       block.charFormat().fontPointSize()};
        // Each fragment is compared with the format before it and then becomes the one to compare
        // with. A line that goes from black to red thus fails at the change, while the last format
        // found is the one returned.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            EXPECT_EQ(f.foreground().color(), line.color) << line.text.toStdString();
            EXPECT_EQ(f.fontPointSize(), line.points) << line.text.toStdString();
            line.color = f.foreground().color();
            line.points = f.fontPointSize();
        }
        lines.push_back(line);
    }
    return lines;
}

// Every test gets a new window with untouched widgets, since googletest builds the fixture anew
// for each one.
class MessagePanel : public testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(440, 200);
        // The window is the parent of all these widgets and deletes them with itself, so the
        // fixture keeps plain pointers to them.
        edit = new QTextEdit(window.get());
        edit->setGeometry(10, 10, 406, 150);
        edit->setReadOnly(true);
        // The text starts disabled, and Qt gives no focus to a disabled widget. ShowScreen
        // therefore has to enable it on the screens where it takes the focus.
        edit->setEnabled(false);
        first = new QPushButton(window.get());
        second = new QPushButton(window.get());
        progress = new QProgressBar(window.get());
        elsewhere = new QLineEdit(window.get());
        elsewhere->setGeometry(0, 0, 5, 5);
        // isVisible is true only when the parents are shown too. The buttons and the bar appear
        // with the window here, so a test that finds one hidden knows that ShowScreen hid it.
        window->show();
        window->activateWindow();
        // QApplication::focusWidget reports a widget only while one of the application's windows
        // is active, so going on without this would make every focus check fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Parks the focus on a widget that ShowScreen is never given. Whatever has the focus later
        // was put there by the call under test.
        elsewhere->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    }

    // Shows a screen with the fixture's widgets. A null bar stands for the fixture's own one, so a
    // test that wants no bar at all has to call ShowScreen itself.
    void Show(int screen, std::optional<std::string_view> minutes = std::nullopt,
              QProgressBar* bar = nullptr) {
        ShowScreen(*edit, *first, *second, bar ? bar : progress, minutes, kLayout, screen);
    }

    // The two places differ in their first value alone, 249 against 334, so a button's geometry
    // tells which of them it is in.
    static constexpr ButtonLayout kLayout{{249, 24, 138, 81}, {334, 24, 138, 81}};
    static QRect Rect(const ButtonPlace& p) { return QRect(p.left, p.top, p.width, p.height); }

    std::unique_ptr<QWidget> window;
    QTextEdit* edit = nullptr;
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    QProgressBar* progress = nullptr;
    QLineEdit* elsewhere = nullptr;
};

TEST_F(MessagePanel, AgreementScreenShowsTheCautionInItsColours) {
    // The agreement screen has no progress bar.
    ShowScreen(*edit, *first, *second, nullptr, std::nullopt, {PlaceOf(*first), PlaceOf(*second)},
               0);
    // Screen 0 covers entries 0 to 10, and none of them has a break inside, so line i shows entry
    // i.
    const auto lines = LinesOf(*edit);
    ASSERT_EQ(lines.size(), 11u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].text.toStdString(), MessageAt(static_cast<int>(i)).text);
        EXPECT_EQ(lines[i].color, (i == 0 || i == 1 || i == 6) ? kRed : kBlack);
        EXPECT_EQ(lines[i].points, 8.0);
    }
    EXPECT_EQ(first->text(), "Yes");
    EXPECT_EQ(second->text(), "No");
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    // With both buttons visible the focus goes to the second, here "No", so a stray key press does
    // not agree to the terms.
    EXPECT_EQ(QApplication::focusWidget(), second);
}

TEST_F(MessagePanel, ConnectScreenShowsTheThreeLinesOfItsInstructions) {
    Show(1);
    const auto lines = LinesOf(*edit);
    // Three entries but five lines: 11 and 12 give one each, and 13 is split at its two breaks.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].color, kRed);
    EXPECT_EQ(lines[1].text, " ");
    EXPECT_EQ(lines[2].text, "Connect the ZQ-5310 and the PC using with the USB cable. ");
    EXPECT_EQ(lines[3].text,
              "While holding down [AUTOTUNE], [XFC] and [DR], push [POWER] to turn power ON. ");
    EXPECT_EQ(lines[4].text, "Then please check the RX indicator is blinking.");
    // All the lines split from entry 13 must carry its colour and size, not just the first.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].color, kBlack) << i;
        EXPECT_EQ(lines[i].points, 8.0) << i;
    }
    EXPECT_EQ(first->text(), "OK");
    EXPECT_EQ(second->text(), "Cancel");
    EXPECT_FALSE(progress->isVisible());
}

TEST_F(MessagePanel, ConnectingScreenShowsNoButtonAndFocusesTheMessage) {
    // Makes both buttons visible, so that the next screen has something to hide.
    Show(1);
    elsewhere->setFocus();
    Show(2);
    const auto lines = LinesOf(*edit);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Connecting to the ZQ-5310.");
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(progress->isVisible());
    // The hidden buttons must not keep the focus: the message takes it.
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The name is the spoken form of the line, in which the hyphen of ZQ-5310 becomes a blank.
    EXPECT_EQ(edit->accessibleName(), "Connecting to the ZQ 5310.");
    // Unless the caller names what takes it.
    Show(1);
    // The last argument names the widget that takes the focus when the screen has no button, in
    // place of the text.
    ShowScreen(*edit, *first, *second, progress, std::nullopt, kLayout, 5, progress);
    EXPECT_EQ(QApplication::focusWidget(), progress);
}

TEST_F(MessagePanel, WritingTimeScreenFillsInTheMinutes) {
    struct Case {
        std::string_view minutes;
        const char* line;
    };
    const Case cases[] = {
        {"1", "Updating the firmware. It will take approx. 1 minute."},
        {"12", "Updating the firmware. It will take approx. 12 minutes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The second round reuses the widgets, so the 12 must go into the catalogue's line again
        // and not into the text already shown.
        Show(4, c.minutes);
        const auto lines = LinesOf(*edit);
        // Entries 17 to 20, one line each; lines[2] is the blank entry 19.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0].text, c.line);
        EXPECT_EQ(lines[1].color, kRed);
        EXPECT_EQ(lines[3].text, "Do you wish to start the firmware update?");
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(first->text(), "Yes");
        EXPECT_EQ(second->text(), "No");
    }
}

TEST_F(MessagePanel, CompletedScreenMovesTheLoneButtonToTheSecondPlace) {
    // Screen 4 shows both buttons and the bar, all of which screen 11 has to undo or move.
    Show(4, "3");
    Show(11);
    const auto lines = LinesOf(*edit);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Firmware updating is completed. ");
    EXPECT_EQ(lines[0].color, kBlack);
    EXPECT_EQ(first->text(), "OK");
    EXPECT_TRUE(first->isVisible());
    // Without a second button the first moves into its place, so a lone OK sits where Cancel would
    // be.
    EXPECT_EQ(first->geometry(), Rect(kLayout.second));
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->text(), "");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), first);
}

TEST_F(MessagePanel, ANewScreenReplacesTheOldOne) {
    // Screen 5 hides both buttons, which also puts the first into the second place. Screen 13 has
    // to bring it back.
    Show(5);
    Show(13);
    const auto lines = LinesOf(*edit);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Cannot find the ZQ-5310.");
    EXPECT_EQ(lines[1].text, "Please check the connection.");
    EXPECT_FALSE(edit->toPlainText().contains("Connecting"));
    EXPECT_EQ(first->text(), "Retry");
    EXPECT_EQ(first->geometry(), Rect(kLayout.first));
    EXPECT_EQ(QApplication::focusWidget(), second);
}

TEST_F(MessagePanel, AnUnknownScreenShowsTheFallback) {
    Show(4, "2");
    // 40 lies beyond the last screen, 27. Screen 4 came before it, so the bar and the four lines
    // must go as well.
    Show(40);
    const auto lines = LinesOf(*edit);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.toStdString(), MessageAt(0).text);
    EXPECT_EQ(lines[0].color, kRed);
    EXPECT_EQ(first->text(), "OK");
    EXPECT_EQ(second->text(), "Cancel");
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), second);
}

// Runs every screen through the same rules, with expected values taken from MessageScreens. The
// widgets are not rebuilt between rounds, so each screen also has to clear up after the one
// before.
TEST_F(MessagePanel, EveryScreenFollowsThePlacementAndFocusRules) {
    for (int screen = 0; screen < kScreenCount; ++screen) {
        SCOPED_TRACE(screen);
        elsewhere->setFocus();
        // Both buttons are disabled beforehand, so the isEnabled check below proves that
        // ShowScreen enables the widget it gives the focus to.
        second->setEnabled(false);
        first->setEnabled(false);
        Show(screen, "5");
        const MessageScreen& s = MessageScreens[static_cast<std::size_t>(screen)];
        EXPECT_EQ(first->isVisible(), s.firstVisible);
        EXPECT_EQ(second->isVisible(), s.secondVisible);
        EXPECT_EQ(progress->isVisible(), s.progressVisible);
        // The first button is placed even when it is hidden: on screen 2, with no button at all,
        // it still goes to the second place.
        EXPECT_EQ(first->geometry(), Rect(s.secondVisible ? kLayout.first : kLayout.second));
        EXPECT_EQ(second->geometry(), Rect(kLayout.second));
        // The order of preference for the focus: second button, first button, then the text.
        QWidget* focused = s.secondVisible  ? static_cast<QWidget*>(second)
                           : s.firstVisible ? static_cast<QWidget*>(first)
                                            : static_cast<QWidget*>(edit);
        EXPECT_EQ(QApplication::focusWidget(), focused);
        EXPECT_TRUE(focused->isEnabled());
        EXPECT_TRUE(focused->isVisible());
        EXPECT_FALSE(
            QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name).isEmpty());
        // What has the focus tells the whole message, the first line included: the text by
        // its name, a button by its description, and the other button nothing.
        const QString whole = SpokenLines(*edit).join('\n');
        // Built with the same "5" that was passed to Show, then put in spoken form like the text
        // it is looked up in. It is searched for with contains because a red line has "Warning: "
        // in front of it.
        const QString firstLine =
            SpokenForm(QString::fromLatin1(SubstituteMinutes(MessageAt(s.firstLine).text, "5")));
        EXPECT_TRUE(whole.contains(firstLine)) << whole.toStdString();
        EXPECT_EQ(edit->accessibleName(), whole);
        if (focused != edit) {
            EXPECT_EQ(focused->accessibleDescription(), whole);
        }
        // When the text has the focus, this is the second button.
        QWidget* other = focused == second ? static_cast<QWidget*>(first) : second;
        EXPECT_TRUE(other->accessibleDescription().isEmpty());
        EXPECT_FALSE(edit->toPlainText().contains("[%WRTIME%]"));
    }
}

// The words a screen reader gets: no blank line, trimmed, without the decoration a synthesiser
// spells out, the lines drawn in red marked as warnings.
TEST_F(MessagePanel, TheMessageIsSpokenWithItsWarnings) {
    Show(0);
    const QStringList caution = SpokenLines(*edit);
    // Eleven entries less the five blank ones, 2, 4, 7, 8 and 10, leave six.
    ASSERT_EQ(caution.size(), 6);
    // The equals signs and the capitals go, and the red colour puts "Warning: " in front.
    EXPECT_EQ(caution[0], "Warning: Caution");
    EXPECT_TRUE(caution[1].startsWith("Warning: Updating the firmware is very risky."));
    EXPECT_TRUE(caution[2].startsWith("You undertake"));
    EXPECT_TRUE(caution[4].startsWith("Warning: Before updating the firmware"));
    EXPECT_EQ(caution[5], "Do you agree to all of the above?");
    EXPECT_EQ(second->accessibleDescription(), caution.join('\n'));
    EXPECT_EQ(edit->accessibleName(), caution.join('\n'));
    // SpokenScreen gives the same lines from the screen number alone, with no widget involved.
    EXPECT_EQ(SpokenScreen(0), caution);

    Show(4, "12");
    EXPECT_EQ(SpokenLines(*edit).at(1),
              "Warning: DO NOT turn the ZQ 5310 power OFF until \"Completed\" message is "
              "displayed.");

    Show(11);
    EXPECT_EQ(first->accessibleDescription(), "Firmware updating is completed.");
    EXPECT_TRUE(second->accessibleDescription().isEmpty());

    // A line below the catalogue's is told once it is retold.
    Show(15);
    AppendNoteLine(*edit, "The port is held by another program.");
    // The name and description were set by ShowScreen, before the note existed. RetellScreen takes
    // only the widgets, so it has to come after the note is in the text.
    RetellScreen(*edit, *first, *second);
    EXPECT_TRUE(second->accessibleDescription().endsWith("The port is held by another program."));
    EXPECT_TRUE(edit->accessibleName().endsWith("The port is held by another program."));
}

// A note put before the message is black and no warning; the red line it pushes down stays red
// and stays the warning, whatever the note.
TEST_F(MessagePanel, ANoteBeforeTheMessageLeavesTheWarningsWhereTheRedIs) {
    // Screens 0 and 1 begin with a red line, where a note put in front could pick up the red.
    // Screen 4 begins with a black line and has its red one second.
    for (int screen : {0, 1, 4}) {
        SCOPED_TRACE(screen);
        Show(screen, "3");
        const QStringList before = SpokenLines(*edit);
        PrependNoteLine(*edit, "built-in images: synthetic test images");
        const auto lines = LinesOf(*edit);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].color, kBlack);
        EXPECT_EQ(lines[1].color,
                  MessageAt(MessageScreens[screen].firstLine).color == kMessageRed ? kRed : kBlack);
        // The old spoken lines with the note in front, bare of "Warning: ". This fails if a
        // warning is lost or moves to a neighbouring line.
        QStringList expected = before;
        expected.prepend("built-in images: synthetic test images");
        EXPECT_EQ(SpokenLines(*edit), expected);
    }
}

// Covers what is dropped and what has to stay. A hyphen becomes a blank in ZQ-5310 and LK-90,
// between letters and digits, but stays in "set-up" and "one-to-one". A heading wholly in capitals
// is lowered to "Caution", while USB, POWER and ON keep theirs inside a sentence. Text of blanks
// alone becomes empty.
TEST(SpokenFormTest, DropsWhatASynthesiserWouldSpellOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"                 === CAUTION ===", "Caution"},
        {"*** Important note ***", "Important note"},
        {"push [POWER] to turn power ON.", "push POWER to turn power ON."},
        {"While holding down [AUTOTUNE], [XFC] and [DR],",
         "While holding down AUTOTUNE, XFC and DR,"},
        {"Two or more ZQ-5310s are connected.", "Two or more ZQ 5310s are connected."},
        {"the optional LK-90, to the [REMOTE] jack", "the optional LK 90, to the REMOTE jack"},
        {" - USB cable connections.", "USB cable connections."},
        {"It will take approx. 12 minutes.", "It will take approx. 12 minutes."},
        {"set-up, one-to-one, 9600,N,8,1", "set-up, one-to-one, 9600,N,8,1"},
        {"   ", ""},
    };
    for (const auto& [drawn, spoken] : cases) {
        SCOPED_TRACE(drawn);
        EXPECT_EQ(SpokenForm(QString::fromLatin1(drawn)).toStdString(), spoken);
    }
}

// The text control is disabled: its lines must still be drawn in red and black, not greyed.
TEST_F(MessagePanel, TheDisabledControlDrawsRedAndBlack) {
    // Adds up the pixels for which the predicate is true; each bool counts as 0 or 1.
    auto countPixels = [](const QImage& image, auto predicate) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) count += predicate(image.pixelColor(x, y));
        }
        return count;
    };
    // The limits leave some room around the pure colours, since smoothed letter edges blend with
    // the background. Grey text would fail isBlack, which wants all three channels below 50.
    auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 70 && c.blue() < 70; };
    auto isBlack = [](const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) < 50; };

    Show(11);  // one black line
    // Screen 11 gives the focus to its button, so the text stays disabled, which is the state this
    // test is about.
    ASSERT_FALSE(edit->isEnabled());
    QImage black = edit->grab().toImage();
    // The threshold is low because the number of pixels depends on the font; it only has to show
    // that text was drawn in that colour.
    EXPECT_GT(countPixels(black, isBlack), 20);
    EXPECT_EQ(countPixels(black, isRed), 0);

    Show(17);  // one black line, then the caution screen's red and black
    Show(0);
    // Show replaces the text, so this picture holds screen 0 alone, with entries 0, 1 and 6 in red
    // and the rest in black.
    QImage mixed = edit->grab().toImage();
    EXPECT_GT(countPixels(mixed, isRed), 20);
    EXPECT_GT(countPixels(mixed, isBlack), 20);
}

}  // namespace
