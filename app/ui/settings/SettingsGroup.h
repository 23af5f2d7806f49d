#pragma once

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace corvane {
class SettingsPanel;
}

namespace corvane::SettingsUI {

class SettingsLabel;

// A titled card of rows: the optional caption over a settings panel whose
// rows stack without separators. Without a title there is no caption space.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    // `titleKey` is looked up in the string table.
    explicit SettingsGroup(std::optional<QString> titleKey = std::nullopt, QWidget* parent = nullptr);

    // The group owns the row from now on.
    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return m_rows; }
    SettingsPanel* panel() const { return m_panel; }
    // None without a title.
    SettingsLabel* titleLabel() const { return m_title; }

private:
    SettingsLabel* m_title = nullptr;
    SettingsPanel* m_panel = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace corvane::SettingsUI
