#pragma once
#include <QString>
#include <QStringList>

class QProgressBar;
class QWidget;

// What the windows tell assistive technology beyond what their controls say
// by themselves: their role, which of their parts are only decoration, and
// what the progress bar is doing.

// A window that asks the user something and reports the outcome: exposed with
// the dialog role rather than as an anonymous filler.
void MarkAsDialog(QWidget& window);

// Decoration (a background picture, an empty frame): left out of what
// assistive technology lists of its window.
void HideFromAssistiveTech(QWidget& widget);

// What the progress bar stands for on the screen shown: "Writing MAIN CPU"
// and so on while an area is written (its value is the area's percentage),
// followed by the rest of the spoken message (the wait, the warning), which a
// screen reader reads with the bar's name and not with its description;
// a plain "Update progress" otherwise.
QString ProgressNameFor(int screen, const QStringList& spokenMessage);
