#pragma once

#include "app/look/Theme.h"

#include <QColor>
#include <QWidget>

namespace corvane {

// The rounded panel behind settings rows and the note's recording strip: a
// tinted fill (solid when transparency is reduced) with a one-point border
// drawn inside the edge.
struct SettingsPanelLook {
    QColor fill;
    QColor border;

    static constexpr qreal tintOpacity = 0.32;
    static SettingsPanelLook resolve(ColorScheme scheme, bool reduceTransparency);
};

// A container that paints the settings panel behind its children.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanel(qreal cornerRadius, QWidget* parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    // The platform exposes no reduce-transparency setting; off unless set.
    void setReduceTransparency(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
    bool m_reduceTransparency = false;
};

} // namespace corvane
