#include "app/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <algorithm>
#include <iostream>

#include "app/StartUp.h"
#include "app/WindowAccessibility.h"
#include "app/WindowLook.h"
#include "flow/PortFailureText.h"
#include "flow/RecordFailureText.h"
#include "flow/ResultTable.h"
#include "flow/SleepFailureText.h"
#include "flow/TerminationText.h"
#include "flow/clsEnviron.h"
#include "flow/thrProg.h"
#include "platform/OpenDiagnosis.h"
#include "platform/SetupDoctor.h"
#include "text/BuiltInOverlay.h"
#include "text/MessagePanel.h"
#include "text/SpokenText.h"
#include "text/clsGTex.h"

namespace {

constexpr int kProgressMax = 255;
constexpr int kButtonFontPixels = 12;
constexpr startup::FormSize kFallbackSize{440, 200};
constexpr int64_t kSkippedTickRetryUs = 1000;

// The folders do not keep a radio from being found or opened.
std::vector<platform::DoctorFinding> ExamineThisComputer() {
    platform::DoctorScope scope = platform::DoctorScope::ForThisProcess();
    scope.checkFolders = false;
    return platform::ExamineComputer(scope);
}

}  // namespace

TForm1::TForm1(clsEnviron& env, clsGTex& texts, Parts parts, QWidget* parent)
    : QWidget(parent),
      environment(env),
      seq(std::move(parts.seq)),
      portSearch(std::move(parts.portSearch)),
      beep(parts.beep ? std::move(parts.beep) : [] { QApplication::beep(); }),
      examine(parts.examine ? std::move(parts.examine) : ExamineThisComputer),
      clock(parts.clock != nullptr ? *parts.clock : SystemTickClock()),
      screenFlow(*seq, *portSearch, env, clock, *this) {
    // Single border with a caption and no border icons at all.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    MarkAsDialog(*this);
    setFont(WindowFont());
    setAutoFillBackground(true);
    setPalette(ButtonFacePalette());
    currentScreen = 0;

    const startup::FormSize size = startup::ReadFormSize(texts).value_or(kFallbackSize);
    layout = ComputeMainLayout(size.width, size.height);
    baseLayout = layout;
    setFixedSize(layout.clientWidth, layout.clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const WindowPos pos = MainWindowPos(area.width(), area.height(), size.width, size.height);
        move(area.left() + pos.left, area.top() + pos.top);
    }

    appTitle = texts.GetText(kOverlayAppTitleKey, 0);
    setWindowTitle(QString::fromLatin1(appTitle.c_str()));
    QCoreApplication::setApplicationName(windowTitle());

    BuildWidgets();
    // Tests that tick the window themselves get each search's answer in that tick.
    if (parts.runDriver) {
        screenFlow.SearchInBackground();
        driver = std::make_unique<thrProg>(*this, [this] { return DriverTick(); });
    }
}

TForm1::~TForm1() {
    // First of all: no tick may reach the window once its members start to go.
    if (driver) driver->StopAndJoin();
    closing = true;
}

