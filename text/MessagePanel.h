#pragma once
#include <QStringList>
#include <optional>
#include <string_view>

class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;

// Shows message screens of the catalogue in a window's own controls. The panel keeps no state:
// it works on the controls and places the caller passes.

// A button's place in its parent's client coordinates, in the order the windows keep it.
struct ButtonPlace {
    int left;
    int height;
    int top;
    int width;
};

// The places of the two buttons: the main window keeps this from its construction.
struct ButtonLayout {
    ButtonPlace first;
    ButtonPlace second;
};

// A widget's current place, for windows whose buttons already stand where they belong.
ButtonPlace PlaceOf(const QWidget& widget);

// Prepares a window's text control for ShowScreen: read-only, without a caret, yet enabled and
// reachable with Tab, so that a screen reader can be given the focus on it, and its text can be
// scrolled when it is longer than the control. Assistive technology reads it as one static text
// named by the spoken message (see SpokenLines), whose text holds the same lines one to a line.
void MakeReadable(QTextEdit& textEdit);

// Fills textEdit with the screen's catalogue lines (each in its red or black at 8 points), sets
// the captions and visibility of the two buttons and of the progress bar (when one is passed),
// places the buttons, and focuses the second button when shown, else the first when shown, else
// quietFocus (the text control when none). A lone first button stands at the second button's
// place. minutesText, when given, is the writing time in whole minutes as decimal text and
// fills the screen's time placeholder. A screen number outside 0 to 27 shows entry 0 with "OK"
// and "Cancel".
// The focus moves before anything is hidden, so that it goes straight to the new screen's
// control. For assistive technology the text control is named by the whole spoken message;
// the button that takes the focus describes the message until the focus leaves it (unless the
// window is not active yet: its first screen is read with the window), and a button otherwise
// says only its own name; a quiet target is named by the caller before; a target that had the
// focus already is announced again.
//
// The main window:    ShowScreen(*reMessage, *Button_Start, *Button_Exit, ProgressBar1,
//                                minutesOrNone, buttonLayout, screen, quietFocus);
// The agreement form: ShowScreen(*reCaution, *btOK, *btCancel, nullptr, std::nullopt,
//                                {PlaceOf(*btOK), PlaceOf(*btCancel)}, 0);
//
// Every line carries an explicit colour, so a disabled text control does not grey the text.
void ShowScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton,
                QProgressBar* progressBar, std::optional<std::string_view> minutesText,
                const ButtonLayout& places, int screenNumber, QWidget* quietFocus = nullptr);

// Clears textEdit and appends catalogue entries first to last, both included.
void RenderLines(QTextEdit& textEdit, int first, int last,
                 std::optional<std::string_view> minutesText);

// Appends a line that is not in the catalogue (UTF-8) below what textEdit shows, in black;
// a screen reader is given spoken instead, when there is one (a path is not to be spelt out).
void AppendNoteLine(QTextEdit& textEdit, std::string_view text, std::string_view spoken = {});
// Puts a black line before the message, where it is read first and never
// scrolled out of sight.
void PrependNoteLine(QTextEdit& textEdit, std::string_view text);

// The message as a screen reader is to say it: the lines that are not blank, in their spoken
// form (SpokenForm), with the lines drawn in red (the warnings) starting "Warning: ".
QStringList SpokenLines(const QTextEdit& textEdit);

// The spoken lines of a catalogue screen as ShowScreen would show them (without the minutes),
// for a control that must be named by them before the screen is shown.
QStringList SpokenScreen(int screenNumber);

// Tells the text control, and the button the screen arrived on while it keeps the focus, the
// message again, after a line was added.
void RetellScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton);

// Appends catalogue entry index at the end of textEdit.
void RenderLine(QTextEdit& textEdit, int index, std::optional<std::string_view> minutesText);
