#pragma once

#include "app/ui/dictation/DictationDemoAnimationModel.h"

#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

// The looping dictation demo on screen: an imitation text field typing the
// sample sentence and a small pill that listens, then is done. It runs
// while shown and starts afresh each time it comes back.
class DictationDemoAnimation final : public QWidget {
    Q_OBJECT
public:
    using Style = DictationDemoAnimationModel::Style;

    explicit DictationDemoAnimation(Style style, Clock* clock = nullptr, QWidget* parent = nullptr);

    DictationDemoAnimationModel& model() { return m_model; }
    QSize sizeHint() const override;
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

    DictationDemoAnimationModel m_model;
    QVariantAnimation m_fadeIn;
    QVariantAnimation m_pillIn;
    // The size last given to the layout.
    QSize m_laidOutSize;
};

} // namespace corvane