void TForm1::BuildWidgets() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    HideFromAssistiveTech(*Panel1);
    Panel1->setGeometry(layout.panel1.left, layout.panel1.top, layout.panel1.width,
                        layout.panel1.height);

    Panel_Main = new QFrame(this);
    Panel_Main->setObjectName("Panel_Main");
    Panel_Main->setFrameShape(QFrame::NoFrame);
    Panel_Main->setGeometry(layout.panelMain.left, layout.panelMain.top, layout.panelMain.width,
                            layout.panelMain.height);

    reMessage = new QTextEdit(Panel_Main);
    reMessage->setObjectName("reMessage");
    MakeReadable(*reMessage);
    reMessage->setFrameShape(QFrame::NoFrame);
    reMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reMessage->setPalette(ButtonFacePalette());
    reMessage->viewport()->setAutoFillBackground(false);
    reMessage->document()->setDocumentMargin(0);
    reMessage->setGeometry(layout.message.left, layout.message.top, layout.message.width,
                           layout.message.height);

    ProgressBar1 = new QProgressBar(Panel_Main);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, kProgressMax);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(ProgressNameFor(currentScreen, {}));
    // Reachable with Tab while writing, where the area and its percentage
    // are asked of it.
    ProgressBar1->setFocusPolicy(Qt::TabFocus);
    ProgressBar1->setGeometry(layout.progressBar.left, layout.progressBar.top,
                              layout.progressBar.width, layout.progressBar.height);
    ProgressBar1->hide();

    QFont buttonFont(QStringLiteral("Arial"));
    buttonFont.setPixelSize(kButtonFontPixels);
    Button_Start = new QPushButton(Panel_Main);
    Button_Start->setObjectName("Button_Start");
    Button_Start->setFont(buttonFont);
    Button_Start->setAutoDefault(true);
    Button_Start->setDefault(true);
    Button_Exit = new QPushButton(Panel_Main);
    Button_Exit->setObjectName("Button_Exit");
    Button_Exit->setFont(buttonFont);
    Button_Exit->setAutoDefault(true);
    const ButtonPlace& a = layout.buttons.first;
    const ButtonPlace& b = layout.buttons.second;
    Button_Start->setGeometry(a.left, a.top, a.width, a.height);
    Button_Exit->setGeometry(b.left, b.top, b.width, b.height);

    BuildStatusLine();
    // From the safe button a Tab reaches the other answer first, and the
    // message, which repeats the screen, last.
    setTabOrder(Button_Exit, Button_Start);
    setTabOrder(Button_Start, ProgressBar1);
    setTabOrder(ProgressBar1, reMessage);

    connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
    connect(Button_Exit, &QPushButton::clicked, this, [this] { Button_ExitClick(); });
}

// In the buttons' row, which the writing screens leave empty.
void TForm1::BuildStatusLine() {
    const LayoutRect& bar = layout.progressBar;
    const ButtonPlace& row = layout.buttons.second;
    for (int i = 0; i < 2; ++i) {
        statusText[i] = new QLabel(Panel_Main);
        statusText[i]->setObjectName(i == 0 ? "StatusText" : "StatusTextTurn");
        statusText[i]->setGeometry(bar.left, row.top, bar.width, row.height);
        statusText[i]->setFocusPolicy(Qt::ClickFocus);
        statusText[i]->hide();
    }
}

// The other label of the status line takes the words and is shown; the one
// shown until now stays until the focus has left it (SettleStatusLine).
QLabel* TForm1::TurnStatusLine(const QString& text) {
    statusTurn = 1 - statusTurn;
    QLabel* now = StatusShown();
    now->setText(text);
    now->setAccessibleName(SpokenForm(text));
    now->show();
    return now;
}

void TForm1::SettleStatusLine(bool keep) {
    for (QLabel* label : statusText) {
        if (!keep || label != StatusShown()) label->hide();
    }
}

// A new phase of the writing (a wait, or an area written) is shown in the
// status line's other label, and the focus moves there: said once, when it
// comes. The bar stops at no frozen 100 % while the radio is away.
void TForm1::AnnouncePhase() {
    QLabel* now =
        TurnStatusLine(QString::fromStdString(WritingPhaseText(phases.Phase(), phases.Area())));
    now->setFocus(Qt::OtherFocusReason);
    SettleStatusLine(true);
    const bool away =
        phases.Phase() == WritingPhase::kRestarting || phases.Phase() == WritingPhase::kConnecting;
    ProgressBar1->setRange(0, away ? 0 : kProgressMax);
}

void TForm1::FollowWritingPhase() {
    if (phases.Update(seq->State())) {
        AnnouncePhase();
        return;
    }
    if (phases.Phase() != WritingPhase::kWriting) return;
    const QString text = QString::fromStdString(timeLeft.Text(clock.Now(), ProgressBar1->value()));
    // Unchanged words are not set again: each setting is an event for a reader.
    if (StatusShown()->text() != text) {
        StatusShown()->setText(text);
        StatusShown()->setAccessibleName(text);
    }
}

