// zq5310-update: the updater's entry point.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/FatalBox.h"
#include "app/FlowDoors.h"
#include "app/StartUp.h"
#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "app/clsEnviron.h"
#include "link/cmcUsbComSrch.h"
#include "sequence/clsMainSeq.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

// The two objects that live for the whole process, built before main runs: the
// lock is taken before anything else happens.
clsEnviron Environ(clsEnviron::kLockName);
clsGTex GTex;

namespace {

TForm1::Parts RealParts() {
    TForm1::Parts parts;
    parts.seq = std::make_unique<SequenceBehindDoor<clsMainSeq>>();
    parts.portSearch = std::make_unique<SearchBehindDoor<cmcUsbComSrch>>();
    return parts;
}

int RunWindows(QApplication& app) {
    // Stack order: the main window goes first, so its driver is joined while
    // the agreement screen still exists.
    TFormOpening FormOpening;
    TForm1 Form1(Environ, GTex, RealParts());
    FormOpening.SetMainForm(&Form1);
    Form1.SetOpeningForm(&FormOpening);
    QObject::connect(&FormOpening, &TFormOpening::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    FormOpening.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (Environ.IsFirstInstance() == 0) return 0;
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
        RunWindows(app);
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromStdString(startup::ProgramFileName()),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
