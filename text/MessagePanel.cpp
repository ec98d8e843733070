#include "text/MessagePanel.h"

#include <QAccessible>
#include <QColor>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "text/MessageCatalogue.h"
#include "text/MessageText.h"

namespace {

constexpr double kLinePointSize = 8.0;
// Marks a line drawn in red, so that the spoken message can say it is a warning.
constexpr int kWarningProperty = QTextFormat::UserProperty + 1;
constexpr const char* kWarningWord = "Warning: ";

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

// The focus moves to target. When target has it already, the move is told again, so that a
// screen reader reads the new screen as it would on a real move.
void Focus(QWidget& target) {
    target.setEnabled(true);
    const bool hadFocus = target.hasFocus();
    target.setFocus(Qt::OtherFocusReason);
    if (hadFocus && QAccessible::isActive()) {
        QAccessibleEvent event(&target, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void Describe(QWidget& widget, const QString& text) {
    // Qt tells assistive technology of every setting, changed or not.
    if (widget.accessibleDescription() != text) widget.setAccessibleDescription(text);
}

void Name(QWidget& widget, const QString& text) {
    if (widget.accessibleName() != text) widget.setAccessibleName(text);
}

// The screen's words: the text control is named by its first line and described by the whole
// message; a shown button is described by the message it answers.
void DescribeScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton,
                    bool firstShown, bool secondShown) {
    const QStringList lines = SpokenLines(textEdit);
    const QString whole = lines.join(QLatin1Char('\n'));
    Name(textEdit, lines.isEmpty() ? QString() : lines.first());
    Describe(textEdit, whole);
    Describe(firstButton, firstShown ? whole : QString());
    Describe(secondButton, secondShown ? whole : QString());
}

}  // namespace

QStringList SpokenLines(const QTextEdit& textEdit) {
    QStringList lines;
    for (QTextBlock block = textEdit.document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text().simplified();
        if (text.isEmpty()) continue;
        lines.append(block.blockFormat().boolProperty(kWarningProperty)
                         ? QLatin1String(kWarningWord) + text
                         : text);
    }
    return lines;
}

void MakeReadable(QTextEdit& textEdit) {
    textEdit.setReadOnly(true);
    textEdit.setEnabled(true);
    textEdit.setFocusPolicy(Qt::StrongFocus);
    textEdit.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textEdit.setTabChangesFocus(true);
}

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

    DescribeScreen(textEdit, firstButton, secondButton, screen.firstVisible, screen.secondVisible);
    // With both buttons hidden the message itself takes the focus: a hidden button must not
    // keep it.
    if (screen.secondVisible) {
        Focus(secondButton);
    } else if (screen.firstVisible) {
        Focus(firstButton);
    } else {
        Focus(textEdit);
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

    QTextBlockFormat block;
    if (entry.color == kMessageRed) block.setProperty(kWarningProperty, true);

    QTextCursor cursor(textEdit.document());
    cursor.movePosition(QTextCursor::End);
    bool firstPiece = true;
    for (const std::string& piece : SplitLines(SubstituteMinutes(entry.text, minutesText))) {
        if (!firstPiece || !textEdit.document()->isEmpty()) {
            cursor.insertBlock(block, format);
        } else {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(format);
            cursor.setCharFormat(format);
        }
        cursor.insertText(FromAnsi(piece), format);
        firstPiece = false;
    }
}

namespace {

// A note line is black at the message's size, whatever the line beside it.
QTextCharFormat NoteFormat() {
    QTextCharFormat format;
    format.setForeground(QColor(Qt::black));
    format.setFontPointSize(kLinePointSize);
    return format;
}

QString NoteText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void AppendNoteLine(QTextEdit& textEdit, std::string_view text) {
    const QTextCharFormat format = NoteFormat();
    QTextCursor cursor(textEdit.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(NoteText(text), format);
}

void PrependNoteLine(QTextEdit& textEdit, std::string_view text) {
    const QTextCharFormat format = NoteFormat();
    QTextCursor cursor(textEdit.document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(NoteText(text), format);
    cursor.insertBlock(QTextBlockFormat(), format);
}

void RetellScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton) {
    DescribeScreen(textEdit, firstButton, secondButton, firstButton.isVisibleTo(textEdit.window()),
                   secondButton.isVisibleTo(textEdit.window()));
}
