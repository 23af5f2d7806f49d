/*
 * Gives the pill view an accessibility object that presents it as a single childless element with
 * one press action. Qt calls the installed factory when it needs an interface for an object. The
 * role is read from the view's model at each query, so nothing here has to be updated when the
 * state changes, and a press goes back to the same model as a tap.
 */
#include "app/overlay/DictationPillAccessible.h"

#include "app/overlay/UnifiedDictationPillView.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace corvane {

namespace {

class DictationPillInterface : public QAccessibleWidget {
public:
    explicit DictationPillInterface(UnifiedDictationPillView* pill)
        : QAccessibleWidget(pill, QAccessible::Button)
    {
    }

    // A notice is read as one, its whole text the name, so a reader
    // announces it and it can be found in the tree while it shows.
    QAccessible::Role role() const override
    {
        return static_cast<UnifiedDictationPillView*>(widget())->model().displayState().kind
                == DictationPillState::Kind::notice
            ? QAccessible::Notification
            : QAccessible::Button;
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<UnifiedDictationPillView*>(widget())->model().handleTap();
    }
};

QAccessibleInterface* dictationPillAccessible(const QString&, QObject* object)
{
    // Qt offers objects of other classes to this factory too; a null answer leaves them to the
    // next factory.
    if (auto* pill = qobject_cast<UnifiedDictationPillView*>(object))
        return new DictationPillInterface(pill);
    return nullptr;
}

} // namespace

namespace DictationPillAccessible {

void install()
{
    // The static initialiser runs once per process, so a second pill does not register the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(dictationPillAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace DictationPillAccessible

} // namespace corvane
