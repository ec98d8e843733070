#include "app/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QProgressBar>
#include <QWidget>

#include "flow/ResultTable.h"
#include "text/AreaNames.h"

namespace {

constexpr const char* kDialogProperty = "zqAccessibleDialog";
constexpr const char* kHiddenProperty = "zqHiddenFromAssistiveTech";

bool HiddenFromAssistiveTech(const QObject* object) {
    return object->property(kHiddenProperty).toBool();
}

// A window with the dialog role whose children leave out its decoration.
class DialogAccessible final : public QAccessibleWidget {
  public:
    explicit DialogAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Dialog) {}

    int childCount() const override { return static_cast<int>(Shown().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> shown = Shown();
        if (index < 0 || index >= shown.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(shown.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        // A child that is not a widget casts to null, which Shown never contains, so the answer is
        // -1.
        return static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

  private:
    // The children Qt itself would list, less the decoration.
    QList<QWidget*> Shown() const {
        // Built anew on each call, so count, child and index follow the same rule and order, and a
        // child marked as decoration later still drops out.
        QList<QWidget*> shown;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Child objects that are windows of their own are not parts of this one.
            if (w != nullptr && !w->isWindow() && !HiddenFromAssistiveTech(w)) shown.append(w);
        }
        return shown;
    }
};

// Decoration: no children, and marked invisible should anything reach it.
class DecorationAccessible final : public QAccessibleWidget {
  public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
};

QAccessibleInterface* WindowPartsFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    // Tested first, so a widget with both marks counts as decoration. Null at the end leaves
    // unmarked widgets to Qt's own interfaces.
    if (HiddenFromAssistiveTech(widget)) return new DecorationAccessible(widget);
    if (widget->property(kDialogProperty).toBool()) return new DialogAccessible(widget);
    return nullptr;
}

void InstallFactoryOnce() {
    // The initialiser of a static local runs once, however many widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(WindowPartsFactory);
        return true;
    }();
    (void)installed;
}

QString Latin1(std::string_view text) {
    // The length is passed because a string_view need not end in a null character.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void MarkAsDialog(QWidget& window) {
    InstallFactoryOnce();
    window.setProperty(kDialogProperty, true);
}

void HideFromAssistiveTech(QWidget& widget) {
    InstallFactoryOnce();
    widget.setProperty(kHiddenProperty, true);
}

QString ProgressNameFor(int screen, const QStringList& spokenMessage) {
    if (!flow::InWritingScreen(screen)) return QStringLiteral("Update progress");
    QStringList words{
        QStringLiteral("Writing %1").arg(Latin1(AreaName(screen - flow::kFirstWritingScreen + 1)))};
    // The first line names the area in other words: the name says it already.
    words += spokenMessage.mid(1);
    return words.join(QStringLiteral(". ")).replace(QStringLiteral(".. "), QStringLiteral(". "));
}
