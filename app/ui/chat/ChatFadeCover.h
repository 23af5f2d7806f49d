#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace corvane {

// Fades a chat surface in or out by laying a cover of its background colour
// over it whose opacity runs down (in) or up (out). A web page cannot be
// drawn at an opacity of its own; a cover above it can.
class ChatFadeCover final : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 250;

    // The cover goes once the surface is fully shown.
    static ChatFadeCover* fadeIn(QWidget* surface, const QColor& color, int ms = durationMs);
    // `done` runs once the surface is fully covered; the cover goes then too.
    static ChatFadeCover* fadeOut(
        QWidget* surface, const QColor& color, std::function<void()> done, int ms = durationMs);

    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChatFadeCover(QWidget* surface, const QColor& color);

    QColor m_color;
    qreal m_opacity = 0;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace corvane
