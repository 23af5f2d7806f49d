/*
 * Shows plain text in a colour that recolour() derives from tone and scheme: at construction, when
 * the tone is set and whenever the theme changes.
 */
#include "app/ui/settings/SettingsLabel.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

namespace corvane::SettingsUI {

SettingsLabel::SettingsLabel(const QString& text, qreal size, QFont::Weight weight, Tone tone, QWidget* parent)
    : QLabel(text, parent)
    , m_tone(tone)
{
    // By default a QLabel guesses the format, and text that looks like markup would be rendered as
    // such.
    setTextFormat(Qt::PlainText);
    setFont(uiFont(size, weight));
    recolour();
    connect(&Theme::shared(), &Theme::changed, this, &SettingsLabel::recolour);
}

void SettingsLabel::setTone(Tone tone)
{
    m_tone = tone;
    recolour();
}

void SettingsLabel::recolour()
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    // Changes a copy of the current palette, so the other colour roles stay as they are.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_tone == Tone::primary ? primaryLabel(scheme) : secondaryLabel(scheme));
    setPalette(p);
}

} // namespace corvane::SettingsUI
