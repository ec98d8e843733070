#include "app/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QProgressBar>
#include <QWidget>

#include "app/ResultTable.h"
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
        return static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

  private:
    // The children Qt itself would list, less the decoration.
    QList<QWidget*> Shown() const {
        QList<QWidget*> shown;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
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
    if (HiddenFromAssistiveTech(widget)) return new DecorationAccessible(widget);
    if (widget->property(kDialogProperty).toBool()) return new DialogAccessible(widget);
    return nullptr;
}

void InstallFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(WindowPartsFactory);
        return true;
    }();
    (void)installed;
}

QString Latin1(std::string_view text) {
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

ProgressWords ProgressWordsFor(int screen, bool restarting, int area, int percent) {
    const QString name = Latin1(AreaName(area));
    if (restarting) {
        return {QStringLiteral("ZQ-5310 restarting"),
                QStringLiteral("%1 written; waiting for the ZQ-5310 to restart").arg(name)};
    }
    if (screen == flow::kScreenResuming) {
        return {QStringLiteral("Connecting to the ZQ-5310"), QString()};
    }
    if (flow::InWritingScreen(screen)) {
        return {QStringLiteral("Writing %1").arg(name),
                QStringLiteral("%1% of %2 written").arg(percent).arg(name)};
    }
    return {QStringLiteral("Update progress"), QString()};
}

void SayProgress(QProgressBar& bar, const ProgressWords& words) {
    if (bar.accessibleName() != words.name) bar.setAccessibleName(words.name);
    if (bar.accessibleDescription() != words.description) {
        bar.setAccessibleDescription(words.description);
    }
}
