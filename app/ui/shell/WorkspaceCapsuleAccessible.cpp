/*
 * Gives Qt's accessibility layer its view of a capsule button. A factory registered once wraps
 * each matching object in an interface that reads name, pressed and selected state from the live
 * button at every query, and turns the press action into a click.
 */
#include "app/ui/shell/WorkspaceCapsuleAccessible.h"

#include "app/ui/shell/WorkspaceButtons.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace corvane {

namespace {

class WorkspaceCapsuleInterface : public QAccessibleWidget {
public:
    explicit WorkspaceCapsuleInterface(WorkspaceCapsuleButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        // A name found by the base class wins; the label is only the fallback.
        if (t == QAccessible::Name && own.isEmpty())
            return capsule()->text();
        return own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = capsule()->isDown();
        if (capsule()->isSelected()) {
            s.selectable = true;
            s.selected = true;
        }
        return s;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && capsule()->isEnabled())
            capsule()->click();
    }

private:
    WorkspaceCapsuleButton* capsule() const { return static_cast<WorkspaceCapsuleButton*>(widget()); }
};

QAccessibleInterface* workspaceCapsuleAccessible(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<WorkspaceCapsuleButton*>(object))
        return new WorkspaceCapsuleInterface(button);
    // Null tells Qt that this factory does not serve the object, so it can try others.
    return nullptr;
}

} // namespace

namespace WorkspaceCapsuleAccessible {

void install()
{
    // The initialiser of a local static runs on the first call only, so later calls register
    // nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(workspaceCapsuleAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace WorkspaceCapsuleAccessible

} // namespace corvane
