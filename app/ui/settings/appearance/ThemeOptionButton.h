#pragma once

#include "app/settings/SettingsEnums.h"

#include <QAbstractButton>

namespace corvane::SettingsUI {

// One theme to choose: a small preview of the theme's window and control
// colours over its caption, outlined while it is the current theme.
class ThemeOptionButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeOptionButton(AppTheme theme, QWidget* parent = nullptr);

    AppTheme theme() const { return m_theme; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    struct PreviewColors {
        QColor outer;
        QColor inner;
    };
    // The preview's colours; the system theme takes the desktop palette's.
    static PreviewColors previewColors(AppTheme theme, const QPalette& palette);

    static constexpr qreal previewWidth = 80;
    static constexpr qreal previewHeight = 50;
    static constexpr qreal innerWidth = 50;
    static constexpr qreal innerHeight = 30;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme m_theme;
    bool m_selected = false;
};

} // namespace corvane::SettingsUI
