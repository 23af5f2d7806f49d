#pragma once

#include "app/overlay/OverlayCard.h"

#include <functional>

namespace corvane {

class OverlayBadge;
class OverlayPlainButton;
class OverlayTextLabel;
class OverlayTintedButton;

// The question asked when a recording of a call hears no audio: "No audio
// from the call", "Keep recording <app>?", Keep, Stop and close. It only
// forwards clicks; the controller closes it and treats close as Keep.
class AudioSilenceConfirmationOverlayView final : public OverlayCard {
    Q_OBJECT
public:
    AudioSilenceConfirmationOverlayView(QString appName, std::function<void()> onKeep, std::function<void()> onStop,
        std::function<void()> onDismiss, QWidget* parent = nullptr);
    ~AudioSilenceConfirmationOverlayView() override;

    OverlayBadge* icon() const { return m_icon; }
    OverlayTextLabel* titleLabel() const { return m_title; }
    OverlayTextLabel* questionLabel() const { return m_question; }
    OverlayTintedButton* keepButton() const { return m_keep; }
    OverlayTintedButton* stopButton() const { return m_stop; }
    OverlayPlainButton* closeButton() const { return m_close; }

protected:
    void applyTheme(const OverlayTheme& theme) override;

private:
    OverlayBadge* m_icon = nullptr;
    OverlayTextLabel* m_title = nullptr;
    OverlayTextLabel* m_question = nullptr;
    OverlayTintedButton* m_keep = nullptr;
    OverlayTintedButton* m_stop = nullptr;
    OverlayPlainButton* m_close = nullptr;
};

} // namespace corvane
