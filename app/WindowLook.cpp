#include "app/WindowLook.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStringList>

namespace {

constexpr int kWindowPointSize = 8;
const QColor kBandTop(0x1F, 0x3A, 0x5F);
const QColor kBandBottom(0x3C, 0x6E, 0xA8);
const QColor kAccent(0xF2, 0xB1, 0x34);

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
