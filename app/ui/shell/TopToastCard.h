#pragma once

#include <QColor>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace corvane {

// A toast card over the top edge of a host widget: a tinted symbol in a
// circle, a title over a message, then small buttons. Cards of one host are
// stacked by their order (the error toast above the recording toast), at
// most 480 pixels wide and 12 below the top, over every other child. They
// slide in from the top edge while fading in, and leave the same way.
class TopToastCard : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal reveal READ reveal WRITE setReveal)
public:
    // Lower orders sit higher.
    TopToastCard(int order, QWidget* host);
    ~TopToastCard() override;

    static constexpr int maximumWidth = 480;
    static constexpr int topInset = 12;
    static constexpr int spacingBetweenCards = 8;
    static constexpr int animationMs = 350;

    void setSymbol(const QString& symbolName, const QColor& color);
    void setTitle(const QString& title);
    // Plain text; wraps, within `maxLines` when not 0.
    void setMessage(const QString& message, int maxLines = 0);
    // A small bordered button at the end of the row, in the order added.
    QPushButton* addButton(const QString& text, bool secondary);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QString symbolName() const { return m_symbol; }
    QColor symbolColor() const { return m_color; }
    int order() const { return m_order; }

    // Slides in; once the card is shown.
    void enter();
    // Slides out and deletes itself; idempotent.
    void leave();
    bool isLeaving() const { return m_leaving; }

    qreal reveal() const { return m_reveal; }
    void setReveal(qreal reveal);

    // Places every card of `host` in its slot.
    static void arrange(QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();
    // The card's height at `width`, shadow margins included.
    int heightAt(int width) const;

    int m_order;
    QPointer<QWidget> m_host;
    QWidget* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QList<QPair<QPushButton*, bool>> m_buttonList;
    QString m_symbol;
    QColor m_color;
    int m_maxLines = 0;
    qreal m_reveal = 1;
    bool m_leaving = false;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QPointer<QPropertyAnimation> m_animation;
};

} // namespace corvane
