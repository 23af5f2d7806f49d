#pragma once

#include "app/ui/dictation/DictationDemoAnimationModel.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace corvane {

// The looping dictation demo on screen: an imitation text field typing the
// sample sentence and a small pill that listens, then is done. It runs
// while shown and starts afresh each time it comes back.
class DictationDemoAnimation final : public QWidget {
    Q_OBJECT
public:
    using Style = DictationDemoAnimationModel::Style;

    // The fade-in and the pill's spring are drawn at this rate: the pill is
    // small and its spring short, so thirty frames a second look the same as
    // the display's sixty, for half the work.
    static constexpr int transitionFrameMs = 33;

    explicit DictationDemoAnimation(Style style, Clock* clock = nullptr, QWidget* parent = nullptr);

    DictationDemoAnimationModel& model() { return m_model; }
    QSize sizeHint() const override;
    // Whether the fade-in or the pill's spring is being drawn.
    bool transitioning() const { return m_transitionFrames.isActive(); }
    // The height that holds the field and, below it, the pill whole.
    int heightWithPill() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Metrics {
        double textSize, fieldHeight, trailingInset, pillTextSize, doneSymbolSize, spacing;
        double pillInsetX, pillInsetY;
    };
    Metrics metrics() const;
    QSizeF pillSize() const;

    // A transition from 0 to 1 along its curve, on the real clock.
    struct Transition {
        int durationMs;
        QEasingCurve curve;
        QElapsedTimer started;
        bool running() const { return started.isValid() && started.elapsed() < durationMs; }
        // 1 once done (or never started).
        double value() const;
    };
    void start(Transition& transition);
    void transitionFrame();

    DictationDemoAnimationModel m_model;
    Transition m_fadeIn { 450, QEasingCurve::OutBack, {} };
    Transition m_pillIn { 300, QEasingCurve::OutBack, {} };
    QTimer m_transitionFrames;
    // The size last given to the layout.
    QSize m_laidOutSize;
};

} // namespace corvane
