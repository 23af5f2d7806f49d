#pragma once

#include <QRectF>
#include <QWidget>

namespace corvane {

class RecordingChipView;

// A recording's capsule drawn over its view model: the play area, time and
// length, the audio and transcription indicators, the trimmed badge, and the
// menu on a right click. Its painting reads only the model's worked-out state.
class RecordingChip : public QWidget {
    Q_OBJECT
public:
    explicit RecordingChip(RecordingChipView& model, QWidget* parent = nullptr);

    RecordingChipView& model() const { return m_model; }
    // Where the clickable parts are, for the current size.
    QRectF playRect() const;
    QRectF transcriptionRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout {
        QRectF play, time, dot, length, problem, problemText, transcription, transcriptionText, badge;
        qreal width = 0;
    };
    Layout layout() const;

    RecordingChipView& m_model;
    int m_spinnerPhase = 0;
};

} // namespace corvane
