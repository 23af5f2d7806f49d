#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

namespace corvane {

// The small square or round picture at the head of a floating card: an
// application's icon scaled to fit, or a symbol on a tinted fill, both
// clipped to the badge's shape. It takes no clicks.
class OverlayBadge final : public QWidget {
    Q_OBJECT
public:
    // A circle unless a corner radius is given.
    explicit OverlayBadge(int side, QWidget* parent = nullptr);

    void setCornerRadius(qreal radius);
    bool isCircle() const { return m_cornerRadius < 0; }
    void setFill(const QColor& fill);
    QColor fill() const { return m_fill; }
    void setSymbol(const QString& symbolName, qreal pointSize);
    QString symbol() const { return m_symbol; }
    void setSymbolColor(const QColor& color);
    QColor symbolColor() const { return m_symbolColor; }
    // Drawn instead of the fill and the symbol while it is not null.
    void setImage(const QIcon& image, qreal opacity = 1);
    bool hasImage() const { return !m_image.isNull(); }
    qreal imageOpacity() const { return m_imageOpacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius = -1;
    QColor m_fill = Qt::transparent;
    QString m_symbol;
    qreal m_symbolSize = 0;
    QColor m_symbolColor = Qt::white;
    QIcon m_image;
    qreal m_imageOpacity = 1;
};

} // namespace corvane
