#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

// A member's 28-point circle with its initials, on a faint fill of the
// primary label colour.
class TeamMemberAvatar : public QWidget {
    Q_OBJECT
public:
    explicit TeamMemberAvatar(QWidget* parent = nullptr);

    void set(const QString& initials, qreal fillOpacity);
    const QString& initials() const { return m_initials; }
    qreal fillOpacity() const { return m_fillOpacity; }

    static constexpr int side = 28;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
    qreal m_fillOpacity = 0.08;
};

} // namespace corvane
