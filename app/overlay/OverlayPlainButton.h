#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

#include <functional>
#include <optional>

namespace corvane {

// A button without system chrome for the floating cards: a text or a
// symbol in one colour, with padding, optionally framed at a fixed size on
// a round fill, drawn at an opacity of its own. It never takes the focus,
// so clicking it leaves the focus where the user had it.
class OverlayPlainButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit OverlayPlainButton(QWidget* parent = nullptr);
    // The cards' round "xmark" close button, calling `onClick` when pressed.
    static OverlayPlainButton* closeButton(QWidget* parent, std::function<void()> onClick);

    // Either a text or a symbol of the icon registry at `pointSize`.
    void setSymbol(const QString& symbolName, qreal pointSize);
    QString symbol() const { return m_symbol; }
    void setLabelFont(const QFont& font);
    void setForeground(const QColor& color);
    QColor foreground() const { return m_foreground; }
    void setPadding(const QMargins& padding);
    // A fixed frame with a circle of `fill` behind the label.
    void setCircle(QSize frame, const QColor& fill);
    void setCircleFill(const QColor& fill);
    void setContentOpacity(qreal opacity);
    qreal contentOpacity() const { return m_opacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF labelSize() const;

    QString m_symbol;
    qreal m_symbolSize = 0;
    QFont m_font;
    QColor m_foreground = Qt::white;
    QMargins m_padding;
    std::optional<QSize> m_circleFrame;
    QColor m_circleFill;
    qreal m_opacity = 1;
};

} // namespace corvane
