#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

namespace corvane {

// A widget that says nothing its neighbours do not, for a screen reader: a
// graphic kept out of the tree's reading.
class DecorativeAccessible final : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget* widget);
    QAccessible::State state() const override;

    // Gives every widget of class W this interface; once per class.
    template <class W> static void installFor()
    {
        static const bool installed = [] {
            QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
                if (auto* widget = qobject_cast<W*>(object))
                    return new DecorativeAccessible(widget);
                return nullptr;
            });
            return true;
        }();
        Q_UNUSED(installed);
    }
};

} // namespace corvane
