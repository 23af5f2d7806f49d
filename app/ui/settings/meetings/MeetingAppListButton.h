#pragma once

#include <QAbstractButton>

namespace corvane::SettingsUI {

// The plain remove button of the app lists: "xmark.circle.fill" in the
// secondary colour, no frame.
class MeetingAppListButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MeetingAppListButton(QWidget* parent = nullptr, qreal symbolSize = 12);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};

} // namespace corvane::SettingsUI
