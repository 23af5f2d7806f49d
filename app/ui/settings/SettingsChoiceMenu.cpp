/*
 * Keeps a checkable menu and the label that opens it in step with one current value. Rebuilding
 * the entries, setting a value and picking an entry all end in setCurrentValue(), which checks the
 * matching action and renews label and accessible name. Only choose() emits chosen(), so a value
 * set by code is not announced.
 */
#include "app/ui/settings/SettingsChoiceMenu.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"

#include <QActionGroup>

namespace corvane::SettingsUI {

SettingsChoiceMenu::SettingsChoiceMenu(qreal width, QWidget* parent)
    : WorkspaceMenuLabel(QString(), width, parent)
    , m_popup(new QMenu(this))
    , m_group(new QActionGroup(this))
{
    m_group->setExclusive(true);
    setMenu(m_popup);
}

void SettingsChoiceMenu::setChoices(const QList<Choice>& choices)
{
    m_choices = choices;
    m_popup->clear();
    for (QAction* action : m_group->actions())
        m_group->removeAction(action);
    const QColor symbolColor = primaryLabel(Theme::shared().colorScheme());
    QStringList titles;
    for (const Choice& choice : choices)
        titles << choice.text;
    fitWidthTo(titles);
    for (const Choice& choice : choices) {
        if (!choice.heading.isEmpty())
            m_popup->addSection(choice.heading);
        QAction* action = m_popup->addAction(choice.text);
        if (!choice.symbol.isEmpty())
            action->setIcon(IconRegistry::icon(choice.symbol, symbolColor));
        action->setCheckable(true);
        action->setData(choice.value);
        m_group->addAction(action);
        // The action outlives this loop, so its handler holds a copy of the value, not a reference
        // into the caller's list.
        const QVariant value = choice.value;
        connect(action, &QAction::triggered, this, [this, value] { choose(value); });
    }
    // A current value that is no longer offered leaves the label empty but stays in m_current, so
    // a later list that offers it again shows it as chosen.
    setCurrentValue(m_current);
}

void SettingsChoiceMenu::setCurrentValue(const QVariant& value)
{
    m_current = value;
    QString title;
    for (QAction* action : m_group->actions()) {
        const bool current = action->data() == value;
        // setChecked() does not emit triggered(), so this does not lead back into choose().
        action->setChecked(current);
        if (current)
            title = action->text();
    }
    setText(title);
    if (m_purpose.isEmpty())
        setAccessibleName(title);
    else
        setAccessibleName(title.isEmpty() ? m_purpose : m_purpose + QStringLiteral(", ") + title);
    updateGeometry();
    update();
}

void SettingsChoiceMenu::setPurpose(const QString& purpose)
{
    m_purpose = purpose;
    // Run again only to rebuild the accessible name with the new purpose; the value stays.
    setCurrentValue(m_current);
}

void SettingsChoiceMenu::choose(const QVariant& value)
{
    // Set before the signal, so a receiver that reads currentValue() finds the new pick.
    setCurrentValue(value);
    Q_EMIT chosen(value);
}

} // namespace corvane::SettingsUI
