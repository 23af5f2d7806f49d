#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

namespace corvane {

// A notice as a screen reader finds it: a notification, named by the
// widget's accessible name (the notice's whole text), its parts (a Dismiss
// button) still reachable inside it.
class NotificationAccessible final : public QAccessibleWidget {
public:
    explicit NotificationAccessible(QWidget* widget);

    // Gives every widget of class W this interface; once per class.
    template <class W> static void installFor()
    {
        static const bool installed = [] {
            QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
                if (auto* widget = qobject_cast<W*>(object))
                    return new NotificationAccessible(widget);
                return nullptr;
            });
            return true;
        }();
        Q_UNUSED(installed);
    }

    // Readers speak an alert at once, whatever has their focus: called when
    // the notice shows or its text changes.
    static void announce(QWidget* widget);
};

} // namespace corvane
