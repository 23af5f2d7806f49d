#pragma once

#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/ui/shell/WorkspaceButtons.h"

#include <QPointer>

#include <memory>

class QMenu;

namespace corvane {

// The home screen's screen-recording capsule beside "Add files": a click
// brings the session forward (or starts one), and its context menu reopens
// the last recording in the editor when nothing else runs.
class DashboardScreenRecordingButton final : public WorkspaceCapsuleButton {
    Q_OBJECT
public:
    using Phase = ScreenAreaRecordingCoordinator::Phase;

    explicit DashboardScreenRecordingButton(ScreenAreaRecordingCoordinator& recording, QWidget* parent = nullptr);

    // Whether the menu offers "edit recording": when a recording could begin
    // and there is one to edit.
    static bool offersEdit(Phase phase, bool isSaving, bool hasReviewSource);

    // "screen_recording.recording" while recording, else empty.
    QString accessibleValueText() const;
    // The menu for the state now; empty when there is nothing to edit.
    std::unique_ptr<QMenu> makeContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();

    QPointer<ScreenAreaRecordingCoordinator> m_recording;
};

} // namespace corvane
