#pragma once
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QRect>

class QLabel;
class QTextEdit;

// The look both windows share.

// The windows' font: the classic 8-point dialog face, or the system's sans
// serif where that face is not installed.
QFont WindowFont();

// The system's button-face colour as the window and text-area background.
QPalette ButtonFacePalette();

// The agreement screen's title picture, 410 x 140, drawn at run time: the
// product and the task on a quiet band, no maker's mark.
inline constexpr int kTitlePictureWidth = 410;
inline constexpr int kTitlePictureHeight = 140;
QPixmap TitlePicture();

// The title picture's words, for those who cannot see it.
inline constexpr const char* kTitlePictureText = "ZQ-5310 firmware update";

// A message area that bar or buttons lie over from coveredFrom (in its
// parent's coordinates) keeps its full height while its text ends above them;
// a longer text (a larger system font) makes it end there and scroll instead,
// so that nothing is hidden behind them.
void FitMessageAbove(QTextEdit& edit, int fullHeight, int coveredFrom);

// How far the text of edit reaches below coveredFrom (in edit's parent's
// coordinates), at its width without a scroll bar, when edit has fullHeight;
// 0 when it ends above.
int MessageOverflow(QTextEdit& edit, int fullHeight, int coveredFrom);

// How many pixels window can grow downward and stay on its screen.
int RoomBelow(const QWidget& window);

// A label keeps its place's right edge and grows to its text when the font is
// larger than the place was made for (the label's text must be set first).
void FitLabelKeepingRight(QLabel& label, const QRect& place);
