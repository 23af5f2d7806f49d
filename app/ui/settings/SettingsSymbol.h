#pragma once

#include "app/ui/settings/SettingsLabel.h"

#include <QWidget>

namespace corvane::SettingsUI {

// A symbol of the settings panes drawn in the primary or secondary label
// colour, centred in a box of its own so rows line up; it follows the theme.
class SettingsSymbol : public QWidget {
    Q_OBJECT
public:
    using Tone = SettingsLabel::Tone;

    SettingsSymbol(QString symbol, qreal size, QSize box, Tone tone, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    Tone tone() const { return m_tone; }
    void setTone(Tone tone);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_size;
    Tone m_tone;
};

} // namespace corvane::SettingsUI
