#pragma once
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

// Fills textEdit with the screen's catalogue lines (each in its red or black at 8 points), sets
// the captions and visibility of the two buttons and of the progress bar (when one is passed),
// places the buttons, and focuses the second button when shown, else the first when shown.
// A lone first button stands at the second button's place. minutesText, when given, is the
// writing time in whole minutes as decimal text and fills the screen's time placeholder.
// A screen number outside 0 to 27 shows entry 0 with "OK" and "Cancel".
//
// The main window:    ShowScreen(*reMessage, *Button_Start, *Button_Exit, ProgressBar1,
//                                minutesOrNone, buttonLayout, screen);
// The agreement form: ShowScreen(*reCaution, *btOK, *btCancel, nullptr, std::nullopt,
//                                {PlaceOf(*btOK), PlaceOf(*btCancel)}, 0);
//
// The text control should be read-only and disabled; every line carries an explicit colour, so
// disabling it does not grey the text.
void ShowScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton,
                QProgressBar* progressBar, std::optional<std::string_view> minutesText,
                const ButtonLayout& places, int screenNumber);

// Clears textEdit and appends catalogue entries first to last, both included.
void RenderLines(QTextEdit& textEdit, int first, int last,
                 std::optional<std::string_view> minutesText);

// Appends a line that is not in the catalogue (UTF-8) below what textEdit shows, in black.
void AppendNoteLine(QTextEdit& textEdit, std::string_view text);

// Appends catalogue entry index at the end of textEdit.
void RenderLine(QTextEdit& textEdit, int index, std::optional<std::string_view> minutesText);
