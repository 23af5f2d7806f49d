/*
 * Works out the light or dark scheme and the accent in force, and pushes them to Qt's application
 * palette and to listeners of changed(). Setters, followed settings and desktop palette changes
 * store their input and then run update(), which alone applies and announces the result. The
 * desktop's palette is remembered separately, because the application palette may be one set here.
 */
#include "app/look/Theme.h"

#include "app/runmode/LaunchSwitches.h"
#include "app/settings/AppearanceSettings.h"

#include <QApplication>
#include <QEvent>

namespace corvane {

namespace {

QPalette paletteFor(ColorScheme scheme, const QColor& accent)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor window = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.175f) : QColor::fromRgbF(0.95f, 0.95f, 0.955f);
    const QColor base = dark ? QColor::fromRgbF(0.11f, 0.11f, 0.12f) : QColor(Qt::white);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    QPalette palette(
        text, window, window.lighter(115), window.darker(130), window.darker(115), text, text, base, window);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::PlaceholderText, dark ? QColor(255, 255, 255, 110) : QColor(0, 0, 0, 110));
    QColor disabledText = text;
    disabledText.setAlphaF(0.35f);
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

// Splits at mid lightness. The window colours of paletteFor() land clearly on either side, at
// about 43 for dark and 243 for light.
ColorScheme schemeOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

} // namespace

Theme& Theme::shared()
{
    // Never deleted, so no destructor runs during static teardown, when the application object may
    // be gone.
    static Theme* const instance = new Theme;
    return *instance;
}

Theme::Theme()
    : m_accent(accentColor(AppAccentColor::blue))
    , m_systemPalette(QGuiApplication::palette())
{
    if (qApp)
        qApp->installEventFilter(this);
    update();
}

// An override replaces the preference entirely: an override of system over a preference of dark
// still follows the palette.
ColorScheme Theme::resolve(AppTheme preference, std::optional<AppTheme> launchOverride, const QPalette& systemPalette)
{
    switch (launchOverride.value_or(preference)) {
    case AppTheme::light:
        return ColorScheme::light;
    case AppTheme::dark:
        return ColorScheme::dark;
    case AppTheme::system:
        break;
    }
    return schemeOf(systemPalette);
}

QColor Theme::accentColor(AppAccentColor accent)
{
    switch (accent) {
    case AppAccentColor::blue:
        return QColor::fromRgbF(0.0f, 0.48f, 1.0f);
    case AppAccentColor::purple:
        return QColor::fromRgbF(0.69f, 0.32f, 0.87f);
    case AppAccentColor::pink:
        return QColor::fromRgbF(1.0f, 0.18f, 0.33f);
    case AppAccentColor::orange:
        return QColor::fromRgbF(1.0f, 0.58f, 0.0f);
    case AppAccentColor::green:
        return QColor::fromRgbF(0.16f, 0.8f, 0.25f);
    case AppAccentColor::cyan:
        return QColor::fromRgbF(0.33f, 0.75f, 0.94f);
    }
    return QColor::fromRgbF(0.0f, 0.48f, 1.0f);
}

void Theme::setPreference(AppTheme preference)
{
    m_preference = preference;
    update();
}

void Theme::setAccentColor(AppAccentColor accent)
{
    m_accent = accentColor(accent);
    update();
}

void Theme::follow(AppearanceSettings& settings)
{
    m_subscriptions.clear();
    m_subscriptions.push_back(settings.theme.subscribe([this](const AppTheme& theme) { setPreference(theme); }));
    m_subscriptions.push_back(
        settings.accentColor.subscribe([this](const AppAccentColor& accent) { setAccentColor(accent); }));
}

bool Theme::eventFilter(QObject* watched, QEvent* event)
{
    // setPalette() in update() raises this same event. Without the flag, the palette set here
    // would be stored as the desktop's, and the system theme would then follow it.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_applyingPalette) {
        m_systemPalette = QGuiApplication::palette();
        update();
    }
    return QObject::eventFilter(watched, event);
}

void Theme::update()
{
    const ColorScheme scheme = resolve(m_preference, screenshotThemeOverride(), m_systemPalette);
    // Standard widgets follow a chosen scheme through the application
    // palette; under "System" the desktop's own palette stays.
    if (qobject_cast<QApplication*>(qApp)) {
        // When the scheme matches the desktop's, its palette is used untouched, so the accent then
        // reaches listeners only through changed().
        const QPalette wanted = scheme == schemeOf(m_systemPalette) ? m_systemPalette : paletteFor(scheme, m_accent);
        if (wanted != QGuiApplication::palette()) {
            m_applyingPalette = true;
            QApplication::setPalette(wanted);
            m_applyingPalette = false;
        }
    }
    // m_hasEmitted lets the first update through even if scheme and accent equal their initial
    // values.
    if (scheme == m_scheme && m_accent == m_emittedAccent && m_hasEmitted)
        return;
    // Stored before the signal, so a slot that calls a setter compares against the new state.
    m_scheme = scheme;
    m_emittedAccent = m_accent;
    m_hasEmitted = true;
    Q_EMIT changed();
}

} // namespace corvane
