/*
 * Copies the current view, m_view, into widgets that must already exist, with one function per
 * panel of the recording controls. Values come from the view's state, from a binding's getter
 * where one is set, or from a short-lived ScreenRecordingControlsViewModel that decides what is
 * visible and enabled. Nothing is kept between calls except what the widgets themselves hold, so a
 * function can run again after each change of the view. User input travels the other way, through
 * the setters and actions connected when the panels are built.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"
#include "app/ui/screen-recording/ScreenRecordingIslandParts.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/screen-recording/ScreenRecordingControlsPlacement.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "app/ui/screen-recording/ScreenRecordingPermissionGuide.h"
#include "core/util/LocalizedText.h"
#include "platform/bundle/Bundle.h"
#include "platform/session/SessionCapabilities.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

using Look = ScreenRecordingControlsViewModel::Look;
using Content = ScreenRecordingControlsViewModel::Content;

} // namespace

// Refreshes the options panel from the state and the bindings. A choice the user can edit is read
// through its binding's getter first; the state, or a fixed default, stands in when no getter is
// set. GIF leaves the voice and camera toggles visible but disabled, with a hint that says why.
void ScreenRecordingControlsWidget::applyOptions()
{
    const ScreenRecordingControlsState& s = m_view.state;
    const ScreenRecordingControlsViewModel model(m_view);
    const bool gif = s.format == ScreenRecordingFormat::gif;
    island::setText(m_regionSize, s.regionSize.value_or(QString()));
    island::setShown(m_regionSize, s.regionSize.has_value());

    // The highlighted segment follows the binding, while the frame rates and the GIF rules in this
    // function follow the state's format.
    const ScreenRecordingFormat format = m_view.format.get ? m_view.format.get() : s.format;
    // The cast relies on buildOptions() storing an IslandSegments in m_format with MP4 as segment
    // 0 and GIF as segment 1. Reordering the titles there means changing the index here.
    static_cast<island::IslandSegments*>(m_format)->setCurrent(format == ScreenRecordingFormat::gif ? 1 : 0);

    // Each entry pairs a label with the plain number, so a rate of 30 becomes "30 FPS" carrying
    // 30. The picker's handler in buildOptions() reads that number back with toInt() and does not
    // parse the label.
    QList<QPair<QString, QVariant>> rates;
    for (const int rate : ScreenRecordingControlsViewModel::frameRates(s.format))
        rates.append({ QString::number(rate) + QStringLiteral(" FPS"), rate });
    island::fillPicker(
        m_framesPerSecond, rates, m_view.framesPerSecond.get ? m_view.framesPerSecond.get() : s.framesPerSecond);

    island::IslandSwitch* voice = static_cast<island::IslandToggle*>(m_voice)->control();
    {
        // Signals stay blocked while the switch is brought in line with the view, so a refresh is
        // not announced as a change. The block ends with this scope, before the enabled state is
        // touched.
        const QSignalBlocker blocker(voice);
        const bool on = m_view.microphone.get ? m_view.microphone.get() : s.microphoneEnabled;
        if (voice->isChecked() != on)
            voice->setChecked(on);
    }
    island::setEnabledIfChanged(m_voice, !gif);

    island::setShown(m_microphoneSourceRow, model.showsMicrophoneSource());
    // A device message needs both conditions: with the source row hidden, a message left in the
    // state must not stand there alone.
    island::setShown(m_microphoneMessage, model.showsMicrophoneSource() && s.microphoneDeviceMessage.has_value());
    // A hidden picker is not refilled; it keeps its earlier entries until the row is shown again.
    // Without a getter the selected ID is an empty string.
    if (model.showsMicrophoneSource()) {
        island::fillPicker(m_microphoneSource, island::deviceChoices(s.microphoneDeviceOptions),
            m_view.microphoneDeviceID.get ? m_view.microphoneDeviceID.get() : QString());
        island::setText(m_microphoneMessage, s.microphoneDeviceMessage.value_or(QString()));
    }
    island::setText(m_voiceHint,
        gif ? localizedKey("screen_recording.gif_voice_hint", "GIFs have no sound, so voice is not recorded.")
            : localizedKey("screen_recording.voice_hint", "Records your microphone along with the screen."));

    island::IslandSwitch* camera = static_cast<island::IslandToggle*>(m_camera)->control();
    {
        // Same pattern as the voice switch: blocked signals, and a write only when the value
        // differs.
        const QSignalBlocker blocker(camera);
        const bool on = m_view.camera.get ? m_view.camera.get() : s.cameraEnabled;
        if (camera->isChecked() != on)
            camera->setChecked(on);
    }
    island::setEnabledIfChanged(m_camera, !gif);
    island::setShown(m_cameraMP4Hint, gif);
    const bool cameraOptions = model.showsCameraOptions();
    island::setShown(m_cameraSourceRow, cameraOptions);
    island::setShown(m_cameraMessage, cameraOptions && s.cameraDeviceMessage.has_value());
    island::setShown(m_cameraSizeRow, cameraOptions);
    // While the camera options are visible, exactly one of these three is shown. Preparing wins
    // over an error, and the hint needs neither: with cameraPreparing true and an old error
    // message still set, only the loading row appears. With the options hidden, all three are
    // hidden.
    island::setShown(m_cameraLoading, cameraOptions && s.cameraPreparing);
    island::setShown(m_cameraError, cameraOptions && !s.cameraPreparing && s.cameraErrorMessage.has_value());
    island::setShown(m_cameraHint, cameraOptions && !s.cameraPreparing && !s.cameraErrorMessage);
    if (cameraOptions) {
        island::fillPicker(m_cameraSource, island::deviceChoices(s.cameraDeviceOptions),
            m_view.cameraDeviceID.get ? m_view.cameraDeviceID.get() : QString());
        island::setText(m_cameraMessage, s.cameraDeviceMessage.value_or(QString()));
        island::setText(m_cameraError, s.cameraErrorMessage.value_or(QString()));
        const ScreenRecordingCameraSize size
            = m_view.cameraSize.get ? m_view.cameraSize.get() : ScreenRecordingCameraSize::medium;
        // The indexes mirror the order in buildOptions(): small 0, medium 1, large 2. Medium is
        // also the fallback for a value that is neither small nor large.
        static_cast<island::IslandSegments*>(m_cameraSize)
            ->setCurrent(size == ScreenRecordingCameraSize::small ? 0
                    : size == ScreenRecordingCameraSize::large    ? 2
                                                                  : 1);
    }
    island::setText(m_shortcut, s.shortcut);
    island::setEnabledIfChanged(m_record, model.isRecordEnabled());
}

// Refreshes the bar shown during a recording: the timer, the subtitle and the microphone
// indicator.
void ScreenRecordingControlsWidget::applyRecordingBar()
{
    const ScreenRecordingControlsState& s = m_view.state;
    island::setShown(m_timer, s.startedAt.has_value());
    // tick() is called only once a start time exists; until then the timer is hidden.
    if (s.startedAt)
        tick();
    island::setText(m_subtitle, ScreenRecordingControlsViewModel(m_view).recordingSubtitle());
    const QString label = s.microphoneEnabled ? localizedKey("screen_recording.microphone_on", "Microphone On")
                                              : localizedKey("screen_recording.microphone_off", "Microphone Off");
    // The accessible name doubles as a record of which icon is showing, so the pixmap is drawn
    // again only when the label changes. buildRecordingBar() sets no name, which makes the first
    // pass differ and draw the icon. Keep the name and the pixmap updated together.
    if (m_microphoneIndicator->accessibleName() != label) {
        m_microphoneIndicator->setPixmap(
            IconRegistry::pixmap(s.microphoneEnabled ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash.fill"),
                island::dim(), 14, devicePixelRatioF()));
        m_microphoneIndicator->setAccessibleName(label);
        m_microphoneIndicator->setToolTip(label);
    }
}

// Turns the model's progress key into text. The key is compared by content with qstrcmp, since
// equal literals need not share an address, and each branch supplies the English fallback for its
// key.
void ScreenRecordingControlsWidget::applyProgress()
{
    island::setText(m_progressText, [&] {
        const char* key = ScreenRecordingControlsViewModel(m_view).progressKey();
        if (qstrcmp(key, "screen_recording.cancelling") == 0)
            return localizedKey(key, "Cancelling…");
        if (qstrcmp(key, "screen_recording.preparing") == 0)
            return localizedKey(key, "Preparing to record…");
        if (qstrcmp(key, "screen_recording.gif_finishing") == 0)
            return localizedKey(key, "Finishing the recording for your GIF…");
        // This is the default: a key that matches none of the tests above gets this fallback text,
        // so a new stage with other wording needs its own branch.
        return localizedKey(key, "Finishing the recording…");
    }());
    island::setShown(m_progressCancel, ScreenRecordingControlsViewModel(m_view).showsProgressCancel());
}

// Refreshes the panel for a finished recording. The wording depends on lastRecordingFormat, not on
// the format currently chosen in the options, because the two can differ.
void ScreenRecordingControlsWidget::applyResult()
{
    const ScreenRecordingControlsState& s = m_view.state;
    const ScreenRecordingControlsViewModel model(m_view);
    const bool gif = s.lastRecordingFormat == ScreenRecordingFormat::gif;
    island::setText(m_resultTitle,
        gif ? localizedKey("screen_recording.gif_copied", "GIF Copied")
            : localizedKey("screen_recording.copied", "Recording Copied"));
    island::setText(m_pasteHint,
        gif ? localizedKey("screen_recording.gif_paste_hint", "Paste it into a chat, an issue or a document.")
            : localizedKey("screen_recording.paste_hint", "Paste it anywhere that takes a video file."));
    island::setShown(m_cameraInterrupted, model.showsCameraInterruptedNote());
    island::setShown(m_microphoneInterrupted, s.microphoneInterrupted);
    // A save error takes precedence over the saved note: with both an error message and
    // recordingSaved set, only the error is visible.
    island::setShown(m_resultSaveError, s.saveErrorMessage.has_value());
    island::setText(m_resultSaveError, s.saveErrorMessage.value_or(QString()));
    island::setShown(m_resultSaved, !s.saveErrorMessage && s.recordingSaved);
    island::setText(m_resultSaved, QStringLiteral("✓ ") + localizedKey("screen_recording.saved", "Saved"));

    const QString saveText = s.isSavingLastRecording ? localizedKey("screen_recording.saving", "Saving…")
                                                     : localizedKey("screen_recording.save", "Save…");
    island::setButtonText(m_save, saveText);
    island::setShown(m_save, model.showsSave());
    island::setShown(m_edit, model.showsEdit());
    m_copyAgain->setLook(model.isCopyAgainPrimary() ? ScreenRecordingIslandButton::Look::islandPrimary
                                                    : ScreenRecordingIslandButton::Look::island);
    const bool followUps = model.areFollowUpsEnabled();
    // The casts give the list a single element type, which the braced loop needs. The preview
    // button is not in the list, so its enabled state is left alone here.
    for (QWidget* button : { static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_edit),
             static_cast<QWidget*>(m_copyAgain), static_cast<QWidget*>(m_more) })
        island::setEnabledIfChanged(button, followUps);
    // Runs last, so the texts, visibility and look of the buttons are already those of this pass.
    layoutGroups();
}

// Refreshes the failure panel. A failure may still have left a recording behind, and the file
// block with its save and copy buttons is shown only in that case.
void ScreenRecordingControlsWidget::applyFailure()
{
    const ScreenRecordingControlsState& s = m_view.state;
    const ScreenRecordingControlsViewModel model(m_view);
    island::setShown(m_errorMessage, s.errorMessage.has_value());
    island::setText(m_errorMessage, s.errorMessage.value_or(QString()));
    const bool followUps = model.areFollowUpsEnabled();
    island::setShown(m_failureEdit, model.showsEdit());
    island::setEnabledIfChanged(m_failureEdit, followUps);
    island::setShown(m_fileBlock, s.hasLastRecording);
    if (s.hasLastRecording) {
        // An empty key means there is no hint. The key is dereferenced directly, so the model must
        // return a valid string and not null.
        const char* hint = model.fileHintKey();
        island::setShown(m_fileHint, *hint != 0);
        if (*hint)
            island::setText(m_fileHint,
                qstrcmp(hint, "screen_recording.gif_saved_mp4_hint") == 0
                    ? localizedKey(hint, "The GIF could not be made, but the MP4 recording is saved.")
                    : localizedKey(hint, "The recording is saved as a file, but it could not be copied."));
        island::setShown(m_failureSaveError, s.saveErrorMessage.has_value());
        island::setText(m_failureSaveError, s.saveErrorMessage.value_or(QString()));
        island::setShown(m_failureSaved, !s.saveErrorMessage && s.recordingSaved);
        island::setText(m_failureSaved, QStringLiteral("✓ ") + localizedKey("screen_recording.saved", "Saved"));
        island::setShown(m_failureSave, model.showsSave());
        island::setButtonText(m_failureSave,
            s.isSavingLastRecording ? localizedKey("screen_recording.saving", "Saving…")
                                    : localizedKey("screen_recording.save", "Save…"));
        island::setEnabledIfChanged(m_failureSave, followUps);
        island::setEnabledIfChanged(m_failureCopyAgain, followUps);
    }
    island::setEnabledIfChanged(m_tryAgain, followUps);
}

// Gathers what the permission guide needs into a fresh Inputs and hands it over in one call, so no
// value from an earlier pass carries over.
void ScreenRecordingControlsWidget::applyGuide()
{
    const ScreenRecordingControlsState& s = m_view.state;
    ScreenRecordingPermissionGuide::Inputs inputs;
    inputs.kind = ScreenRecordingControlsViewModel(m_view).permissionKind();
    const bool screen = inputs.kind == ScreenRecordingPermissionKind::screen;
    inputs.appName = appDisplayName(Bundle::main());
    inputs.accessStillDisabled = s.permissionCheckFailed;
    // True when screen capture is routed through the desktop portal.
    inputs.desktopPrompt = SessionDetector::shared().capabilities().route(SessionCapability::screenCapture)
        == CapabilityRoute::portal;
    // Any kind other than screen gets the microphone settings action, so a further permission kind
    // would need its own case here.
    inputs.openSettings = screen ? m_view.actions.openScreenSettings : m_view.actions.openMicrophoneSettings;
    inputs.checkAccessAndContinue = m_view.actions.checkPermissionAndContinue;
    inputs.recordWithoutMicrophone = m_view.actions.recordWithoutMicrophone;
    inputs.dismiss = m_view.actions.dismiss;
    m_guide->apply(inputs);
}

} // namespace corvane
