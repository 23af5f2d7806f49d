#pragma once

#include "app/look/WorkspaceStyle.h"

#include <QFrame>
#include <QWidget>

#include <optional>

class QPainter;

namespace corvane {

// A rounded square in a tone's fill carrying a white symbol, with a soft
// sheen and a hairline edge. Rows draw it with `paint`; the widget is for
// layouts.
class WorkspaceIconBadge : public QWidget {
    Q_OBJECT
public:
    WorkspaceIconBadge(
        QString systemName, std::optional<WorkspaceIconTone> tone, qreal size, QWidget* parent = nullptr);

    static qreal cornerRadius(qreal size) { return 0.25 * size; }
    static qreal symbolSize(qreal size) { return 0.56 * size; }
    // Draws a badge of `size` with its top-left corner at `topLeft`.
    static void paint(QPainter& painter, QPointF topLeft, qreal size, const QString& systemName,
        std::optional<WorkspaceIconTone> tone);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemName;
    std::optional<WorkspaceIconTone> m_tone;
    qreal m_size;
};

// A rounded card in the surface colour with its border drawn inside the
// edge, so the border never adds to the card's size.
class WorkspaceSurface : public QFrame {
    Q_OBJECT
public:
    explicit WorkspaceSurface(qreal cornerRadius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
};

// The sidebar's background. X11 has no blur of what lies behind a window and
// no reduce-transparency setting, so the backdrop is always the opaque chrome
// tint. It never takes a click: mouse events pass to what lies beneath.
class WorkspaceSidebarBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceSidebarBackdrop(QWidget* parent = nullptr);

    static QColor fill(ColorScheme scheme) { return workspaceChromeTint(scheme); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Gives a window's toolbar (or any bar widget) the opaque chrome tint as its
// always-visible background, following the colour scheme.
void applyWorkspaceToolbarMaterial(QWidget* toolbar);

} // namespace corvane
