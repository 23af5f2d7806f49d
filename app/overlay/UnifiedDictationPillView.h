#pragma once

#include "app/overlay/UnifiedDictationPillModel.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

namespace corvane {

class X11WindowFrames;

// Draws the dictation pill over its model inside the 360 x 100 frame: the
// capsule that grows from 44 x 8 into the state's content, the hint above
// it, the breathing outline, the pulsing ring, the spinner, the waveform and
// the check mark. A click on the pill is a tap; a drag anywhere moves the
// window.
class UnifiedDictationPillView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameWidth = 360;
    static constexpr int frameHeight = 100;

    explicit UnifiedDictationPillView(Clock* clock = nullptr, QWidget* parent = nullptr);
    ~UnifiedDictationPillView() override;

    UnifiedDictationPillModel& model() { return m_model; }
    // The pill's rectangle as drawn now, and the hint's when shown.
    QRectF pillRect() const;
    QRectF hintRect() const;
    // The drawn shapes, for the window's mask without a compositor.
    QPainterPath shape() const;

    // Frames of the running animations: the content's (spinner, rings,
    // waveform) and the resting pill's breathing outline alone, a hairline
    // of 15 % to 35 % white over four seconds: at five frames a second a
    // frame moves it at most eight of its 51 levels. The breathing draws a
    // frame once its outline has changed as much as in one of those at its
    // fastest: every 200 ms there, up to a second apart at the wave's turns.
    // The pill stays on screen with the window minimised, so these frames
    // are most of what the resting application draws: on X11 each level
    // of the outline is drawn once and kept on the server, and a breath is
    // then one copy of it.
    static constexpr int contentFrameMs = 33;
    static constexpr int breathingFrameMs = 200;
    static constexpr int breathingLongestFrameMs = 1000;
    // The frame interval of the animation running now (for the breathing,
    // its shortest); none while nothing moves or the pill is not on screen.
    std::optional<int> frameInterval() const;
    // The breathing outline's opacity at `elapsedMs` on its clock, and the
    // wait from there to its next frame.
    static double breathingOpacity(qint64 elapsedMs);
    static int nextBreathMs(qint64 elapsedMs);
    // The outline's levels kept on the X server now.
    int keptBreathingLevels() const;

Q_SIGNALS:
    void shapeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void modelChanged(UnifiedDictationPillModel::Animation animation);
    void animate(QVariantAnimation& animation, double to, int ms, QEasingCurve curve);
    void updateLoops();
    std::optional<int> wantedFrameInterval() const;
    void frame();
    // Shows the breathing's level of now from the frames kept on the X
    // server, drawing and keeping it first if it is new; false where that
    // cannot be done, and the pill is painted as always.
    bool showBreathingFrame();
    QSizeF contentSize(const DictationPillState& state) const;
    QSizeF hintSize() const { return m_hint.size; }
    // Measures the hint's texts; once per change of them, not per paint.
    void layOutHint();
    void paintContent(QPainter& painter, const QRectF& area, const DictationPillState& state, double seconds);
    void paintHint(QPainter& painter, const QRectF& rect);
    void updateAccessibility();

    UnifiedDictationPillModel m_model;
    QVariantAnimation m_expansion;
    QVariantAnimation m_contentOpacity;
    QVariantAnimation m_hover;
    QVariantAnimation m_tooltip;
    QVariantAnimation m_successPop;
    // Repeats at the content's rate; single-shot, set again each frame, for
    // the breathing.
    QTimer m_loopTimer;
    int m_frameInterval = contentFrameMs;
    static constexpr int breathingWaitStepMs = 10;
    QElapsedTimer m_loopClock;
    std::unique_ptr<X11WindowFrames> m_breathingFrames;
    WId m_noBreathingFramesFor = 0;
    QRect m_breathingArea;
    qreal m_breathingRatio = 0;
    // The opacity of the level being drawn to be kept, in place of the
    // clock's.
    std::optional<double> m_keptBreathing;
    struct HintLayout {
        QString hotkey;
        QString hold;
        QString toDictate;
        double holdWidth = 0;
        double keyWidth = 0;
        double keyHeight = 0;
        QSizeF size;
        bool laidOut = false;
    };
    HintLayout m_hint;
    DictationPillState m_contentSizeOf;
    QSizeF m_contentSize;
    QSizeF m_fromSize;
    bool m_announcedNotice = false;
    QSizeF m_toSize;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_systemMove = false;
};

} // namespace corvane
