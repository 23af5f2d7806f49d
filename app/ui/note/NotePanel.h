#pragma once

#include "app/look/WorkspaceStyle.h"

#include <QAbstractButton>
#include <QFrame>
#include <QVariantAnimation>

namespace corvane {

// The note screen's panel surface: its fill and the hairline border drawn
// inside the edge. X11 blurs nothing behind a window, so the fill is always
// the opaque one.
struct NotePanelLook {
    QColor fill;
    QColor border;
    static NotePanelLook forScheme(ColorScheme scheme);
};

// A rounded panel behind its children, with the border in front of nothing
// that takes clicks.
class NotePanel : public QFrame {
    Q_OBJECT
public:
    explicit NotePanel(qreal cornerRadius, QWidget* parent = nullptr);
    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
};

// The note screen's two hover-and-press button styles: a circle for the
// header's glass buttons, a capsule for the toolbar's.
enum class GlassButtonKind { circle, toolbar };

struct GlassButtonLook {
    QColor foreground;
    // The shape behind the label: none while neither pressed nor hovered.
    QColor background;
    qreal scale = 1;
    qreal opacity = 1;
    static constexpr qreal frame = 30;

    static GlassButtonLook resolve(GlassButtonKind kind, bool pressed, bool hovering, bool enabled, ColorScheme scheme);
    static qreal pressedScale(GlassButtonKind kind) { return kind == GlassButtonKind::circle ? 0.92 : 0.95; }
    static int animationMs(GlassButtonKind kind) { return kind == GlassButtonKind::circle ? 150 : 120; }
};

// A symbol button in a glass style. The symbol's colour follows the style
// unless the button sets its own (the favourite star's amber).
class GlassButton : public QAbstractButton {
    Q_OBJECT
public:
    GlassButton(GlassButtonKind kind, const QString& symbol, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    void setSymbolColor(std::optional<QColor> color);
    void setSymbolSize(qreal points);
    // Help text and accessible name together.
    void setHelp(const QString& text);
    bool isHovering() const { return m_hovering; }
    GlassButtonLook look() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    GlassButtonKind m_kind;
    QString m_symbol;
    std::optional<QColor> m_symbolColor;
    qreal m_symbolSize = 14;
    bool m_hovering = false;
    qreal m_scale = 1;
    QVariantAnimation m_press;
};

// Shows the first of its candidates whose natural width fits the width it is
// given, else the last; the others are hidden. Each candidate keeps its own
// layout, so rows that rearrange (wide or narrow, icons and titles or fewer)
// are plain widgets handed in here in order of preference.
class FirstFitContainer : public QWidget {
    Q_OBJECT
public:
    explicit FirstFitContainer(QWidget* parent = nullptr);

    // Takes ownership; candidates are tried in the order they were added.
    void addCandidate(QWidget* candidate);
    int currentIndex() const { return m_current; }
    QWidget* currentCandidate() const;
    // The candidates' natural widths may have changed: choose again.
    void refit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    int choose(int width) const;
    void apply(int index);

    QList<QWidget*> m_candidates;
    int m_current = -1;
};

} // namespace corvane
