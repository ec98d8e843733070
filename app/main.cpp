// zq5310-update: the updater's entry point.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/DisplayCheck.h"
#include "app/FatalBox.h"
#include "app/InstanceCall.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "app/WindowCommandLine.h"
#include "firmware/BuiltInImages.h"
#include "flow/CaughtSignals.h"
#include "flow/FlowDoors.h"
#include "flow/LockFailureText.h"
#include "flow/RecordWords.h"
#include "flow/ShareableArguments.h"
#include "flow/SleepInhibitor.h"
#include "flow/TestImageGate.h"
#include "flow/clsEnviron.h"
#include "flow/clsSessionLog.h"
#include "link/cmcUsbComSrch.h"
#include "sequence/CommSeqLink.h"
#include "sequence/clsMainSeq.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

// The two objects that live for the whole process, built before main runs: the
// lock is taken before anything else happens.
clsEnviron Environ(clsEnviron::kLockName);
clsGTex GTex;

namespace {

constexpr const char* kProgramName = "zq5310-update";
// Ties the windows to the desktop entry (and on Wayland names the application).
constexpr const char* kDesktopFileName = "org.zq5310.Updater";
constexpr const char* kIconName = "zq5310-update";
// How long a second start waits for the running updater to take its call.
constexpr int kCallTimeoutMs = 2000;
constexpr int kExitCannotLock = 1;
constexpr int kExitUsage = 2;
// As the terminal program ends when SIGTERM or SIGHUP stopped it.
constexpr int kExitTerminated = 130;

TForm1::Parts RealParts(CommSeqLink& link) {
    TForm1::Parts parts;
    auto seq = std::make_unique<SequenceBehindDoor<clsMainSeq>>(SystemTickClock(), &link);
    seq->Get().KeepUnfinishedRecord("", [](const RecordWarning& warning) {
        std::cerr << "zq5310-update: " << RecordWarningWords(warning) << "\n";
    });
    seq->Get().PrepareImagesInBackground();
    parts.seq = std::move(seq);
    parts.portSearch = std::make_unique<SearchBehindDoor<cmcUsbComSrch>>();
    return parts;
}

void BringToFront(QWidget& window) {
    window.showNormal();
    window.raise();
    window.activateWindow();
}

// The program and version the session log begins with, and what its images are.
std::string ProgramLine() {
    std::string line = std::string(kProgramName) + " " + ZQ_VERSION;
    if (BuiltInImagesAreSynthetic()) line += std::string(" (") + kSyntheticImagesNote + ")";
    return line;
}

// The toolkit ends the process when the display it was given cannot be
// opened; this says so in a sentence and leaves with the usage status instead.
void DisplayFailure(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The toolkit's own words on why, printed as it would.
    if (type != QtFatalMsg) {
        std::cerr << message.toLocal8Bit().constData() << '\n';
        return;
    }
    std::cerr << kProgramName << ": "
              << startup::DisplayFailedText(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))
              << '\n';
    _exit(kExitUsage);
}

// The icon as installed, from the icon theme; the one beside the program's
// own prefix when no theme has it.
QIcon WindowIcon() {
    const QString installed = QCoreApplication::applicationDirPath() +
                              "/../share/icons/hicolor/48x48/apps/" + kIconName + ".png";
    return QIcon::fromTheme(kIconName, QIcon(installed));
}

// Starts the toolkit, which reads its own options from the command line.
std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(DisplayFailure);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QApplication::setWindowIcon(WindowIcon());
    return app;
}

// What the command line asks for that needs no window: help, version, or a
// refusal. -1 when the program goes on.
int AnswerWithoutWindow(const startup::WindowCommand& command) {
    switch (command.kind) {
        case startup::WindowCommand::Kind::kHelp:
            std::cout << startup::WindowHelpText(kProgramName);
            return 0;
        case startup::WindowCommand::Kind::kVersion:
            std::cout << startup::WindowVersionText(kProgramName, ZQ_VERSION,
                                                    BuiltInImagesAreSynthetic());
            return 0;
        case startup::WindowCommand::Kind::kRefused:
            std::cerr << kProgramName << ": " << command.error << '\n'
                      << startup::WindowUsageLine(kProgramName) << "Try '" << kProgramName
                      << " --help'.\n";
            return kExitUsage;
        case startup::WindowCommand::Kind::kRun:
            break;
    }
    const std::string noDisplay =
        startup::NoDisplayReason(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                 std::getenv("WAYLAND_DISPLAY"), command.platformGiven);
    if (noDisplay.empty()) return -1;
    std::cerr << kProgramName << ": " << noDisplay << '\n';
    return kExitUsage;
}

