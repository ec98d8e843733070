#include "app/WindowLook.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kWindowPointSize = 8;
const QColor kBandTop(0x1F, 0x3A, 0x5F);
const QColor kBandBottom(0x3C, 0x6E, 0xA8);
const QColor kAccent(0xF2, 0xB1, 0x34);
// A scrolled area is never made smaller than two lines of its font.
constexpr int kMinimumLines = 2;
// Pixels above and below a label's letters before it must grow.
constexpr int kLabelRoom = 4;

// Where the last line with words ends: blank lines below it hide nothing.
qreal TextBottom(const QTextDocument& document) {
    for (QTextBlock block = document.lastBlock(); block.isValid(); block = block.previous()) {
        if (!block.text().trimmed().isEmpty()) {
            return document.documentLayout()->blockBoundingRect(block).bottom();
        }
    }
    return 0;
}

}  // namespace

QFont WindowFont() {
    QFont font;
    // The classic face is narrower than the common Linux sans serif faces; a
    // condensed face keeps the messages to the lines the windows have room for.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Sans Serif")});
    font.setPointSize(kWindowPointSize);
    return font;
}

QPalette ButtonFacePalette() {
    QPalette palette = QApplication::palette();
    const QColor face = palette.color(QPalette::Button);
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Base, face);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, face);
        palette.setColor(group, QPalette::Window, face);
    }
    return palette;
}

QPixmap TitlePicture() {
    QPixmap picture(kTitlePictureWidth, kTitlePictureHeight);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    // A band across the top two thirds, a thin accent line under it.
    const int bandHeight = 96;
    QLinearGradient band(0, 0, 0, bandHeight);
    band.setColorAt(0.0, kBandTop);
    band.setColorAt(1.0, kBandBottom);
    p.fillRect(0, 0, kTitlePictureWidth, bandHeight, band);
    p.fillRect(0, bandHeight, kTitlePictureWidth, 3, kAccent);

    // A small stylised radio wave to the left of the name.
    p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(34, 48);
    for (int ring = 1; ring <= 3; ++ring) {
        const double r = 8.0 * ring;
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    p.setBrush(kAccent);
    p.drawEllipse(centre, 3.5, 3.5);

    QFont name(QStringLiteral("DejaVu Sans"));
    name.setBold(true);
    name.setPixelSize(40);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRect(70, 8, 330, 52), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZQ-5310"));

    QFont task(QStringLiteral("DejaVu Sans"));
    task.setPixelSize(18);
    p.setFont(task);
    p.drawText(QRect(72, 56, 330, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("firmware update"));

    QFont note(QStringLiteral("DejaVu Sans"));
    note.setPixelSize(11);
    p.setFont(note);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(QRect(12, 106, 300, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Transceiver firmware updater"));
    return picture;
}

void FitMessageAbove(QTextEdit& edit, int fullHeight, int coveredFrom) {
    const int free = coveredFrom - edit.geometry().top();
    // Measured at the width the text has without a scroll bar.
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.resize(edit.width(), fullHeight);
    edit.document()->setTextWidth(edit.viewport()->width());
    if (TextBottom(*edit.document()) <= free) return;
    const int least = edit.fontMetrics().lineSpacing() * kMinimumLines;
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit.resize(edit.width(), std::max(free, least));
}

int MessageOverflow(QTextEdit& edit, int fullHeight, int coveredFrom) {
    const int free = coveredFrom - edit.geometry().top();
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.resize(edit.width(), fullHeight);
    edit.document()->setTextWidth(edit.viewport()->width());
    return std::max(0, static_cast<int>(std::ceil(TextBottom(*edit.document()))) - free);
}

int RoomBelow(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return 0;
    const QRect frame = window.frameGeometry();
    return std::max(0, screen->availableGeometry().bottom() - frame.bottom());
}

void FitLabelKeepingRight(QLabel& label, const QRect& place) {
    // Measured by the letters themselves: the place was made for the classic
    // font, whose line spacing already exceeds it.
    const QFontMetrics metrics(label.font());
    const int width = std::max(place.width(), metrics.horizontalAdvance(label.text()));
    const int height =
        std::max(place.height(), metrics.tightBoundingRect(label.text()).height() + kLabelRoom);
    label.setGeometry(place.left() + place.width() - width, place.top(), width, height);
}
