/*
 * Answers what the controls should display for one recording view. look and content sort the phase
 * into a window style and a body, and the other methods settle details within that body, such as
 * which buttons, notes and labels appear. Results are worked out from the view's state and actions
 * on each call, with nothing cached. The methods ending in Key return string keys, not the text to
 * display.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsViewModel.h"

#include "app/screen-recording/ScreenRecordingFormat.h"

#include <algorithm>

namespace corvane {

using Phase = ScreenAreaRecordingCoordinator::Phase;

ScreenRecordingControlsViewModel::ScreenRecordingControlsViewModel(const ScreenRecordingControlsView& view)
    : m_view(view)
{
}

ScreenRecordingControlsViewModel::Look ScreenRecordingControlsViewModel::look() const
{
    switch (m_view.state.phase) {
    case Phase::selecting:
    case Phase::copied:
        return Look::darkIsland;
    case Phase::recording:
        return Look::capsule;
    // Preparing, finishing and failed land here, as do idle and reviewing, for which content
    // returns nothing.
    default:
        return Look::lightCard;
    }
}

ScreenRecordingControlsViewModel::Content ScreenRecordingControlsViewModel::content() const
{
    switch (m_view.state.phase) {
    case Phase::selecting:
        return Content::options;
    case Phase::recording:
        return Content::recordingBar;
    case Phase::preparing:
    case Phase::finishing:
        return Content::progress;
    case Phase::copied:
        return Content::result;
    case Phase::failed:
        // Either missing permission turns a failure into the guide; permissionKind then decides
        // which one it explains.
        return m_view.state.needsScreenPermission || m_view.state.needsMicrophonePermission ? Content::permissionGuide
                                                                                            : Content::failure;
    // The switch has no default, so a compiler with switch warnings can point out a phase added
    // later without a body.
    case Phase::idle:
    case Phase::reviewing:
        break;
    }
    return Content::nothing;
}

// A start later than now counts as zero. Minutes are not carried into hours: 3725 seconds read
// 62:05.
QString ScreenRecordingControlsViewModel::elapsedText(const QDateTime& startedAt, const QDateTime& now)
{
    // Truncated towards zero, so 59.9 seconds still reads 00:59.
    const qint64 seconds = std::max<qint64>(0, startedAt.msecsTo(now) / 1000);
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

QList<int> ScreenRecordingControlsViewModel::frameRates(ScreenRecordingFormat format)
{
    return allowedFramesPerSecond(format);
}

bool ScreenRecordingControlsViewModel::isRecordEnabled() const
{
    // Only the camera holds the recording back; a missing microphone never does.
    if (!m_view.state.cameraEnabled)
        return true;
    // With the camera on, all three must hold: preparation is over, the camera is ready and no
    // error is set. Turning the camera off lifts the wait.
    return !m_view.state.cameraPreparing && m_view.state.cameraReady && !m_view.state.cameraErrorMessage;
}

// The microphone switch can stay on while GIF is selected, so the format is checked as well;
// showsCameraOptions does the same for the camera.
bool ScreenRecordingControlsViewModel::showsMicrophoneSource() const
{
    return m_view.state.microphoneEnabled && m_view.state.format == ScreenRecordingFormat::mp4;
}

bool ScreenRecordingControlsViewModel::showsCameraOptions() const
{
    return m_view.state.format == ScreenRecordingFormat::mp4 && m_view.state.cameraEnabled;
}

const char* ScreenRecordingControlsViewModel::voiceHintKey() const
{
    return m_view.state.format == ScreenRecordingFormat::gif ? "screen_recording.gif_voice_hint"
                                                             : "screen_recording.voice_hint";
}

// A raw format name of mp4 at 30 frames per second gives "MP4 · 30 FPS".
QString ScreenRecordingControlsViewModel::recordingSubtitle() const
{
    return toRaw(m_view.state.format).toUpper() + QStringLiteral(" \u00B7 ")
        + QString::number(m_view.state.framesPerSecond) + QStringLiteral(" FPS");
}

// The order matters: cancelling overrides the phase, and preparing comes before the format check,
// so a GIF has its own text only while finishing.
const char* ScreenRecordingControlsViewModel::progressKey() const
{
    if (m_view.state.isCancelling)
        return "screen_recording.cancelling";
    if (m_view.state.phase == Phase::preparing)
        return "screen_recording.preparing";
    if (m_view.state.format == ScreenRecordingFormat::gif)
        return "screen_recording.gif_finishing";
    return "screen_recording.finishing";
}

// Finishing shares the progress body with preparing but offers no cancel.
bool ScreenRecordingControlsViewModel::showsProgressCancel() const { return m_view.state.phase == Phase::preparing; }

// Goes by the format of the last recording, not the selected format that recordingSubtitle and
// progressKey read. pasteHintKey follows the same rule.
const char* ScreenRecordingControlsViewModel::copiedTitleKey() const
{
    return m_view.state.lastRecordingFormat == ScreenRecordingFormat::gif ? "screen_recording.gif_copied"
                                                                          : "screen_recording.copied";
}

const char* ScreenRecordingControlsViewModel::pasteHintKey() const
{
    return m_view.state.lastRecordingFormat == ScreenRecordingFormat::gif ? "screen_recording.gif_paste_hint"
                                                                          : "screen_recording.paste_hint";
}

// The presence of a message counts, so even an empty one shows the note.
bool ScreenRecordingControlsViewModel::showsCameraInterruptedNote() const
{
    return m_view.state.cameraErrorMessage.has_value();
}

// A button is offered only if its action is set; showsEdit works the same way.
bool ScreenRecordingControlsViewModel::showsSave() const { return static_cast<bool>(m_view.actions.save); }

bool ScreenRecordingControlsViewModel::showsEdit() const { return static_cast<bool>(m_view.actions.editRecording); }

// Copying again takes the primary place only when there is no save action.
bool ScreenRecordingControlsViewModel::isCopyAgainPrimary() const { return !showsSave(); }

// While a save is running the follow-ups are disabled, and saveKey switches to the saving label.
bool ScreenRecordingControlsViewModel::areFollowUpsEnabled() const { return !m_view.state.isSavingLastRecording; }

const char* ScreenRecordingControlsViewModel::saveKey() const
{
    return m_view.state.isSavingLastRecording ? "screen_recording.saving" : "screen_recording.save";
}

// Empty unless there is a recording whose copy failed. A failed GIF export then selects the MP4
// hint over the general one.
const char* ScreenRecordingControlsViewModel::fileHintKey() const
{
    if (!m_view.state.hasLastRecording || !m_view.state.copyFailed)
        return "";
    return m_view.state.gifExportFailed ? "screen_recording.gif_saved_mp4_hint" : "screen_recording.file_saved_hint";
}

// Screen comes first when both permissions are missing. With neither missing this still returns
// microphone, so it is meaningful only when content gives permissionGuide.
ScreenRecordingPermissionKind ScreenRecordingControlsViewModel::permissionKind() const
{
    return m_view.state.needsScreenPermission ? ScreenRecordingPermissionKind::screen
                                              : ScreenRecordingPermissionKind::microphone;
}

} // namespace corvane
