#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace corvane {

class LiveAudioModel;
class OverlayPlainButton;
class OverlayRenderGate;
class PulsingRing;

// The recording widget's four-bar level meter: the smoothed tail of the
// live levels as red bars from top to bottom, drawn without animation. While
// its gate is closed it reads no levels and ignores their changes.
class VerticalRecordingWaveform final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize meterSize { 16, 32 };
    static constexpr double smoothingFactor = 0.4;
    static constexpr int barLimit = 4;
    static constexpr double barHeight = 3;

    VerticalRecordingWaveform(LiveAudioModel* liveAudio, OverlayRenderGate* gate, QWidget* parent = nullptr);

    // The values drawn now; none while the gate is closed.
    QList<double> levels() const;
    // The last four of the levels smoothed with factor 0.4.
    static QList<double> meterLevels(const QList<double>& levels);
    // One 3-point bar per value on a canvas of `size` (y downward).
    static QList<QRectF> meterBars(const QList<double>& values, const QSizeF& size);
    // How often the live levels were read, for the paused meter's checks.
    qint64 levelReads() const { return m_levelReads; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool renderable);

    QPointer<LiveAudioModel> m_liveAudio;
    QPointer<OverlayRenderGate> m_gate;
    QMetaObject::Connection m_levelsConnection;
    mutable qint64 m_levelReads = 0;
};

// The recording widget: a dark capsule with the pulsing recording indicator,
// the level meter and the stop control, and a drag grip while the pointer is
// over it. It fills its window and centres the capsule in it; presses it
// does not handle itself go on to the window, which drags. Main thread.
class VerticalRecordingWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSizeF capsuleSize { 36, 106 };
    static constexpr QSizeF capsuleSizeWithGrip { 37, 137 };
    static constexpr int hoverMs = 150;
    static constexpr int indicatorSide = 18;
    static constexpr int stopSide = 20;
    static constexpr int gripSide = 21;
    static constexpr int spacing = 8;

    VerticalRecordingWidget(LiveAudioModel* liveAudio, OverlayRenderGate* gate, std::function<void()> onStopPressed,
        bool reduceMotion, QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }
    // Eases the grip in or out over 0.15 s.
    void setHovered(bool hovered);
    // How far the grip has come in, 0 to 1.
    qreal gripProgress() const { return m_gripProgress; }
    bool reduceMotion() const { return m_reduceMotion; }

    // The capsule in the widget's coordinates, as drawn now.
    QRectF capsuleRect() const;
    QPainterPath capsuleShape() const;
    QRectF indicatorRect() const;
    QRectF gripRect() const;

    VerticalRecordingWaveform* meter() const { return m_meter; }
    OverlayPlainButton* stopButton() const { return m_stop; }
    PulsingRing* ring() const { return m_ring; }
    QWidget* indicator() const { return m_indicator; }

    // "Recording meeting, N seconds" for whole seconds of `seconds`.
    static QString indicatorLabel(double seconds);

Q_SIGNALS:
    // The capsule's outline changed (the grip came or went).
    void shapeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void layoutItems();
    void updateIndicatorLabel();

    QPointer<LiveAudioModel> m_liveAudio;
    std::function<void()> m_onStopPressed;
    bool m_reduceMotion = false;
    bool m_hovered = false;
    qreal m_gripProgress = 0;
    qint64 m_labelSeconds = -1;
    QVariantAnimation m_hover;
    QWidget* m_indicator = nullptr;
    PulsingRing* m_ring = nullptr;
    VerticalRecordingWaveform* m_meter = nullptr;
    OverlayPlainButton* m_stop = nullptr;
};

} // namespace corvane
