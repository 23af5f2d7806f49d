#pragma once

#include <QWidget>

#include <optional>

namespace corvane {
class WorkspaceIconBadge;
}

namespace corvane::SettingsUI {

class SettingsLabel;

// One line of a settings group: an optional toned badge, the title with an
// optional subtitle under it, and the control at the trailing end. A missing
// icon or subtitle leaves no empty space.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    // Keys are looked up in the string table; the row owns `control`.
    SettingsRow(const QString& titleKey, std::optional<QString> subtitleKey, std::optional<QString> icon,
        QWidget* control, QWidget* parent = nullptr);

    WorkspaceIconBadge* badge() const { return m_badge; }
    SettingsLabel* titleLabel() const { return m_title; }
    SettingsLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* control() const { return m_control; }

private:
    WorkspaceIconBadge* m_badge = nullptr;
    SettingsLabel* m_title = nullptr;
    SettingsLabel* m_subtitle = nullptr;
    QWidget* m_control = nullptr;
};

} // namespace corvane::SettingsUI
