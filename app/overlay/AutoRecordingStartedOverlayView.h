#pragma once

#include "app/overlay/OverlayCard.h"

#include <QIcon>

#include <functional>
#include <optional>

namespace corvane {

class DesktopAnimations;
class OverlayBadge;
class OverlayPlainButton;
class OverlayTextLabel;
class OverlayTintedButton;
class RecordingPulseIndicator;

// The card that says a detected meeting is now being recorded without the
// user having asked: the application's icon (a green camera without one),
// "Recording <app>" over the meeting's title when there is one, a pulsing
// red light, Stop and close. It only forwards clicks; the controller
// closes it.
class AutoRecordingStartedOverlayView final : public OverlayCard {
    Q_OBJECT
public:
    static constexpr int titleMaxWidth = 240;

    // `animations` says whether to pulse; none: the desktop's setting.
    AutoRecordingStartedOverlayView(QString appName, QIcon appIcon, std::optional<QString> meetingTitle,
        std::function<void()> onStop, std::function<void()> onDismiss, DesktopAnimations* animations = nullptr,
        QWidget* parent = nullptr);
    ~AutoRecordingStartedOverlayView() override;

    OverlayBadge* badge() const { return m_badge; }
    OverlayTextLabel* titleLabel() const { return m_title; }
    // None without a meeting title.
    OverlayTextLabel* meetingTitleLabel() const { return m_meetingTitle; }
    RecordingPulseIndicator* indicator() const { return m_indicator; }
    OverlayTintedButton* stopButton() const { return m_stop; }
    OverlayPlainButton* closeButton() const { return m_close; }

protected:
    void applyTheme(const OverlayTheme& theme) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    DesktopAnimations* m_animations;
    OverlayBadge* m_badge = nullptr;
    OverlayTextLabel* m_title = nullptr;
    OverlayTextLabel* m_meetingTitle = nullptr;
    RecordingPulseIndicator* m_indicator = nullptr;
    OverlayTintedButton* m_stop = nullptr;
    OverlayPlainButton* m_close = nullptr;
};

} // namespace corvane
