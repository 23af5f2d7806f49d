#pragma once

#include <QAbstractButton>

namespace corvane {

// The welcome screen's calendar offer: an orange calendar symbol, a grey
// line of text and a chevron on a faint orange rounded fill.
class EmptyStateCalendarRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit EmptyStateCalendarRow(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
