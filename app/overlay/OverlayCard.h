#pragma once

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <optional>

namespace corvane {

// The card every floating meeting overlay draws on: a rounded panel in the
// overlay theme's colour with a thin accent edge and two soft shadows, the
// accent's and a darker one below. The shadows lie in a transparent margin
// around the card, so the widget is larger than the card by `shadowMargin`
// on each side. The card follows the interface's colour scheme (inverted by
// the overlay theme) unless one is set. Presses on the card's background
// are left to the window, which moves when dragged.
class OverlayCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadowMargin = 20;
    static constexpr qreal cornerRadius = 12;

    explicit OverlayCard(QColor accent, QWidget* parent = nullptr);
    ~OverlayCard() override;

    QColor accent() const { return m_accent; }
    qreal accentShadowOpacity() const { return m_accentShadowOpacity; }
    ColorScheme colorScheme() const;
    // A fixed scheme instead of the interface's; none follows the interface.
    void setColorScheme(std::optional<ColorScheme> scheme);
    OverlayTheme theme() const { return OverlayTheme { colorScheme() }; }

    // The card's own size for its content, without the shadow margin.
    QSize cardSizeHint() const;
    // Where the card lies in the widget, and its outline.
    QRectF cardRect() const;
    QPainterPath cardShape() const;

    // The pointer is over the card, children included.
    bool isHovering() const { return m_hovering; }

Q_SIGNALS:
    void hoveringChanged(bool hovering);

protected:
    // The space between the card's edge and its content.
    void setPadding(const QMargins& padding);
    // Cards whose accent follows the scheme set it as they recolour.
    void setAccent(const QColor& accent);
    // How strongly the accent's glow shows under the card; 0.1 unless set.
    void setAccentShadowOpacity(qreal opacity);
    // Recolours the content for the theme; subclasses call refreshTheme() once
    // their content is built.
    virtual void applyTheme(const OverlayTheme& theme);
    void refreshTheme();

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);
    const QImage& shadowImage(qreal devicePixelRatio);

    QColor m_accent;
    qreal m_accentShadowOpacity = 0.10;
    std::optional<ColorScheme> m_scheme;
    bool m_hovering = false;
    QImage m_shadow;
    QSize m_shadowSize;
};

} // namespace corvane
