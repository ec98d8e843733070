#include "text/MessagePanel.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

#include "text/MessageCatalogue.h"
#include "text/MessageText.h"
#include "text/SpokenText.h"

namespace {

constexpr double kLinePointSize = 8.0;
constexpr const char* kWarningWord = "Warning: ";
constexpr const char* kMessageFieldProperty = "zqMessageField";
constexpr const char* kArrivalProperty = "zqArrivalWords";
// A line's own spoken form, where it differs from what is drawn (a path).
constexpr int kSpokenAsProperty = QTextFormat::UserProperty + 1;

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

// The spoken lines, each with the document block it was taken from.
struct SpokenLine {
    QString text;
    QTextBlock block;
};

QString SpokenBlock(const QTextBlock& block) {
    const QVariant own = block.blockFormat().property(kSpokenAsProperty);
    if (own.isValid()) return own.toString();
    const QString text = SpokenForm(block.text());
    if (text.isEmpty() || !DrawnInRed(block)) return text;
    return QLatin1String(kWarningWord) + text;
}

QList<SpokenLine> SpokenBlocks(const QTextEdit& textEdit) {
    QList<SpokenLine> lines;
    for (QTextBlock block = textEdit.document()->begin(); block.isValid(); block = block.next()) {
        const QString text = SpokenBlock(block);
        if (!text.isEmpty()) lines.append({text, block});
    }
    return lines;
}

// The message field is a static text whose name is the spoken message, read as it is once;
// its text, the same spoken lines one to a line, lets a screen reader's review keys go through
// it line by line. A text field's reading would add its caret line to its name and say that
// line twice, and what is drawn (rules of signs, a path) is not what is to be heard.
class MessageFieldAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit MessageFieldAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Nothing is selected and the reading starts at the top.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}

    QString text(int start, int end) const override { return Whole().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Whole().size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        const QString whole = Whole();
        offset = std::clamp(offset, 0, static_cast<int>(whole.size()));
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
            // A line runs to its line break, which it keeps, as review keys expect.
            *start = offset == 0 ? 0 : static_cast<int>(whole.lastIndexOf('\n', offset - 1)) + 1;
            const qsizetype lineEnd = whole.indexOf('\n', offset);
            *end = lineEnd < 0 ? static_cast<int>(whole.size()) : static_cast<int>(lineEnd) + 1;
        } else if (type == QAccessible::CharBoundary) {
            *start = offset;
            *end = std::min(offset + 1, static_cast<int>(whole.size()));
        } else if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = static_cast<int>(whole.size());
        } else {
            // Words and sentences: the runs between blanks.
            *start = offset;
            while (*start > 0 && !whole.at(*start - 1).isSpace()) --*start;
            *end = offset;
            while (*end < whole.size() && !whole.at(*end).isSpace()) ++*end;
            while (*end < whole.size() && whole.at(*end).isSpace()) ++*end;
        }
        return whole.mid(*start, *end - *start);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        textAtOffset(offset, type, start, end);
        if (*start <= 0) {
            *start = *end = 0;
            return {};
        }
        return textAtOffset(*start - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        textAtOffset(offset, type, start, end);
        if (*end >= characterCount()) {
            *start = *end = characterCount();
            return {};
        }
        return textAtOffset(*end, type, start, end);
    }

    // Where a line is drawn: its whole block, so that a review finds each line in sight.
    QRect characterRect(int offset) const override {
        const auto* edit = static_cast<const QTextEdit*>(widget());
        const QList<SpokenLine> lines = SpokenBlocks(*edit);
        int lineStart = 0;
        for (const SpokenLine& line : lines) {
            lineStart += static_cast<int>(line.text.size()) + 1;
            if (offset >= lineStart) continue;
            QRectF r = edit->document()->documentLayout()->blockBoundingRect(line.block);
            r.translate(0, -edit->verticalScrollBar()->value());
            const QPoint topLeft = edit->viewport()->mapToGlobal(r.topLeft().toPoint());
            return {topLeft, r.size().toSize()};
        }
        return {};
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

  private:
    QString Whole() const {
        QStringList lines;
        for (const SpokenLine& line : SpokenBlocks(*static_cast<const QTextEdit*>(widget()))) {
            lines.append(line.text);
        }
        return lines.join(QLatin1Char('\n'));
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
    for (const SpokenLine& line : SpokenBlocks(textEdit)) lines.append(line.text);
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

void AppendNoteLine(QTextEdit& textEdit, std::string_view text, std::string_view spoken) {
    const QTextCharFormat format = NoteFormat();
    QTextBlockFormat block;
    if (!spoken.empty()) block.setProperty(kSpokenAsProperty, NoteText(spoken));
    QTextCursor cursor(textEdit.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(block, format);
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
