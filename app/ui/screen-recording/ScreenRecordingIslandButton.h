#pragma once

#include <QPushButton>

namespace corvane {

// A button of the controls island in one of its painted looks.
class ScreenRecordingIslandButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Look { island, islandPrimary, stop, primaryAction };

    ScreenRecordingIslandButton(Look look, const QString& label, QWidget* parent = nullptr);

    Look look() const { return m_look; }
    void setLook(Look look);
    // A symbol before the label, for the island looks.
    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    Look m_look;
    QString m_symbol;
};

} // namespace corvane
