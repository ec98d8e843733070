#include "app/TFormOpening.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <algorithm>

#include "app/MainLayout.h"
#include "app/TForm1.h"
#include "app/WindowAccessibility.h"
#include "app/WindowLook.h"
#include "flow/Screens.h"
#include "text/MessagePanel.h"

namespace {

// The offset of one pixel, with a picture two pixels narrower than the window (410 of 412), leaves
// the black frame visible on both sides.
constexpr QRect kTitleRect(1, 1, kTitlePictureWidth, kTitlePictureHeight);
constexpr QRect kLabelRect(333, 138, 63, 12);
// Reaches down to 436, past the buttons' top edge at 402 (442 - 40). FormShow sorts out the
// overlap when the text is long enough to matter.
constexpr QRect kCautionRect(10, 176, 392, 260);
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonsFromBottom = 40;
constexpr int kButtonGap = 5;

// White with a one-pixel black frame along the edge.
QPixmap FramedBackground(int w, int h) {
    QPixmap back(w, h);
    back.fill(Qt::white);
    QPainter p(&back);
    p.setPen(Qt::black);
    // Pixels count from 0, so the far edges are w - 1 and h - 1; the fifth point closes the
    // outline.
    p.drawPolyline(QPolygon(
        {QPoint(0, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(w - 1, 0), QPoint(0, 0)}));
    return back;
}

QPalette WhitePalette(QPalette palette) {
    // A palette keeps separate colours for each group, so all three are set; otherwise the panel
    // could change shade when the window loses the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Window, Qt::white);
    }
    return palette;
}

}  // namespace

TFormOpening::TFormOpening(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    MarkAsDialog(*this);
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(WindowFont());
    setPalette(WhitePalette(palette()));
    setAutoFillBackground(true);
    setFixedSize(kWidth, kHeight);

    // Created first, because later siblings are stacked above earlier ones and the background must
    // lie under the rest.
    imgBack = new QLabel(this);
    imgBack->setObjectName("imgBack");
    imgBack->setGeometry(0, 0, kWidth, kHeight);
    imgBack->setPixmap(FramedBackground(kWidth, kHeight));
    HideFromAssistiveTech(*imgBack);

    ImgTitle = new QLabel(this);
    ImgTitle->setObjectName("ImgTitle");
    ImgTitle->setGeometry(kTitleRect);
    ImgTitle->setPixmap(TitlePicture());
    ImgTitle->setAccessibleName(QString::fromLatin1(kTitlePictureText));

    Label1 = new QLabel(QString::fromLatin1(kRelease), this);
    Label1->setObjectName("Label1");
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    FitLabelKeepingRight(*Label1, kLabelRect);

    reCaution = new QTextEdit(this);
    reCaution->setObjectName("reCaution");
    reCaution->setFrameShape(QFrame::NoFrame);
    MakeReadable(*reCaution);
    reCaution->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reCaution->setPalette(WhitePalette(reCaution->palette()));
    reCaution->document()->setDocumentMargin(0);
    reCaution->setGeometry(kCautionRect);

    const int top = kHeight - kButtonsFromBottom;
    btOK = new QPushButton(this);
    btOK->setObjectName("btOK");
    // Outside a QDialog this is off by default; with it, Enter presses the focused button as Space
    // does.
    btOK->setAutoDefault(true);
    // The pair stands around the middle, x 206: Yes covers 126 to 201 and No starts at 211, which
    // leaves 10 pixels between them.
    btOK->setGeometry(kWidth / 2 - kButtonGap - kButtonWidth, top, kButtonWidth, kButtonHeight);
    btCancel = new QPushButton(this);
    btCancel->setObjectName("btCancel");
    btCancel->setAutoDefault(true);
    btCancel->setGeometry(kWidth / 2 + kButtonGap, top, kButtonWidth, kButtonHeight);
    // From the safe button a Tab reaches Yes first, and the caution text last.
    setTabOrder(btCancel, btOK);
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // OpeningPos is given only the screen's size, so the screen's own origin is added
        // afterwards; a primary screen need not start at 0, 0.
        const WindowPos pos = OpeningPos(area.width(), area.height(), kWidth, kHeight);
        move(area.left() + pos.left, area.top() + pos.top);
    }
}

void TFormOpening::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from the minimised
    // state, and must not fill the screen again.
    if (!event->spontaneous()) FormShow();
}

void TFormOpening::FormShow() {
    // Without a window manager nothing else gives the new window the keyboard.
    activateWindow();
    ShowScreen(*reCaution, *btOK, *btCancel, nullptr, std::nullopt,
               {PlaceOf(*btOK), PlaceOf(*btCancel)}, flow::kScreenCaution);
    // First, so that a caution text that must scroll cannot hide it.
    if (!imagesNote.empty()) {
        PrependNoteLine(*reCaution, imagesNote);
        RetellScreen(*reCaution, *btOK, *btCancel);
    }
    // A caution text longer than its place (a note before it, a larger font)
    // makes the window taller, as far as the screen allows, rather than
    // standing behind the buttons; what is still too long then scrolls.
    const int overflow =
        MessageOverflow(*reCaution, kCautionRect.height(), kHeight - kButtonsFromBottom);
    GrowBy(std::clamp(overflow, 0, std::max(0, RoomBelow(*this) + height() - kHeight)));
    FitMessageAbove(*reCaution, reCaution->height(), btOK->geometry().top());
}

// Counts extra from kHeight and not from the present height, so repeated shows do not add up and 0
// restores the built size. The background is drawn again because the frame is part of its picture.
void TFormOpening::GrowBy(int extra) {
    const int h = kHeight + extra;
    setFixedSize(kWidth, h);
    imgBack->setGeometry(0, 0, kWidth, h);
    imgBack->setPixmap(FramedBackground(kWidth, h));
    reCaution->setGeometry(kCautionRect.adjusted(0, 0, 0, extra));
    for (QPushButton* button : {btOK, btCancel}) button->move(button->x(), h - kButtonsFromBottom);
}

// Hides instead of closing: no close event is sent, so Closed is not emitted and the application
// goes on with the main window.
void TFormOpening::btOKClick() {
    if (mainForm != nullptr) mainForm->show();
    hide();
}

// Goes through close() so that the check in closeEvent applies here too.
void TFormOpening::btCancelClick() {
    close();
}

// Without a main window the close is granted.
bool TFormOpening::FormCloseQuery() const {
    return mainForm == nullptr || !mainForm->InWritingScreen();
}

void TFormOpening::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

void TFormOpening::keyPressEvent(QKeyEvent* event) {
    // Clicks the button instead of closing directly, so Escape and No share one path.
    if (event->key() == Qt::Key_Escape) {
        btCancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
