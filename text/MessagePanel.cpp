#include "text/MessagePanel.h"

#include <QColor>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "text/MessageCatalogue.h"
#include "text/MessageText.h"

namespace {

constexpr double kLinePointSize = 8.0;

QColor ToQColor(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                  static_cast<int>((bgr >> 16) & 0xFFu));
}

QString FromAnsi(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void Place(QPushButton& button, const ButtonPlace& place) {
    button.setGeometry(place.left, place.top, place.width, place.height);
}

void Focus(QPushButton& button) {
    button.setEnabled(true);
    button.setFocus(Qt::OtherFocusReason);
}

}  // namespace

ButtonPlace PlaceOf(const QWidget& widget) {
    const QRect r = widget.geometry();
    return {r.left(), r.height(), r.top(), r.width()};
}

void ShowScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton,
                QProgressBar* progressBar, std::optional<std::string_view> minutesText,
                const ButtonLayout& places, int screenNumber) {
    const MessageScreen screen = ScreenOrDefault(screenNumber);
    RenderLines(textEdit, screen.firstLine, screen.lastLine, minutesText);

    firstButton.setVisible(screen.firstVisible);
    firstButton.setText(FromAnsi(screen.firstCaption));
    secondButton.setVisible(screen.secondVisible);
    secondButton.setText(FromAnsi(screen.secondCaption));
    if (progressBar != nullptr) progressBar->setVisible(screen.progressVisible);

    Place(firstButton, screen.secondVisible ? places.first : places.second);
    Place(secondButton, places.second);

    // With both buttons hidden the focus stays wherever it was.
    if (screen.secondVisible) {
        Focus(secondButton);
    } else if (screen.firstVisible) {
        Focus(firstButton);
    }
}

void RenderLines(QTextEdit& textEdit, int first, int last,
                 std::optional<std::string_view> minutesText) {
    textEdit.clear();
    for (int index = first; index <= last; ++index) RenderLine(textEdit, index, minutesText);
}

void RenderLine(QTextEdit& textEdit, int index, std::optional<std::string_view> minutesText) {
    const MESSTRING entry = MessageAt(index);

    // An explicit colour on every line, black included: a disabled control greys text that has
    // none.
    QTextCharFormat format;
    format.setForeground(ToQColor(entry.color));
    format.setFontPointSize(kLinePointSize);

    QTextCursor cursor(textEdit.document());
    cursor.movePosition(QTextCursor::End);
    bool firstPiece = true;
    for (const std::string& piece : SplitLines(SubstituteMinutes(entry.text, minutesText))) {
        if (!firstPiece || !textEdit.document()->isEmpty()) {
            cursor.insertBlock(QTextBlockFormat(), format);
        } else {
            cursor.setBlockCharFormat(format);
            cursor.setCharFormat(format);
        }
        cursor.insertText(FromAnsi(piece), format);
        firstPiece = false;
    }
}

void AppendNoteLine(QTextEdit& textEdit, std::string_view text) {
    QTextCharFormat format;
    format.setForeground(QColor(Qt::black));
    format.setFontPointSize(kLinePointSize);
    QTextCursor cursor(textEdit.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), format);
}
