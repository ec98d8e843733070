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

// The part of a window that tells where its work stands (a status line and its
// progress bar): a screen reader reads a line in it by its words alone, without
// the role word "label", and leaves its progress bar's changes to the line.
void MarkAsStatusArea(QWidget& area);

// Decoration (a background picture, an empty frame): left out of what
// assistive technology lists of its window.
void HideFromAssistiveTech(QWidget& widget);

// What an area's start says, on the screen shown: "Writing MAIN CPU" and so
// on while an area is written, followed by the rest of the spoken message (the
// wait, the warning); a plain "Update progress" otherwise.
QString ProgressNameFor(int screen, const QStringList& spokenMessage);
