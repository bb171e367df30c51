#include "ufrmMainAccessible.h"

#include "Bevel.h"
#include "RadioGroup.h"
#include "ufrmMain.h"

#include <QAccessibleWidget>
#include <QLineEdit>

namespace quillmark::ui {

namespace {

// The window, read in the order a user tabs through it rather than the order it was built in.
class MainWindowAccessible : public QAccessibleWidget {
  public:
    explicit MainWindowAccessible(TfrmMain* window)
        : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList list = children();
        return index >= 0 && index < list.size()
                   ? QAccessible::queryAccessibleInterface(list[index])
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr)
            return -1;
        return static_cast<int>(children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

  private:
    QWidgetList children() const { return static_cast<const TfrmMain*>(widget())->readingOrder(); }
};

// Qt asks by the class's full name, namespace included.
bool isClass(const QString& key, const QMetaObject& type) {
    return key == QLatin1String(type.className());
}

QAccessibleInterface* accessibleFactory(const QString& key, QObject* object) {
    if (isClass(key, TfrmMain::staticMetaObject))
        return new MainWindowAccessible(static_cast<TfrmMain*>(object));
    if (isClass(key, Bevel::staticMetaObject))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
    if (isClass(key, RadioGroup::staticMetaObject))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}

bool isPasswordBox(const QObject* object) {
    const auto* edit = qobject_cast<const QLineEdit*>(object);
    return edit != nullptr && edit->echoMode() != QLineEdit::Normal;
}

QString maskedText(const QString& text) {
    return QString(text.size(), u'*');
}

QAccessible::UpdateHandler previousHandler = nullptr;
void hidePasswordText(QAccessibleEvent* event);

// On to the platform's accessibility bridge, or whoever handled the events before.
void forwardEvent(QAccessibleEvent* event) {
    if (previousHandler != nullptr) {
        previousHandler(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&hidePasswordText);
}

// The same text event with every character of its texts masked.
template <typename Event, typename... Texts>
void forwardMasked(QAccessibleEvent* event, int position, const Texts&... texts) {
    Event masked(event->object(), position, maskedText(texts)...);
    forwardEvent(&masked);
}

// A line edit tells every client of the accessibility bus the characters typed into it, even in
// password mode, where reading the box gives nothing: the text of those events is masked.
void hidePasswordText(QAccessibleEvent* event) {
    if (event->object() == nullptr || !isPasswordBox(event->object())) {
        forwardEvent(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        forwardMasked<QAccessibleTextInsertEvent>(event, inserted->changePosition(),
                                                  inserted->textInserted());
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        forwardMasked<QAccessibleTextRemoveEvent>(event, removed->changePosition(),
                                                  removed->textRemoved());
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        forwardMasked<QAccessibleTextUpdateEvent>(event, updated->changePosition(),
                                                  updated->textRemoved(), updated->textInserted());
        break;
    }
    default:
        forwardEvent(event);
        break;
    }
}

} // namespace

void installMainWindowAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&accessibleFactory);
    previousHandler = QAccessible::installUpdateHandler(&hidePasswordText);
}

} // namespace quillmark::ui