int RunWindows(QApplication& app, const startup::WindowCommand& command) {
    // First, so that a logout from here on stops the run between areas.
    QPointer<TForm1> mainWindow;
    const CaughtSignals terminations({SIGTERM, SIGHUP}, [&mainWindow](int) {
        if (mainWindow != nullptr) mainWindow->Terminate();
    });
    if (!terminations.Installed())
        std::cerr << kProgramName << ": SIGTERM would stop an update in the middle of an area\n";
    // The log and the link outlive the window, whose sequence borrows the link.
    std::vector<std::string> arguments;
    for (const QString& argument : app.arguments().mid(1))
        arguments.push_back(argument.toStdString());
    clsSessionLog::Options logOptions{"", ProgramLine(), command.trace};
    logOptions.arguments = ShareableArguments(arguments);
    clsSessionLog log(logOptions);
    if (!log.Open()) std::cerr << "zq5310-update: no session log: " << log.Problem() << '\n';
    CommSeqLink link;
    link.SetObserver(&log);
    SleepInhibitor noSleep;
    const TestImageGate gate(BuiltInImagesAreSynthetic(), command.allowTestImages);
    // Stack order: the main window goes first, so its driver is joined while
    // the agreement screen still exists.
    TFormOpening FormOpening;
    TForm1 Form1(Environ, GTex, RealParts(link));
    Form1.SetSleepGuard(&noSleep);
    Form1.SetWatcher(&log);
    Form1.SetTestImageGate(&gate);
    Form1.SetSessionLogPath(log.Path());
    Form1.SetTraced(command.trace);
    if (gate.Synthetic()) FormOpening.SetImagesNote(kSyntheticImagesNote);
    FormOpening.SetMainForm(&Form1);
    Form1.SetOpeningForm(&FormOpening);
    InstanceCallServer calls(Environ.CallNames());
    if (!calls.Listening())
        std::cerr << kProgramName
                  << ": a second start cannot bring this window to the front: " << calls.Problem()
                  << '\n';
    QObject::connect(&calls, &InstanceCallServer::Called, &app, [&] {
        BringToFront(Form1.isVisible() ? static_cast<QWidget&>(Form1) : FormOpening);
    });
    QObject::connect(&FormOpening, &TFormOpening::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    mainWindow = &Form1;
    std::string terminated;
    QObject::connect(&Form1, &TForm1::Terminated, &app, [&](const QString& words) {
        terminated = words.toStdString();
        std::cerr << kProgramName << ": " << terminated << '\n';
        QCoreApplication::exit(kExitTerminated);
    });
    FormOpening.show();
    const int code = QApplication::exec();
    log.End(terminated.empty() ? "window closed" : terminated);
    return code;
}

// Another updater runs: its window comes to the front, or, when it has none
// (the terminal front end), the user is told which it is. A lock that cannot
// be made is a failure the user must see.
int SecondStart(int argc, char** argv) {
    const platform::LockFailure& failure = Environ.LockFailure();
    const bool held = failure.kind == platform::LockFailureKind::kHeldByOther;
    if (held && CallRunningUpdater(Environ.CallNames(), kCallTimeoutMs)) return 0;
    const std::string text = LockFailureText(failure);
    std::cerr << startup::ProgramFileName() << ": " << text << '\n';
    const std::unique_ptr<QApplication> app = StartToolkit(argc, argv);
    const QString caption = QString::fromStdString(startup::ProgramFileName());
    if (held) {
        QMessageBox::information(nullptr, caption, QString::fromStdString(text));
        return 0;
    }
    QMessageBox::critical(nullptr, caption, QString::fromStdString(text));
    return kExitCannotLock;
}

}  // namespace

int main(int argc, char** argv) {
    // A file size limit (`ulimit -f`) then fails the write that passes it,
    // which the record and the log handle, instead of killing the update.
    signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const startup::WindowCommand command = startup::ReadWindowCommandLine(args);
    if (const int code = AnswerWithoutWindow(command); code >= 0) return code;
    if (Environ.IsFirstInstance() == 0) return SecondStart(argc, argv);
    AttachBuiltInOverlay(GTex);

    const std::unique_ptr<QApplication> app = StartToolkit(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFatalBox();
    if (!startup::MarkerIntact(GTex)) {
        ShowFatalBox(startup::kMarkerFatalText);
        return 0;
    }
    if (!startup::ReadFormSize(GTex)) {
        ShowFatalBox(startup::NotAnIntegerText(GTex.GetText(kOverlayFormSizeKey, 0)));
        return 0;
    }
    try {
        return RunWindows(*app, command);
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromStdString(startup::ProgramFileName()),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
