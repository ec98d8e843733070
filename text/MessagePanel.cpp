#include "text/MessagePanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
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
#include "text/SpokenText.h"

namespace {

constexpr double kLinePointSize = 8.0;
constexpr const char* kWarningWord = "Warning: ";
constexpr const char* kMessageFieldProperty = "zqMessageField";
constexpr const char* kArrivalProperty = "zqArrivalWords";

QColor ToQColor(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                  static_cast<int>((bgr >> 16) & 0xFFu));
}

QString FromAnsi(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A warning is what is drawn in red, wherever a note has been put around it.
bool DrawnInRed(const QTextBlock& block) {
    const QColor red = ToQColor(kMessageRed);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.text().trimmed().isEmpty() &&
            fragment.charFormat().foreground().color() == red) {
            return true;
        }
    }
    return false;
}

// The message field is read as one static text whose name is the spoken message: a text
// field's reading would add its caret line to its name and say that line twice.
class MessageFieldAccessible final : public QAccessibleWidget {
  public:
    explicit MessageFieldAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

QAccessibleInterface* MessageFieldFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QTextEdit*>(object);
    if (widget == nullptr || !widget->property(kMessageFieldProperty).toBool()) return nullptr;
    return new MessageFieldAccessible(widget);
}

// A button tells the message only as the screen arrives with the focus on it: once the focus
// leaves, it is a button of its own name again, so that a Tab never replays the message.
class ArrivalWords final : public QObject {
  public:
    explicit ArrivalWords(QWidget* button) : QObject(button) { button->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            auto* button = static_cast<QWidget*>(watched);
            if (!button->accessibleDescription().isEmpty()) button->setAccessibleDescription({});
        }
        return false;
    }
};

void KeepArrivalOnly(QWidget& button) {
    if (button.property(kArrivalProperty).toBool()) return;
    button.setProperty(kArrivalProperty, true);
    new ArrivalWords(&button);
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

// The message as a button that takes the focus with the screen describes it: the window's
// first screen is read with the window itself (its text with it), and is not told twice.
QString ArrivalMessage(const QTextEdit& textEdit, const QString& whole) {
    return textEdit.window()->isActiveWindow() ? whole : QString();
}

// The screen's words, told by the target that takes the focus: a button describes the message
// until the focus leaves it, the text control is named by it; a quiet target is named by its
// caller. The text control is named after a move away from it, so
// that the new name of a control that still has the focus is not read as well.
void TellScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton,
                QWidget& target) {
    const QString whole = SpokenLines(textEdit).join(QLatin1Char('\n'));
    for (QPushButton* button : {&firstButton, &secondButton}) {
        KeepArrivalOnly(*button);
        Describe(*button, button == &target ? ArrivalMessage(textEdit, whole) : QString());
    }
    Describe(textEdit, QString());
    if (&target == &textEdit) {
        Name(textEdit, whole);
        Focus(textEdit);
        return;
    }
    Focus(target);
    Name(textEdit, whole);
}

}  // namespace

QStringList SpokenLines(const QTextEdit& textEdit) {
    QStringList lines;
    for (QTextBlock block = textEdit.document()->begin(); block.isValid(); block = block.next()) {
        const QString text = SpokenForm(block.text());
        if (text.isEmpty()) continue;
        lines.append(DrawnInRed(block) ? QLatin1String(kWarningWord) + text : text);
    }
    return lines;
}

void MakeReadable(QTextEdit& textEdit) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(MessageFieldFactory);
        return true;
    }();
    (void)factoryInstalled;
    textEdit.setProperty(kMessageFieldProperty, true);
    textEdit.setReadOnly(true);
    textEdit.setEnabled(true);
    textEdit.setFocusPolicy(Qt::StrongFocus);
    // Selectable by mouse only: a keyboard-selectable text shows a caret, which read-only text
    // must not.
    textEdit.setTextInteractionFlags(Qt::TextSelectableByMouse);
    textEdit.setTabChangesFocus(true);
}

