#pragma once

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QWidget>

namespace corvane {

// An event row's day: the abbreviated month in capitals over the day of the
// month, on a rounded square; the highlighted one is drawn in the primary
// colour with a border.
class DateBlock final : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 52;

    DateBlock(QDateTime date, bool highlighted, QLocale locale, QTimeZone zone, QWidget* parent = nullptr);

    bool isHighlighted() const { return m_highlighted; }
    QString monthText() const;
    QString dayText() const;

    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QDateTime m_date;
    bool m_highlighted;
    QLocale m_locale;
    QTimeZone m_zone;
};

} // namespace corvane
