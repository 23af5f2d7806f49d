#pragma once

#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/ui/shell/SidebarRowSurface.h"

#include <QPointer>

#include <memory>

class QMenu;

namespace corvane {

// The sidebar's entry to screen recording. It mirrors the recording
// coordinator: selected with a red dot while recording, the global shortcut
// at its right edge, a click brings the session forward or starts one, and
// its context menu acts on the last finished recording.
class SidebarScreenRecordingButton : public SidebarRow {
    Q_OBJECT
public:
    using Phase = ScreenAreaRecordingCoordinator::Phase;

    SidebarScreenRecordingButton(ScreenAreaRecordingCoordinator& recording, ScreenRecordingShortcutManager& shortcuts,
        QWidget* parent = nullptr);

    static bool recordingMark(Phase phase) { return phase == Phase::recording; }
    static bool copyAgainBlocked(Phase phase, bool isSavingLastRecording);
    static bool shortcutShown(bool isCapturingShortcut, const std::optional<QString>& registrationError)
    {
        return !isCapturingShortcut && !registrationError;
    }

    bool showsRecordingMark() const;
    bool showsShortcut() const;
    // The context menu for the current state; none without a last recording.
    std::unique_ptr<QMenu> makeContextMenu();
    QString accessibleValueText() const override;

    static constexpr qreal badgeSize = 24;
    static constexpr qreal dotSize = 6;
    static constexpr qreal spacing = 10;
    // The red of the rose tone.
    static QColor dotColor() { return QColor::fromRgbF(0.91f, 0.22f, 0.34f); }

protected:
    QSizeF contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& content, ColorScheme scheme) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();

    QPointer<ScreenAreaRecordingCoordinator> m_recording;
    QPointer<ScreenRecordingShortcutManager> m_shortcuts;
};

} // namespace corvane
