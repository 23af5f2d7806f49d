#pragma once

#include <QWidget>

namespace corvane {

// A full-width hairline between the member and invitation rows.
class TeamDivider : public QWidget {
    Q_OBJECT
public:
    explicit TeamDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
