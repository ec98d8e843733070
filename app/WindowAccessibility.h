#pragma once
#include <QString>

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

// What the progress bar says: a name that tells what it stands for now, and
// a description that carries its value as words.
struct ProgressWords {
    QString name;
    QString description;
    bool operator==(const ProgressWords&) const = default;
};

// The words for the screen shown and the area in hand: waiting for the
// radio's restart after an area, connecting to it (before the writing and
// after each restart), writing an
// area ("Writing MAIN CPU", "42% of MAIN CPU written"); a plain "Update
// progress" otherwise.
ProgressWords ProgressWordsFor(int screen, bool restarting, int area, int percent);

// Sets the words on the bar when they changed, which tells assistive technology.
void SayProgress(QProgressBar& bar, const ProgressWords& words);
