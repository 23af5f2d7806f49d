#pragma once

#include "app/screen-recording/ScreenAreaSelectionOverlayHost.h"
#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

class Clock;

// The area selection: one window per screen, over everything (outside the
// window manager), dimmed, with a crosshair and an instruction card, where
// the user drags out the area to record. It reports the outcome and never
// closes itself; the coordinator dismisses it.
//
// Without a compositor an X11 window cannot be see-through, so each window
// shows a picture of its screen taken when it opens, dimmed. On a Wayland
// session the X server cannot read the screen: that picture is the first
// frame of the desktop's screen cast. A window of the
// application that has just closed (a menu, the island) stays in such a
// picture until what lay under it has drawn itself again: the picture waits
// for that.
class ScreenAreaSelectionOverlay final : public ScreenAreaSelectionOverlayHost {
public:
    // No area narrower or lower than this, in points.
    static constexpr double minimumSide = 16;
    static constexpr double dimAlpha = 0.42;
    // How long after one of the application's windows closed the screen is
    // taken to show what lay under it again.
    static constexpr int closedWindowSettleMs = 150;
    // At most this long for a menu that stays open.
    static constexpr int longestSettleMs = 1000;

    struct Dependencies {
        // The screens now; Qt's when empty.
        std::function<QList<ScreenRecordingDisplayConfiguration>()> displays;
        // The pointer, in global coordinates; QCursor's when empty.
        std::function<QPoint()> pointer;
        // A screen's picture for a window that cannot be see-through; a
        // grab of the screen when empty (and no `desktopPictures`).
        std::function<QPixmap(const ScreenRecordingDisplayConfiguration&)> grab;
        // Where only the desktop can give the screens' pictures (a Wayland
        // session's screen cast, which may ask the user first): one per
        // screen, a null one for none, taken on a worker thread; the windows
        // show once they came. Used instead of `grab` when set; by default
        // where the session reads the screen through the desktop's portal.
        std::function<QList<QImage>(const QList<ScreenRecordingDisplayConfiguration>&)> desktopPictures;
        // See-through windows; whether a compositor runs when unset.
        std::optional<bool> translucent;
        // The screen's area free of panels; its frame when empty.
        std::function<QRectF(const ScreenRecordingDisplayConfiguration&)> availableArea;
        // The system's when null.
        Clock* clock = nullptr;
    };

    // Notes from now on when the application's windows close, on `clock`
    // (the system's when null). The composition root starts it; each
    // overlay starts it with its own clock and leaves it on the system's.
    static void watchClosingWindows(Clock* clock = nullptr);

    explicit ScreenAreaSelectionOverlay(Outcomes outcomes);
    ScreenAreaSelectionOverlay(Outcomes outcomes, Dependencies dependencies);
    ~ScreenAreaSelectionOverlay() override;

    void present(const QString& shortcutText) override;
    void dismiss() override;

    // The windows, one per screen in the screens' order.
    QList<QWidget*> panels() const;
    // The forwarding of a finished drag on the panel at `index`, `rect` in
    // its coordinates: checks the screen is still as it was, then reports.
    void handleSelection(int index, const QRectF& rect);

    // The drag's rectangle from its start to `point`, both clamped into `bounds`.
    static QRectF dragRect(const QPointF& origin, const QPointF& point, const QRectF& bounds);
    static QPointF clamped(const QPointF& point, const QRectF& bounds);
    // The size label's box for a selection (text measured `text`).
    static QRectF sizeLabelRect(const QRectF& selection, const QRectF& bounds, const QSizeF& text);
    static QString sizeText(const QRectF& selection);

private:
    struct Panel {
        QPointer<QWidget> window;
        ScreenRecordingDisplayConfiguration configuration;
    };
    void screensChanged();
    // How long before the screens' pictures show no closing window.
    qint64 settleTime() const;
    void show(const QString& shortcutText);
    void showPanels(const QString& shortcutText, const QList<ScreenRecordingDisplayConfiguration>& displays,
        const QList<QPixmap>& backdrops, bool translucent);

    Outcomes m_outcomes;
    Dependencies m_dependencies;
    QList<Panel> m_panels;
    std::optional<quint64> m_pendingShow; // a timer of the clock
    // Counts the requests for the desktop's pictures: an answer to an older
    // one (dismissed meanwhile) is dropped.
    quint64 m_pictureRequest = 0;
    qint64 m_presentedAt = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
