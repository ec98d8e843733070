#pragma once
#include <QFont>
#include <QPalette>
#include <QPixmap>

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
