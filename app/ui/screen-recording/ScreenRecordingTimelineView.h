#pragma once

#include "app/ui/screen-recording/ScreenRecordingTimelineLogic.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>

namespace corvane {

// The review editor's filmstrip: thumbnails, dimmed trims, hatched cuts, the
// cut selection, the playhead and two handles. It holds no edit state; the
// editor sets all inputs as one value on every update and applies what the
// callbacks report. Full width, exactly 72 pt high.
class ScreenRecordingTimelineView : public QWidget {
    Q_OBJECT
public:
    using Control = ScreenRecordingTimelineLogic::Control;

    explicit ScreenRecordingTimelineView(QWidget* parent = nullptr);

    void setInputs(ScreenRecordingTimelineInputs inputs);
    // Moves the playhead alone, repainting only where it was and is.
    void setPlayhead(double time);
    ScreenRecordingTimelineLogic& logic() { return m_logic; }
    const ScreenRecordingTimelineLogic& logic() const { return m_logic; }

    // Texts and names read by assistive technology, and the focus.
    QString hint() const;
    QString label(Control control) const;
    QString identifier(Control control) const;
    QString valueText(Control control) const;
    QRectF accessibleRect(Control control) const;
    // The stand-in objects that carry the parts' identifiers.
    QObject* partObject(Control control) const;
    void focusControl(Control control);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    enum class Press { none, filmstrip, handle };
    // What the layer under the playhead and handles shows; equal keys draw
    // the same pixels.
    struct LayerKey {
        QSize pixels;
        qint64 ratio = 0;
        double duration = 0;
        double trimStart = 0;
        double trimEnd = 0;
        QList<ScreenRecordingEditRange> removedRanges;
        std::optional<double> markedStart;
        std::optional<double> markedEnd;
        bool isSelectingCut = false;
        QList<qint64> frames;
        bool operator==(const LayerKey&) const = default;
    };
    // What the handle layer shows; equal keys draw the same pixels.
    struct HandleKey {
        QSize pixels;
        qint64 ratio = 0;
        bool isSelectingCut = false;
        QList<QRectF> boxes; // each handle's box and focus ring
        std::optional<Control> focused;
        bool operator==(const HandleKey&) const = default;
    };
    void refreshNames();
    // The filmstrip only changes with its pictures or size, while the
    // playhead and handles repaint on every drag step.
    const QImage& filmstrip(const QRectF& strip, qreal ratio);
    // Filmstrip, dims, cuts, the cut selection and the trim outline: redrawn
    // only when one of them changes, so a playhead step repaints two narrow
    // strips over it instead of the whole timeline.
    const QImage& staticLayer(qreal ratio);
    // Dims, cuts, the cut selection and the trim outline, into m_overlay.
    void drawOverlay();
    LayerKey layerKey(qreal ratio) const;
    // Both handles, with the focus ring, over a clear picture: drawn again
    // only when one moves or the focus changes, not on a playhead step.
    const QImage& handleLayer(qreal ratio);
    HandleKey handleKey(qreal ratio) const;
    // The area the playhead with its cap covers, antialiasing included.
    QRect playheadStrip() const;

    ScreenRecordingTimelineLogic m_logic;
    Press m_press = Press::none;
    Control m_pressedHandle = Control::start;
    QPointF m_pressPoint;
    std::array<QObject*, 3> m_parts {};
    QImage m_filmstrip;
    QList<qint64> m_filmstripKey;
    QImage m_layer;
    std::optional<LayerKey> m_layerKey; // what m_layer was drawn from
    QImage m_overlay; // the layer without its filmstrip
    std::optional<LayerKey> m_overlayKey; // what m_overlay was drawn from, frames left out
    bool m_layerStale = false; // inputs changed since
    QImage m_handles;
    std::optional<HandleKey> m_handlesKey; // what m_handles was drawn from
};

} // namespace corvane
