#pragma once

#include "app/overlay/OverlayCard.h"

#include <QIcon>

#include <functional>
#include <optional>

namespace corvane {

class OverlayPlainButton;
class OverlayTextLabel;
class TakeNotesButtonWithMenu;

// The card shown when a meeting application starts using the microphone:
// the application's icon (a green camera without one), "Meeting detected"
// over the calendar title or the application's name, the take-notes split
// button and a small close button that brightens while the pointer is over
// the card. It only forwards clicks; the controller closes it.
class MeetingDetectionOverlayView final : public OverlayCard {
    Q_OBJECT
public:
    static constexpr int iconSize = 36;
    // The subtitle wraps beyond this width, within two lines.
    static constexpr int subtitleMaxWidth = 240;

    MeetingDetectionOverlayView(QString appName, QIcon appIcon, std::optional<QString> meetingTitle,
        std::function<void()> onTakeNotes, std::function<void()> onExcludeApp, std::function<void()> onOpenSettings,
        std::function<void()> onDismiss, QWidget* parent = nullptr);
    ~MeetingDetectionOverlayView() override;

    QString appName() const { return m_appName; }
    QWidget* iconView() const { return m_icon; }
    OverlayTextLabel* titleLabel() const { return m_title; }
    OverlayTextLabel* subtitleLabel() const { return m_subtitle; }
    TakeNotesButtonWithMenu* takeNotes() const { return m_takeNotes; }
    OverlayPlainButton* closeButton() const { return m_close; }

protected:
    void applyTheme(const OverlayTheme& theme) override;

private:
    QString m_appName;
    QWidget* m_icon = nullptr;
    OverlayTextLabel* m_title = nullptr;
    OverlayTextLabel* m_subtitle = nullptr;
    TakeNotesButtonWithMenu* m_takeNotes = nullptr;
    OverlayPlainButton* m_close = nullptr;
};

} // namespace corvane
