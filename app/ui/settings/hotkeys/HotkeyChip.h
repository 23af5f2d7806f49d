#pragma once

#include "app/ui/common/SettingsPanel.h"

#include <QString>

class QLabel;

namespace corvane::SettingsUI {

// A hotkey's display text on a small settings panel, outlined while a
// capture of that hotkey runs.
class HotkeyChip : public SettingsPanel {
    Q_OBJECT
public:
    // `horizontalInset` is the space either side of the text.
    explicit HotkeyChip(int horizontalInset, QWidget* parent = nullptr);

    static constexpr qreal cornerRadius = 8;
    static constexpr qreal outlineOpacity = 0.4;

    void setText(const QString& text);
    QString text() const;
    void setOutlined(bool outlined);
    bool isOutlined() const { return m_outlined; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
    bool m_outlined = false;
};

} // namespace corvane::SettingsUI
