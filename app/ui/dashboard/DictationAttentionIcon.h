#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// The dictation card's round microphone badge; decorative, so screen
// readers pass over it.
class DictationAttentionIcon final : public QWidget {
    Q_OBJECT
public:
    DictationAttentionIcon(QColor accentColor, QColor backgroundColor, QWidget* parent = nullptr);

    void setColors(QColor accentColor, QColor backgroundColor);
    QColor accentColor() const { return m_accent; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
    QColor m_background;
};

} // namespace corvane
