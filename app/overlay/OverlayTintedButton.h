#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

#include <optional>

namespace corvane {

// The small tinted buttons of the floating cards (Stop, Keep, Continue,
// View Note): an optional symbol and a text in one colour on a rounded
// fill, with an optional border inside its edge. Like the cards' other
// buttons it never takes the focus.
class OverlayTintedButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int symbolSpacing = 5;

    explicit OverlayTintedButton(QWidget* parent = nullptr);

    // A symbol of the icon registry before the text; none when empty.
    void setSymbol(const QString& symbolName, qreal pointSize);
    QString symbol() const { return m_symbol; }
    void setLabelFont(const QFont& font);
    void setPadding(const QMargins& padding);
    void setCornerRadius(qreal radius);
    void setForeground(const QColor& color);
    QColor foreground() const { return m_foreground; }
    void setFill(const QColor& fill);
    QColor fill() const { return m_fill; }
    // A one-pixel border inside the edge; none when unset.
    void setBorder(std::optional<QColor> border);
    std::optional<QColor> border() const { return m_border; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_symbolSize = 0;
    QFont m_font;
    QMargins m_padding { 10, 6, 10, 6 };
    qreal m_cornerRadius = 6;
    QColor m_foreground = Qt::white;
    QColor m_fill = Qt::transparent;
    std::optional<QColor> m_border;
};

} // namespace corvane
