/*
 * Shows a fatal text in a modal box, which returns once it is closed, and registers that as the
 * platform's fatal handler.
 */
#include "app/FatalBox.h"

#include <QMessageBox>

#include "app/StartUp.h"
#include "platform/FatalStop.h"

void ShowFatalBox(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(startup::ProgramFileName()),
                    QString::fromLatin1(text.c_str()), QMessageBox::Ok);
    box.exec();
}

void InstallFatalBox() {
    platform::SetFatalHandler(&ShowFatalBox);
}
