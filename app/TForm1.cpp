#include "app/TForm1.h"

#include <QApplication>
#include <QClipboard>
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
#include "flow/TerminationText.h"
#include "flow/clsEnviron.h"
#include "flow/thrProg.h"
#include "platform/OpenDiagnosis.h"
#include "platform/SetupDoctor.h"
#include "text/BuiltInOverlay.h"
#include "text/MessagePanel.h"
#include "text/SleepGuardText.h"
#include "text/SpokenText.h"
#include "text/clsGTex.h"

namespace {

constexpr int kProgressMax = 255;
constexpr int kButtonFontPixels = 12;
constexpr startup::FormSize kFallbackSize{440, 200};
constexpr int64_t kSkippedTickRetryUs = 1000;
// The sequence gives the radio this long to restart after areas 1 and 4.
constexpr uint32_t kRadioRestartMs = 10000;
// The search's attempts, and a moment for the connection once one finds it.
constexpr uint32_t kConnectWaitMs = (flow::kSearchAttempts - 1) * flow::kSearchRetryMs + 1000;
constexpr const char* kLogPathSpoken = "The session log is saved in your state folder.";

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
      beep(parts.beep ? std::move(parts.beep) : [] { QApplication::beep(); }),
      examine(parts.examine ? std::move(parts.examine) : ExamineThisComputer),
      clock(parts.clock != nullptr ? *parts.clock : SystemTickClock()),
      screenFlow(*seq, std::move(parts.portSearch),
                 parts.searchRunner ? std::move(parts.searchRunner) : RunOn(searchQueue), env,
                 clock, *this) {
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
    // Said as words, whatever the title shows while writing.
    setAccessibleName(SpokenTitle(windowTitle()));
    QCoreApplication::setApplicationName(windowTitle());

    BuildWidgets();
    if (parts.runDriver) driver = std::make_unique<thrProg>(*this, [this] { return DriverTick(); });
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

    // The bar and the status line form the status area, laid over the whole
    // panel so that its parts keep the panel's coordinates.
    statusArea = new QWidget(Panel_Main);
    statusArea->setObjectName("StatusArea");
    statusArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    MarkAsStatusArea(*statusArea);
    statusArea->setGeometry(0, 0, layout.panelMain.width, layout.panelMain.height);

    ProgressBar1 = new QProgressBar(statusArea);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, kProgressMax);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(ProgressNameFor(currentScreen, {}));
    // The status line speaks for it: a focused bar would be read at each of
    // its 255 steps.
    ProgressBar1->setFocusPolicy(Qt::NoFocus);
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

    // The first fifth of the buttons' row, which no screen's answer takes.
    Button_Copy = new QPushButton(QStringLiteral("Copy"), Panel_Main);
    Button_Copy->setObjectName("Button_Copy");
    Button_Copy->setFont(buttonFont);
    Button_Copy->setAutoDefault(true);
    Button_Copy->setAccessibleName(QStringLiteral("Copy the session log's path"));
    Button_Copy->setGeometry(layout.progressBar.left, b.top, b.width, b.height);
    Button_Copy->hide();

    BuildStatusLine();
    // From the safe button a Tab reaches the other answer first, then the
    // log's copy, the status and the message, which repeats the screen, last.
    setTabOrder(Button_Exit, Button_Start);
    setTabOrder(Button_Start, Button_Copy);
    setTabOrder(Button_Copy, statusText[0]);
    setTabOrder(statusText[0], statusText[1]);
    setTabOrder(statusText[1], reMessage);

    connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
    connect(Button_Exit, &QPushButton::clicked, this, [this] { Button_ExitClick(); });
    connect(Button_Copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(QString::fromStdString(logPath)); });
}

// In the buttons' row, which the writing screens leave empty.
void TForm1::BuildStatusLine() {
    const LayoutRect& bar = layout.progressBar;
    const ButtonPlace& row = layout.buttons.second;
    for (int i = 0; i < 2; ++i) {
        statusText[i] = new QLabel(statusArea);
        statusText[i]->setObjectName(i == 0 ? "StatusText" : "StatusTextTurn");
        statusText[i]->setGeometry(bar.left, row.top, bar.width, row.height);
        // Reachable with Tab: where the writing stands, the time left with it.
        statusText[i]->setFocusPolicy(Qt::StrongFocus);
        statusText[i]->hide();
    }
}

void TForm1::ShowStatus(const std::string& shown) {
    const QString text = QString::fromStdString(shown);
    QLabel* line = StatusShown();
    // Unchanged words are not set again: each setting is an event for a reader.
    if (line->text() != text) line->setText(text);
    line->show();
}

// The other label of the status line takes the words and is shown; the one
// shown until now stays until the focus has left it (SettleStatusLine).
QLabel* TForm1::TurnStatusLine(const QString& name, const QString& shown) {
    statusTurn = 1 - statusTurn;
    QLabel* now = StatusShown();
    now->setText(shown);
    now->setAccessibleName(name);
    now->show();
    return now;
}

void TForm1::SettleStatusLine() {
    statusText[1 - statusTurn]->hide();
}

bool TForm1::OnStatusLine() const {
    const QWidget* focused = focusWidget();
    return focused == statusText[0] || focused == statusText[1];
}

