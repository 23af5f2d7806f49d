#pragma once

#include "app/look/WorkspaceStyle.h"

#include <QAbstractButton>
#include <QPainterPath>

#include <functional>

namespace corvane {

// The one look of every sidebar row: a capsule behind the content that is
// invisible at rest, faint under the pointer and stronger when selected
// (selection wins over hover), with 12 points of side padding.
struct SidebarRowSurface {
    bool isSelected = false;
    bool isHovering = false;
    qreal verticalPadding = 9;

    static constexpr qreal horizontalPadding = 12;

    qreal fillOpacity(ColorScheme scheme) const;
    // The capsule of a row, which is also its hit area.
    static QPainterPath shape(const QRectF& rowRect);
    // Where the content goes inside a row of `rowRect`.
    QRectF contentRect(const QRectF& rowRect) const;
    void paint(QPainter& painter, const QRectF& rowRect, ColorScheme scheme) const;
};

// A clickable sidebar row on the shared surface: it tracks the pointer,
// takes clicks anywhere in its capsule, runs its action, repaints when the
// colour scheme changes, and reports its selection, hint and value to
// assistive technology. Subclasses draw the content.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarRow(qreal verticalPadding = 9, QWidget* parent = nullptr);

    bool isSelected() const { return m_surface.isSelected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_surface.isHovering; }
    const SidebarRowSurface& surface() const { return m_surface; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // The value read out after the label, such as a count; empty for none.
    virtual QString accessibleValueText() const { return {}; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The content's size at its ideal width.
    virtual QSizeF contentSizeHint() const = 0;
    // Draws the content into `content` (the row less the surface's padding),
    // with the primary label colour as the pen.
    virtual void paintContent(QPainter& painter, const QRectF& content, ColorScheme scheme) = 0;
    // Called when selection changes, for subclasses whose hint follows it.
    virtual void selectionChanged() { }

    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the row as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    SidebarRowSurface m_surface;
    std::function<void()> m_action;
};

// Shared pieces of the rows' content.
namespace SidebarRowText {

// Draws `text` on one line, cut with an ellipsis when longer than `rect`.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
qreal width(const QString& text, const QFont& font);

} // namespace SidebarRowText

} // namespace corvane