bool TForm1::InWritingScreen() const {
    return flow::InWritingScreen(currentScreen);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TForm1::FormShow() {
    // Without a window manager nothing else gives the new window the keyboard.
    activateWindow();
    ShowScreenNumber(flow::kScreenConnect, false);
    // Until the first tick the button would look ready and ignore a click.
    Button_Start->setEnabled(screenFlow.FirstButtonWorks());
}

void TForm1::ShowScreenNumber(int screen, bool withMinutes) {
    currentScreen = screen;
    phases.ScreenShown(screen);
    const bool writing = InWritingScreen();
    std::string minutes;
    if (withMinutes) minutes = flow::MinutesText(seq->TotalWriteSeconds());
    ProgressBar1->setRange(0, kProgressMax);
    ProgressBar1->setAccessibleName(ProgressNameFor(screen, SpokenScreen(screen)));
    // An area's start is told by the bar named for it taking the focus, with
    // the message; the bar then answers where the writing stands. The
    // connecting screens' wait is told by the status line taking it.
    QWidget* quietFocus = nullptr;
    if (writing) {
        timeLeft.Start(clock.Now());
        quietFocus = ProgressBar1;
    } else if (ConnectingScreen(screen)) {
        quietFocus =
            TurnStatusLine(QString::fromStdString(WritingPhaseText(WritingPhase::kConnecting, 0)));
    }
    ShowScreen(*reMessage, *Button_Start, *Button_Exit, ProgressBar1,
               withMinutes ? std::optional<std::string_view>(minutes) : std::nullopt,
               baseLayout.buttons, screen, quietFocus);
    portReason.Drop();
    if (IsRecordFailureScreen(screen, seq->RecordFailure())) {
        // Neither the connection advice nor Retry can help a record that cannot be saved.
        const MessageScreen shown = RecordFailureScreen(screen);
        RenderLines(*reMessage, shown.firstLine, shown.lastLine, std::nullopt);
        Button_Start->hide();
    }
    // After the focus has moved: a status label may have had it.
    // The percentage goes to the label that did not tell the wait: a reader
    // still on that one would read each new percentage as its new name.
    if (writing) TurnStatusLine(QString::fromStdString(timeLeft.Text(clock.Now(), 0)));
    SettleStatusLine(quietFocus != nullptr);
    bool noted = false;
    const auto note = [&](const std::string& reason) {
        if (reason.empty()) return;
        AppendNoteLine(*reMessage, reason);
        noted = true;
    };
    note(RecordFailureText(seq->RecordFailure()));
    if (screen == flow::kScreenCannotUpdate) note(screenFlow.RefusalReason());
    note(screenFlow.LeftOutNote(screen));
    note(screenFlow.LogNote(screen));
    if (screenFlow.TraceAdvised(screen))
        note(
            "For a report, start the updater again from a terminal as zq5310-update --trace: "
            "its session log then holds every byte to and from the radio, so that the run "
            "can be played again.");
    // A reason added after the screen was told is told again with it.
    if (noted) RetellScreen(*reMessage, *Button_Start, *Button_Exit);
    FitWindowToMessage();
    if (screen == flow::kScreenNoRadio || screen == flow::kScreenPortAccess) AskPortReason(screen);
}

// The look at the computer and at the port's holder walks /proc: it runs off
// this thread, and its reason joins the screen when it arrives, unless another
// screen came first.
void TForm1::AskPortReason(int screen) {
    const platform::OpenFailure failure = seq->LastOpenFailure();
    portReason.Ask(
        [screen, failure, examine = examine] {
            return PortScreenReason(screen, platform::NameHolder(failure), examine());
        },
        [this](const std::string& reason) {
            if (reason.empty() || closing) return;
            AppendNoteLine(*reMessage, reason);
            RetellScreen(*reMessage, *Button_Start, *Button_Exit);
            FitWindowToMessage();
        });
}

// A message longer than the window has room for (a larger font, a reason line)
// makes the window taller, as far as the screen allows; what is still too long
// then scrolls, and nothing stands behind the bar or the buttons.
void TForm1::FitWindowToMessage() {
    const int overflow =
        MessageOverflow(*reMessage, baseLayout.message.height, CoveredFrom(baseLayout));
    const int room = RoomBelow(*this) + layout.clientHeight - baseLayout.clientHeight;
    ApplyLayout(GrowMainLayout(baseLayout, std::clamp(overflow, 0, std::max(room, 0))));
    FitMessageAbove(*reMessage, layout.message.height, CoveredFrom(layout));
}

void TForm1::ApplyLayout(const MainLayout& next) {
    layout = next;
    setFixedSize(layout.clientWidth, layout.clientHeight);
    const auto place = [](QWidget* w, const LayoutRect& r) {
        w->setGeometry(r.left, r.top, r.width, r.height);
    };
    place(Panel1, layout.panel1);
    place(Panel_Main, layout.panelMain);
    place(reMessage, layout.message);
    place(ProgressBar1, layout.progressBar);
    const ButtonPlace& a =
        Button_Exit->isVisibleTo(this) ? layout.buttons.first : layout.buttons.second;
    const ButtonPlace& b = layout.buttons.second;
    Button_Start->setGeometry(a.left, a.top, a.width, a.height);
    Button_Exit->setGeometry(b.left, b.top, b.width, b.height);
    for (QLabel* label : statusText) {
        label->setGeometry(layout.progressBar.left, b.top, layout.progressBar.width, b.height);
    }
}

// Where the bar or the buttons start to lie over the message area.
int TForm1::CoveredFrom(const MainLayout& places) const {
    if (ProgressBar1->isVisibleTo(this)) return places.progressBar.top;
    if (Button_Start->isVisibleTo(this) || Button_Exit->isVisibleTo(this)) {
        return places.buttons.second.top;
    }
    return places.message.top + places.message.height;
}

void TForm1::Timer1Timer() {
    // A tick that starts a modal loop (a fatal box) must not be re-entered by
    // the ticks that loop serves.
    if (inTick || closing || terminated) return;
    inTick = true;
    PollPortSearch();
    DispatchStepResult();
    // Checked after every step, so that the step after an area's last is
    // never taken: it would open the next area.
    if (stopAfterArea && !screenFlow.AreaBeingWritten()) {
        inTick = false;
        EndOnTermination(flow::kTerminatedAtAreaEndText);
        return;
    }
    ProgressBar1->setValue(seq->Progress());
    // The window has no line for it: the terminal it was started from hears it.
    if (sleepGuard != nullptr)
        if (const auto failure = sleepGuard->TakeFailure())
            std::cerr << SleepFailureText(*failure) << '\n' << std::flush;
    FollowWritingPhase();
    UpdateTitles();
    Button_Start->setEnabled(screenFlow.FirstButtonWorks());
    inTick = false;
}

// The driver sleeps until the flow's next wake-up; a tick that could not run
// is tried again soon.
WakePlan TForm1::DriverTick() {
    if (terminated) return WakePlan{};
    if (inTick || closing) return WakePlan::After(kSkippedTickRetryUs);
    Timer1Timer();
    return screenFlow.NextWake();
}

void TForm1::WakeDriver() {
    if (driver) driver->Wake();
}

void TForm1::Terminate() {
    if (terminated) return;
    if (!screenFlow.AreaBeingWritten()) {
        EndOnTermination(flow::kTerminatedText);
        return;
    }
    if (stopAfterArea) return;
    stopAfterArea = true;
    AppendNoteLine(*reMessage, flow::kStopsAtAreaEndText);
    RetellScreen(*reMessage, *Button_Start, *Button_Exit);
    FitWindowToMessage();
}

// The buttons' answers no longer apply: the owner ends the program.
void TForm1::EndOnTermination(const char* words) {
    terminated = true;
    AppendNoteLine(*reMessage, words);
    Button_Start->setEnabled(false);
    Button_Exit->setEnabled(false);
    emit Terminated(QString::fromLatin1(words));
}

void TForm1::UpdateTitles() {
    const QString title = QString::fromLatin1(
        flow::TitleText(screenFlow.AreaBeingWritten(), ProgressBar1->value(), appTitle).c_str());
    // Unchanged titles are not set again: no redraw, no taskbar update.
    if (windowTitle() != title) setWindowTitle(title);
    if (QCoreApplication::applicationName() != title) QCoreApplication::setApplicationName(title);
}

void TForm1::PollPortSearch() {
    screenFlow.PollPortSearch();
}

void TForm1::DispatchStepResult() {
    screenFlow.DispatchStepResult();
}

void TForm1::Beep() {
    beep();
}

// A button may start a search or a run: the driver must not sleep on.
void TForm1::Button_StartClick() {
    if (!screenFlow.FirstButtonWorks()) return;
    ConfirmScreen();
    WakeDriver();
}

void TForm1::ConfirmScreen() {
    screenFlow.ConfirmScreen(currentScreen);
}

void TForm1::CloseOnConfirm() {
    close();
}

void TForm1::Button_ExitClick() {
    if (flow::ExitSendsFarewell(currentScreen)) seq->SendExitByte();
    close();
    WakeDriver();
}

bool TForm1::FormCloseQuery() {
    return !InWritingScreen();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    if (openingForm != nullptr) openingForm->close();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter presses the default button when no button has the focus to take it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && Button_Start->isVisible() && Button_Start->isEnabled()) {
        Button_Start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