ButtonPlace PlaceOf(const QWidget& widget) {
    const QRect r = widget.geometry();
    return {r.left(), r.height(), r.top(), r.width()};
}

void ShowScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton,
                QProgressBar* progressBar, std::optional<std::string_view> minutesText,
                const ButtonLayout& places, int screenNumber, QWidget* quietFocus) {
    const MessageScreen screen = ScreenOrDefault(screenNumber);
    RenderLines(textEdit, screen.firstLine, screen.lastLine, minutesText);

    firstButton.setText(FromAnsi(screen.firstCaption));
    secondButton.setText(FromAnsi(screen.secondCaption));
    Place(firstButton, screen.secondVisible ? places.first : places.second);
    Place(secondButton, places.second);

    // With both buttons hidden the message itself (or what the caller names) takes the focus:
    // a hidden button must not keep it.
    QWidget* target = screen.secondVisible    ? static_cast<QWidget*>(&secondButton)
                      : screen.firstVisible   ? static_cast<QWidget*>(&firstButton)
                      : quietFocus != nullptr ? quietFocus
                                              : static_cast<QWidget*>(&textEdit);
    // What is shown first, and the focus on the target before anything is hidden: hiding the
    // focused control would pass the focus on by itself, and a screen reader would read that
    // control instead of the new screen.
    if (screen.firstVisible) firstButton.setVisible(true);
    if (screen.secondVisible) secondButton.setVisible(true);
    if (progressBar != nullptr && screen.progressVisible) progressBar->setVisible(true);
    TellScreen(textEdit, firstButton, secondButton, *target);
    if (!screen.firstVisible) firstButton.setVisible(false);
    if (!screen.secondVisible) secondButton.setVisible(false);
    if (progressBar != nullptr && !screen.progressVisible) progressBar->setVisible(false);
}

void RenderLines(QTextEdit& textEdit, int first, int last,
                 std::optional<std::string_view> minutesText) {
    textEdit.clear();
    for (int index = first; index <= last; ++index) RenderLine(textEdit, index, minutesText);
    // From the top: the first line in sight, a reader's position at the start.
    textEdit.moveCursor(QTextCursor::Start);
}

void RenderLine(QTextEdit& textEdit, int index, std::optional<std::string_view> minutesText) {
    const MESSTRING entry = MessageAt(index);

    // An explicit colour on every line, black included: a disabled control greys text that has
    // none.
    QTextCharFormat format;
    format.setForeground(ToQColor(entry.color));
    format.setFontPointSize(kLinePointSize);

    const QTextBlockFormat block;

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
    // The first line moves down a block with its own formats; the note takes the emptied first
    // block and the plain formats, so that it neither inherits the line's red nor lends it black.
    cursor.insertBlock(cursor.blockFormat(), cursor.blockCharFormat());
    cursor.movePosition(QTextCursor::Start);
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(format);
    cursor.insertText(NoteText(text), format);
    textEdit.moveCursor(QTextCursor::Start);
}

void RetellScreen(QTextEdit& textEdit, QPushButton& firstButton, QPushButton& secondButton) {
    const QString whole = SpokenLines(textEdit).join(QLatin1Char('\n'));
    Name(textEdit, whole);
    QWidget* focused = textEdit.window()->focusWidget();
    for (QPushButton* button : {&firstButton, &secondButton}) {
        if (button == focused && !button->accessibleDescription().isEmpty()) {
            Describe(*button, whole);
        }
    }
}

QStringList SpokenScreen(int screenNumber) {
    const MessageScreen screen = ScreenOrDefault(screenNumber);
    QStringList lines;
    for (int index = screen.firstLine; index <= screen.lastLine; ++index) {
        const MESSTRING entry = MessageAt(index);
        for (const std::string& piece : SplitLines(entry.text)) {
            const QString text = SpokenForm(FromAnsi(piece));
            if (text.isEmpty()) continue;
            lines.append(entry.color == kMessageRed ? QLatin1String(kWarningWord) + text : text);
        }
    }
    return lines;
}
