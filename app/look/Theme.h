#pragma once

#include "app/settings/Setting.h"
#include "app/settings/SettingsEnums.h"

#include <QColor>
#include <QObject>
#include <QPalette>

#include <optional>
#include <vector>

namespace corvane {

class AppearanceSettings;

enum class ColorScheme { light, dark };

// The one source of the interface's colour scheme and accent colour. The
// scheme comes from the appearance setting, overridden by the "-theme" launch
// switch; "System" reads the desktop palette (this Qt has no scheme hint), so
// a palette change counts as a system appearance change. Every painted style
// listens to `changed` and recolours at once.
class Theme final : public QObject {
    Q_OBJECT
public:
    static Theme& shared();

    ColorScheme colorScheme() const { return m_scheme; }
    bool isDark() const { return m_scheme == ColorScheme::dark; }
    QColor accentColor() const { return m_accent; }
    AppTheme preference() const { return m_preference; }

    // The user's choice; a "-theme" launch switch still wins.
    void setPreference(AppTheme preference);
    void setAccentColor(AppAccentColor accent);
    // Follows the appearance settings from now on.
    void follow(AppearanceSettings& settings);

    // System means the palette's own lightness decides.
    static ColorScheme resolve(
        AppTheme preference, std::optional<AppTheme> launchOverride, const QPalette& systemPalette);
    static QColor accentColor(AppAccentColor accent);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Theme();
    void update();

    AppTheme m_preference = AppTheme::system;
    ColorScheme m_scheme = ColorScheme::light;
    QColor m_accent;
    QPalette m_systemPalette;
    bool m_applyingPalette = false;
    QColor m_emittedAccent;
    bool m_hasEmitted = false;
    std::vector<SettingSubscription> m_subscriptions;
};

// The scheme the interface paints with right now.
inline ColorScheme currentColorScheme() { return Theme::shared().colorScheme(); }

} // namespace corvane
