// zq5310-update: the updater's entry point.
#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "app/FatalBox.h"
#include "app/FlowDoors.h"
#include "app/InstanceCall.h"
#include "app/LockFailureText.h"
#include "app/SleepInhibitor.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "app/clsEnviron.h"
#include "app/clsSessionLog.h"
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

// How long a second start waits for the running updater to take its call.
constexpr int kCallTimeoutMs = 2000;
constexpr int kExitCannotLock = 1;

TForm1::Parts RealParts(CommSeqLink& link) {
    TForm1::Parts parts;
    auto seq = std::make_unique<SequenceBehindDoor<clsMainSeq>>(SystemTickClock(), &link);
    seq->Get().KeepUnfinishedRecord(
        "", [](const std::string& warning) { std::cerr << "zq5310-update: " << warning << "\n"; });
    parts.seq = std::move(seq);
    parts.portSearch = std::make_unique<SearchBehindDoor<cmcUsbComSrch>>();
    return parts;
}

void BringToFront(QWidget& window) {
    window.showNormal();
    window.raise();
    window.activateWindow();
}

// The only option: --trace adds the bytes on the line to the session log.
// Everything else on the command line is left to Qt, as before.
bool TraceWanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) return true;
    }
    return false;
}

int RunWindows(QApplication& app, bool trace) {
    // The log and the link outlive the window, whose sequence borrows the link.
    clsSessionLog log({"", "zq5310-update " ZQ_VERSION, trace});
    if (!log.Open()) std::cerr << "zq5310-update: no session log: " << log.Problem() << '\n';
    CommSeqLink link;
    link.SetObserver(&log);
    SleepInhibitor noSleep;
    // Stack order: the main window goes first, so its driver is joined while
    // the agreement screen still exists.
    TFormOpening FormOpening;
    TForm1 Form1(Environ, GTex, RealParts(link));
    Form1.SetSleepGuard(&noSleep);
    Form1.SetWatcher(&log);
    FormOpening.SetMainForm(&Form1);
    Form1.SetOpeningForm(&FormOpening);
    InstanceCallServer calls(Environ.CallPath());
    QObject::connect(&calls, &InstanceCallServer::Called, &app, [&] {
        BringToFront(Form1.isVisible() ? static_cast<QWidget&>(Form1) : FormOpening);
    });
    QObject::connect(&FormOpening, &TFormOpening::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    FormOpening.show();
    const int code = QApplication::exec();
    log.End("window closed");
    return code;
}

// Another updater runs: its window comes to the front, or, when it has none
// (the terminal front end), the user is told which it is. A lock that cannot
// be made is a failure the user must see.
int SecondStart(int argc, char** argv) {
    const platform::LockFailure& failure = Environ.LockFailure();
    const bool held = failure.kind == platform::LockFailureKind::kHeldByOther;
    if (held && CallRunningUpdater(Environ.CallPath(), kCallTimeoutMs)) return 0;
    const std::string text = LockFailureText(failure);
    std::cerr << startup::ProgramFileName() << ": " << text << '\n';
    QApplication app(argc, argv);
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
    if (Environ.IsFirstInstance() == 0) return SecondStart(argc, argv);
    const bool trace = TraceWanted(argc, argv);
    AttachBuiltInOverlay(GTex);

    QApplication app(argc, argv);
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
        RunWindows(app, trace);
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromStdString(startup::ProgramFileName()),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
