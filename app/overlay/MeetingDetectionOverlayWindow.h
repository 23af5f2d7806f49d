#pragma once

#include "app/overlay/OverlayPanel.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// The one floating window of the meeting overlays: frameless, above other
// windows on every desktop, shown without taking the focus, dragged by its
// background. Its card sits 16 pixels from the right and 8 from the top of
// the primary screen's available area, with the card's shadow margin around
// it; it grows or shrinks to each card over 0.2 s and is placed again when
// the screens change. Translucent and faded where a compositor runs, else
// cut to the card's shape with instant fades (that still end after their
// time). Main thread.
class MeetingDetectionOverlayWindow final : public QWidget, public OverlayPanel {
    Q_OBJECT
public:
    static constexpr QSize initialCardSize { 380, 60 };
    static constexpr QSize minimumCardSize { 340, 44 };
    static constexpr int rightInset = 16;
    static constexpr int topInset = 8;
    static constexpr int resizeMs = 200;

    struct Dependencies {
        // The primary screen's available area; default: Qt's.
        std::function<std::optional<QRect>()> availableArea;
        std::optional<bool> translucent; // default: whether a compositor runs
    };

    MeetingDetectionOverlayWindow();
    explicit MeetingDetectionOverlayWindow(Dependencies dependencies);
    ~MeetingDetectionOverlayWindow() override;

    // The card's size for a size hint: at least 340 x 44.
    static QSize cardSizeFor(QSize hint);
    // The window's place for a card of `cardSize` at the top-right of `area`.
    static QPoint topRightPosition(const QRect& area, QSize cardSize);

    // OverlayPanel.
    void setContent(std::unique_ptr<OverlayCard> card) override;
    void clearContent() override;
    OverlayCard* content() const override { return m_card; }
    void fadeIn(std::function<void()> completion) override;
    void fadeOut(std::function<void()> completion) override;
    void orderOut() override;
    void setAlpha(double alpha) override;
    double alpha() const override { return m_alpha; }
    bool isShown() const override { return isVisible(); }
    bool isPresented() const override;
    bool isOnActiveDesktop() const override;

    // The card's size now (the window without its shadow margin), and the
    // size the running resize ends at.
    QSize cardSize() const;
    QSize targetCardSize() const { return m_targetCardSize; }
    bool isTranslucent() const { return m_translucent; }

    void positionAtTopRight();
    // The screens or their available areas changed.
    void screenParametersChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void resizeCard(QSize cardSize);
    void fadeTo(double alpha, int durationMs, QEasingCurve curve, std::function<void()> completion);
    void interruptFade();
    void finishFade();
    void updateMask();

    Dependencies m_deps;
    bool m_translucent = false;
    QPointer<OverlayCard> m_card;
    QSize m_targetCardSize;
    QVariantAnimation m_resize;
    QVariantAnimation m_fade;
    QTimer m_instantFade;
    std::function<void()> m_fadeCompletion;
    double m_alpha = 1;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_systemMove = false;
    bool m_stickOnExpose = false;
};

} // namespace corvane
