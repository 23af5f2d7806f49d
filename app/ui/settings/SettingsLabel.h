#pragma once

#include <QFont>
#include <QLabel>

namespace corvane::SettingsUI {

// A one-colour text of the settings panes, shown as plain text, in the
// primary or the secondary label colour of the scheme in effect; it follows
// the theme while it lives.
class SettingsLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { primary, secondary };

    SettingsLabel(const QString& text, qreal size, QFont::Weight weight, Tone tone, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

private:
    void recolour();

    Tone m_tone;
};

} // namespace corvane::SettingsUI
