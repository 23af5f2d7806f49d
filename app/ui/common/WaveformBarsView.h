#pragma once

#include <QColor>
#include <QImage>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// A recording's loudness as a row of vertical bars, with two handles that
// choose a time range. The range belongs to the caller: it sets `trimStart`
// and `trimEnd`, hears every change a drag makes, and hears once per drag
// which handle was let go and where.
class WaveformBarsView : public QWidget {
    Q_OBJECT
public:
    enum class Handle { start, end };

    explicit WaveformBarsView(QWidget* parent = nullptr);

    // One level per bar, as a fraction of the height.
    void setBuckets(QVector<float> buckets);
    void setDuration(double seconds);
    void setTrimStart(double seconds);
    void setTrimEnd(double seconds);
    void setHandleWidth(qreal width);
    void setOnHandleRelease(std::function<void(Handle, double)> callback) { m_onHandleRelease = std::move(callback); }

    double trimStart() const { return m_trimStart; }
    double trimEnd() const { return m_trimEnd; }
    double duration() const { return m_duration; }

    static constexpr int viewHeight = 120;
    static constexpr qreal dragThreshold = 10;
    static constexpr double minimumGap = 0.1;

    // Pixels per second; 0 without a duration.
    static qreal scale(qreal width, double duration) { return duration > 0 ? width / duration : 0; }
    static qreal barWidth(qreal width, qsizetype count);
    // Bar `index` of `count` in a view of `size`.
    static QRectF barRect(qsizetype index, qsizetype count, float level, const QSizeF& size);
    // A bar is in the range when its left edge lies within it, edges included.
    static bool isInRange(qreal barLeft, qreal startX, qreal endX) { return startX <= barLeft && barLeft <= endX; }
    // The handle's new value for a pointer at `x`: the time under it within
    // [0, duration], kept `minimumGap` from the other handle, and never
    // outside [0, duration] even when the recording is shorter than the gap.
    // None when there is no time scale.
    static std::optional<double> dragValue(
        Handle handle, qreal x, qreal width, double duration, double trimStart, double trimEnd);

    // Every bar of a view of `size` points in one pass, in the range's colour
    // or the other, into `image` (cleared first) at its pixel ratio.
    static void drawBars(QImage& image, const QVector<float>& buckets, const QSizeF& size, qreal startX, qreal endX,
        const QColor& inside, const QColor& outside);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void trimStartChanged(double seconds);
    void trimEndChanged(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<Handle> handleAt(const QPointF& pos) const;
    QRectF handleRect(qreal centreX) const;

    QVector<float> m_buckets;
    double m_duration = 0;
    double m_trimStart = 0;
    double m_trimEnd = 0;
    qreal m_handleWidth = 8;
    std::function<void(Handle, double)> m_onHandleRelease;
    QImage m_barsImage;

    std::optional<Handle> m_pressedHandle;
    QPointF m_pressPos;
    bool m_dragging = false;
};

} // namespace corvane
