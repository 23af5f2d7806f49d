#pragma once

#include "app/overlay/OverlayRenderGate.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "core/async/Clock.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace corvane {

class OverlayMenuActions;
class UserDefaults;

// The recording widget's floating window: frameless, above every window on
// every desktop, shown without taking the focus, 40 x 150. It keeps its place
// relative to the primary screen's available area, is dragged from anywhere
// but its central 20 x 20 square, offers the widget's menu on a right click,
// and closes its render gate while it cannot be seen. Translucent where a
// compositor runs, else cut to the capsule's shape. Main thread.
class MeetingRecordingWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize { 40, 150 };
    static constexpr int rightInset = 16;
    static constexpr qint64 saveDelayMs = 500;
    static constexpr int dragAlphaReturnMs = 200;
    static constexpr double dragAlpha = 0.5;
    static constexpr int dragExclusionSide = 20;
    // {"x", "y", "sw", "sh"}: the window's left edge from the area's left
    // edge and its bottom edge up from the area's bottom edge, with the
    // area's size when saved.
    static constexpr const char* positionKey = "recording_widget_position_v2";

    struct Dependencies {
        UserDefaults* defaults = nullptr; // default: the standard defaults
        Clock* clock = nullptr; // default: the system clock
        OverlayMenuActions* menuActions = nullptr; // default: the shared one
        // The primary screen's available area; default: Qt's.
        std::function<std::optional<QRect>()> availableArea;
        std::optional<bool> translucent; // default: whether a compositor runs
    };

    MeetingRecordingWindow();
    explicit MeetingRecordingWindow(Dependencies dependencies);
    ~MeetingRecordingWindow() override;

    // Where a window of `size` goes on `area` (its top-left corner): the
    // stored place scaled to the area and kept inside it, else the default.
    static QPoint restoredPosition(const QRect& area, QSize size, const std::optional<QVariantMap>& stored);
    // 16 points from the area's right edge, centred vertically.
    static QPoint defaultPosition(const QRect& area, QSize size);
    // What to store for a window at `topLeft`; nothing for an empty area.
    static std::optional<QVariantMap> savedPosition(const QRect& area, QPoint topLeft, QSize size);
    // Whether a press at `pos` (window coordinates) falls in the central
    // square that starts no drag.
    static bool isInDragExclusion(QPointF pos, QSize size);

    OverlayRenderGate& renderGate() { return m_gate; }
    // The widget in place of the one before; the first places the window.
    void setContent(std::unique_ptr<VerticalRecordingWidget> widget);
    VerticalRecordingWidget* content() const { return m_content; }

    void restorePosition();
    void savePosition();
    // The screens or their available areas changed.
    void screenParametersChanged();
    // A move of the window: saves its place once the moves stop for 0.5 s.
    void windowDidMove();
    // Visible or not: opens or closes the render gate.
    void occlusionStateChanged();

    void orderFront();
    void orderOut();
    void setAlpha(double alpha);
    void animateAlpha(double alpha, int durationMs, QEasingCurve curve = QEasingCurve::InOutQuad);
    double alpha() const { return m_alpha; }
    // Where the running fade ends; the alpha when none runs.
    double targetAlpha() const;
    bool isDragging() const { return m_dragging; }
    bool isTranslucent() const { return m_translucent; }
    // Shown and exposed on the screen.
    bool isPresented() const;

    // The menu a right click pops up; the caller owns it.
    QMenu* makeMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void endDrag();
    void updateMask();
    void watchWindowHandle();

    Dependencies m_deps;
    UserDefaults& m_defaults;
    Clock& m_clock;
    OverlayRenderGate m_gate;
    QPointer<VerticalRecordingWidget> m_content;
    QVariantAnimation m_fade;
    std::optional<Clock::TimerId> m_pendingSave;
    double m_alpha = 1;
    bool m_translucent = false;
    bool m_dragging = false;
    bool m_systemMove = false;
    bool m_watchingHandle = false;
    bool m_stickOnExpose = false;
    QPoint m_pressGlobal;
};

} // namespace corvane
