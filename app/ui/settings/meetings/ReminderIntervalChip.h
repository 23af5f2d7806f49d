#pragma once

#include <QAbstractButton>

namespace corvane::SettingsUI {

// One reminder time: its number on a capsule, filled in the primary colour
// while selected and faintly tinted otherwise.
class ReminderIntervalChip : public QAbstractButton {
    Q_OBJECT
public:
    ReminderIntervalChip(const QString& label, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont() const;

    bool m_selected = false;
};

} // namespace corvane::SettingsUI
