#pragma once

#include <QWidget>

namespace corvane::SettingsUI {

class SettingsChoiceMenu;
class SettingsLabel;

// The auto-stop row: a stop symbol on a faint circle, the title over the
// subtitle, and a menu of the five auto-stop choices.
class MeetingEndBehaviorRow : public QWidget {
    Q_OBJECT
public:
    explicit MeetingEndBehaviorRow(const QString& title, QWidget* parent = nullptr);

    // Shows a stored value: its label and subtitle, a value of no item
    // marking none.
    void setSelection(qint64 timeout);
    SettingsChoiceMenu* menu() const { return m_menu; }
    SettingsLabel* subtitleLabel() const { return m_subtitle; }

Q_SIGNALS:
    void chosen(qint64 timeout);

private:
    SettingsChoiceMenu* m_menu;
    SettingsLabel* m_subtitle;
};

} // namespace corvane::SettingsUI
