#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A circle filled with a faint diagonal gradient between two colours, and a
// symbol on it painted with the same gradient at full strength: the badge
// of the library's empty states.
class GradientBadge : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QColor first;
        QColor second;
        qreal firstFillOpacity = 0.2;
        qreal secondFillOpacity = 0.15;
    };

    GradientBadge(qreal diameter, qreal symbolSize, const QString& symbol, Style style, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setStyle(Style style);
    const QString& symbol() const { return m_symbol; }
    const Style& style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_diameter;
    qreal m_symbolSize;
    QString m_symbol;
    Style m_style;
};

} // namespace corvane