// Words are told by a move of the focus to the line's other label. Away from
// the line (the user reads the message), only what must be heard wherever the
// user is takes the focus (takeFocus); other words are kept, silently, for
// whoever comes to the line.
void TForm1::Say(const std::string& words, bool takeFocus) {
    const QString name = SpokenForm(QString::fromStdString(words));
    if (!takeFocus && !OnStatusLine()) {
        if (StatusShown()->accessibleName() != name) StatusShown()->setAccessibleName(name);
        return;
    }
    TurnStatusLine(name, StatusShown()->text())->setFocus(Qt::OtherFocusReason);
    SettleStatusLine();
}

// A new phase of the writing (a wait, or an area written) is shown in the
// status line and told by it. The bar stops at no frozen 100 % while the
// radio is away.
void TForm1::AnnouncePhase() {
    const WritingPhase phase = phases.Phase();
    ShowStatus(WritingPhaseText(phase, phases.Area()));
    const uint32_t now = clock.Now();
    if (phase == WritingPhase::kRestarting) {
        Say(spoken.WaitBegins(phase, phases.Area(), now, kRadioRestartMs), true);
    } else if (phase == WritingPhase::kConnecting) {
        Say(spoken.WaitBegins(phase, phases.Area(), now, kConnectWaitMs), true);
    } else if (phase == WritingPhase::kAreaWritten) {
        Say(spoken.AreaEnds(phases.Area()), true);
    }
    const bool away = phase == WritingPhase::kRestarting || phase == WritingPhase::kConnecting;
    ProgressBar1->setRange(0, away ? 0 : kProgressMax);
}

void TForm1::FollowWritingPhase() {
    if (phases.Update(seq->State())) {
        AnnouncePhase();
        return;
    }
    const uint32_t now = clock.Now();
    const int progress = ProgressBar1->value();
    std::string left;
    if (phases.Phase() == WritingPhase::kWriting) {
        const std::string shown = timeLeft.Text(now, progress);
        ShowStatus(shown);
        // The sighted line's time left, after its percentage.
        if (const size_t comma = shown.find(", "); comma != std::string::npos) {
            left = shown.substr(comma + 2);
        }
    }
    // A listener who comes back to the line (a Tab) has just heard it.
    const bool onLine = OnStatusLine();
    if (onLine && !wasOnStatusLine) spoken.Heard(now, progress);
    wasOnStatusLine = onLine;
    const std::string words = spoken.Follow(now, progress, left);
    if (phases.Phase() == WritingPhase::kWriting && !onLine) {
        // Fresh, time left and all, for a Tab to it; said by nobody until then.
        Say(SpokenStatus::Standing(progress, left), false);
    } else if (!words.empty()) {
        Say(words, phases.Phase() != WritingPhase::kWriting);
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
    const QString areaWords = ProgressNameFor(screen, SpokenScreen(screen));
    ProgressBar1->setAccessibleName(areaWords.section(QStringLiteral(". "), 0, 0));
    // An area's start and the connecting screens' wait are told by the status
    // line: by its name when it has the focus already, else by taking it.
    spoken.Stop();
    QWidget* quietFocus = nullptr;
    if (writing) {
        timeLeft.Start(clock.Now());
        spoken.AreaBegins(clock.Now());
        quietFocus =
            TurnStatusLine(areaWords, QString::fromStdString(timeLeft.Text(clock.Now(), 0)));
    } else if (ConnectingScreen(screen)) {
        const std::string words =
            spoken.WaitBegins(WritingPhase::kConnecting, 0, clock.Now(), kConnectWaitMs);
        quietFocus =
            TurnStatusLine(SpokenForm(QString::fromStdString(words)),
                           QString::fromStdString(WritingPhaseText(WritingPhase::kConnecting, 0)));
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
    if (quietFocus != nullptr) {
        SettleStatusLine();
    } else {
        for (QLabel* label : statusText) label->hide();
    }
    bool noted = false;
    const auto note = [&](const std::string& reason) {
        if (reason.empty()) return;
        AppendNoteLine(*reMessage, reason);
        noted = true;
    };
    note(RecordFailureText(seq->RecordFailure()));
    if (screen == flow::kScreenCannotUpdate) note(screenFlow.RefusalReason());
    note(screenFlow.LeftOutNote(screen));
    ShowLogPath(screen);
    noted = noted || Button_Copy->isVisibleTo(this);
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

// The path is shown and can be copied; a listener hears where it is in a few
// words, not the path spelt out sign by sign.
void TForm1::ShowLogPath(int screen) {
    const std::string note = screenFlow.LogNote(screen);
    Button_Copy->setVisible(!note.empty());
    if (note.empty()) return;
    AppendNoteLine(*reMessage, note, kLogPathSpoken);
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
    statusArea->setGeometry(0, 0, layout.panelMain.width, layout.panelMain.height);
    for (QLabel* label : statusText) {
        label->setGeometry(layout.progressBar.left, b.top, layout.progressBar.width, b.height);
    }
    Button_Copy->setGeometry(layout.progressBar.left, b.top, b.width, b.height);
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
            std::cerr << CannotHoldSleepText(*failure) << '\n' << std::flush;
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
    WakePlan plan = screenFlow.NextWake();
    // A wait's reminder is due while the flow itself may sleep through it.
    const int64_t due = spoken.DueInMs(clock.Now());
    if (due >= 0) plan.NoLaterThan(clock.RealUs(static_cast<uint32_t>(due)));
    return plan;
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
