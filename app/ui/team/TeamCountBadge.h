#pragma once

#include <QWidget>

namespace corvane {

// The members header's count: the number in small secondary type on a faint
// rounded tile.
class TeamCountBadge : public QWidget {
    Q_OBJECT
public:
    explicit TeamCountBadge(QWidget* parent = nullptr);

    void setCount(qsizetype count);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text = QStringLiteral("0");
};

} // namespace corvane
