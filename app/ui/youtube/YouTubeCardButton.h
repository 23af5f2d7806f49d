#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

namespace corvane {

class YouTubeActivityIndicator;

// A flat button of the YouTube prompt and link sheet: an optional symbol or
// spinning indicator beside optional text, on an optional rounded or round
// fill, all drawn in one foreground colour.
class YouTubeCardButton : public QAbstractButton {
public:
    explicit YouTubeCardButton(QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, int size);
    // Shows the indicator in place of the symbol.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setTextFont(const QFont& font);
    void setForeground(const QColor& color);
    void setFill(const QColor& color);
    void setCornerRadius(qreal radius);
    void setCircle(bool circle);
    void setSpacing(int spacing);
    void setPadding(const QMargins& padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int leadingSize() const;
    void relayout();

    QString m_symbol;
    int m_symbolSize = 0;
    bool m_busy = false;
    QFont m_font;
    QColor m_foreground = Qt::black;
    QColor m_fill = Qt::transparent;
    qreal m_radius = 0;
    bool m_circle = false;
    int m_spacing = 6;
    QMargins m_padding;
    YouTubeActivityIndicator* m_spinner = nullptr;
};

} // namespace corvane
