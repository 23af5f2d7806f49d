#pragma once

#include "core/sync/SyncStatus.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>

class QTimer;

namespace corvane {

class Clock;
class DesktopAnimations;
class ModelContext;
class SyncClient;
class SyncStatusPopover;

// The sidebar's sync glyph: what the sync client is doing at a glance, a dot
// while local changes wait, and the details popover on a click. While
// syncing the arrows turn once a second in step with the clock, unless the
// desktop asks for reduced motion; only this small button repaints.
class SyncStatusView final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int glyphFrame = 24;
    static constexpr int frameMs = 33;

    SyncStatusView(SyncClient& sync, ModelContext* context, Clock& clock, DesktopAnimations& animations,
        QWidget* parent = nullptr);
    ~SyncStatusView() override;

    struct Look {
        QString symbol;
        QColor color;
        QString tooltip;
    };
    static Look look(const SyncClientStatus& status);

    bool showsPendingDot() const;
    // Degrees, 0 when the glyph stands still.
    qreal angle() const;
    bool isTurning() const;
    QTimer* frameTimer() const { return m_frames; }

    bool showingPopover() const;
    SyncStatusPopover* popover() const;
    void setShowingPopover(bool showing);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void refresh();
    // What lies under the button while the glyph turns: drawn first, so the
    // button is opaque and a frame repaints only its own pixels.
    void captureBackdrop();
    void dropBackdrop();

    SyncClient& m_sync;
    ModelContext* m_context;
    Clock& m_clock;
    DesktopAnimations& m_animations;
    QTimer* m_frames = nullptr;
    QPointer<SyncStatusPopover> m_popover;
    bool m_reduceMotion = false;
    QPixmap m_backdrop;
    bool m_grabbingBackdrop = false;
};

} // namespace corvane
