#pragma once

#include "app/ui/settings/WorkspaceMenuLabel.h"

#include <QVariant>

class QActionGroup;

namespace corvane::SettingsUI {

// A settings picker: the chosen entry's text on a menu label, and a menu of
// the entries, the chosen one checked. Entries carry their value; a heading
// starts a section of the menu.
class SettingsChoiceMenu : public WorkspaceMenuLabel {
    Q_OBJECT
public:
    struct Choice {
        QString text;
        QVariant value;
        QString symbol; // none when empty
        QString heading; // a section above this entry when not empty
    };

    explicit SettingsChoiceMenu(qreal width, QWidget* parent = nullptr);

    // Builds the menu anew; the current value stays when it is still offered.
    void setChoices(const QList<Choice>& choices);
    const QList<Choice>& choices() const { return m_choices; }
    // Shows the entry of `value` as chosen; nothing chosen when none has it.
    void setCurrentValue(const QVariant& value);
    const QVariant& currentValue() const { return m_current; }
    // Picks the entry as the user would, announcing it.
    void choose(const QVariant& value);
    // What the picker picks ("Voice"): its accessible name is this and the
    // chosen entry ("Voice, Alloy"), or this alone with nothing chosen.
    // Without it the name is the chosen entry's text.
    void setPurpose(const QString& purpose);

Q_SIGNALS:
    // The user picked an entry, also the one already chosen.
    void chosen(const QVariant& value);

private:
    QMenu* m_popup;
    QActionGroup* m_group;
    QList<Choice> m_choices;
    QVariant m_current;
    QString m_purpose;
};

} // namespace corvane::SettingsUI
