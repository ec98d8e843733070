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

// Prepares a window's text control for ShowScreen: read-only, yet enabled and reachable with
// Tab, so that a screen reader can be given the focus on it and read it line by line, and its
// text can be scrolled when it is longer than the control.
void MakeReadable(QTextEdit& textEdit);

// Fills textEdit with the screen's catalogue lines (each in its red or black at 8 points), sets
// the captions and visibility of the two buttons and of the progress bar (when one is passed),
// places the buttons, and focuses the second button when shown, else the first when shown.
// A lone first button stands at the second button's place. minutesText, when given, is the
// writing time in whole minutes as decimal text and fills the screen's time placeholder.
// A screen number outside 0 to 27 shows entry 0 with "OK" and "Cancel".
// With both buttons hidden the text control takes the focus. For assistive technology the text
// control is named by the message's first line and described, as every shown button is, by
// the whole message (see SpokenLines); a target that had the focus already is announced again.
//
// The main window:    ShowScreen(*reMessage, *Button_Start, *Button_Exit, ProgressBar1,
//                                minutesOrNone, buttonLayout, screen);
// The agreement form: ShowScreen(*reCaution, *btOK, *btCancel, nullptr, std::nullopt,
//                                {PlaceOf(*btOK), PlaceOf(*btCancel)}, 0);
//
// Every line carries an explicit colour, so a disabled text control does not grey the text.
void ShowScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton,
                QProgressBar* progressBar, std::optional<std::string_view> minutesText,
                const ButtonLayout& places, int screenNumber);

// Clears textEdit and appends catalogue entries first to last, both included.
void RenderLines(QTextEdit& textEdit, int first, int last,
                 std::optional<std::string_view> minutesText);

// Appends a line that is not in the catalogue (UTF-8) below what textEdit shows, in black.
void AppendNoteLine(QTextEdit& textEdit, std::string_view text);
// Puts a black line before the message, where it is read first and never
// scrolled out of sight.
void PrependNoteLine(QTextEdit& textEdit, std::string_view text);

// The message as a screen reader is to say it: the lines that are not blank, trimmed, with the
// red ones (the warnings) starting "Warning: ".
QStringList SpokenLines(const QTextEdit& textEdit);

// Tells the text control and the shown buttons the message again, after a line was appended.
void RetellScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton);

// Appends catalogue entry index at the end of textEdit.
void RenderLine(QTextEdit& textEdit, int index, std::optional<std::string_view> minutesText);
