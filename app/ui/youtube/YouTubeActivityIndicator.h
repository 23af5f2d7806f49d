#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace corvane {

// A small indeterminate progress ring for the YouTube prompt, spinning
// while it is visible.
class YouTubeActivityIndicator : public QWidget {
    Q_OBJECT
public:
    YouTubeActivityIndicator(int diameter, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QVariantAnimation* m_spin;
    qreal m_angle = 0;
};

} // namespace corvane
