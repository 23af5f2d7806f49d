#pragma once

#include "app/ui/dashboard/LiveMeetingBannerModel.h"

#include <QAbstractButton>

class QLabel;

namespace corvane {

// The red card of a live meeting: one button over its whole rectangle with
// the recording dot and the running time, the title and "LIVE", the
// participants and an "Open" pill. Its counter runs while it is shown.
class LiveMeetingBanner final : public QAbstractButton {
    Q_OBJECT
public:
    LiveMeetingBanner(
        MeetingItem meeting, std::function<void()> action, Clock& clock = Clock::system(), QWidget* parent = nullptr);

    LiveMeetingBannerModel& model() const { return *m_model; }
    QLabel* durationLabel() const { return m_duration; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* participantsLabel() const { return m_participants; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LiveMeetingBannerModel* m_model;
    QLabel* m_duration = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_participants = nullptr;
};

} // namespace corvane
