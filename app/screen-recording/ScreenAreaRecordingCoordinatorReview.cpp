// After the capture: the finished file kept, the review editor and its
// choices, and the export the review asks for.
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinatorInternals.h"

#include "app/dictation/QtPasteboard.h"
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingOutputFile.h"
#include "core/async/NextTurn.h"
#include "platform/defaults/UserDefaults.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>

#include <system_error>

namespace corvane {

// ---- completion and review ----

void ScreenAreaRecordingCoordinator::completeCapture(
    const QUuid& sessionID, const QUrl& file, ScreenRecordingFormat format, int framesPerSecond)
{
    // A result that belongs to another session is ignored.
    if (m_activeSessionID != sessionID)
        return;
    stopCameraPreview(false);
    sendUsageEvent(
        QStringLiteral("capture_completed"), QStringLiteral("success"), stageMilliseconds(), {}, std::optional(file));
    // The file is written to the defaults before any window opens, so it can be found again even
    // if the review goes wrong.
    recordLastFile(file);
    endSession(sessionID);
    // The task must end before the editor is asked for, since openReviewEditor returns early while
    // one is held. During a quit that call also returns early, but beginReview has by then stored
    // the review as pending.
    endLifecycleTask();
    beginReview(file, format, framesPerSecond, true);
    setPhase(Phase::reviewing);
    openReviewEditor();
}

// This runs inside runStop's task and so leaves the promise alone; runStop resolves it once this
// returns. The session is checked again after the wait, as it may have ended meanwhile.
QCoro::Task<> ScreenAreaRecordingCoordinator::captureFinishFailed(
    std::shared_ptr<ScreenAreaRecorder> recorder, QUuid sessionID, std::exception_ptr error)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    co_await recorder->cancel();
    if (self && m_activeSessionID == sessionID) {
        endSession(sessionID);
        endLifecycleTask();
        if (!reviewKeptRecording(error))
            fail(error, true);
    }
}

bool ScreenAreaRecordingCoordinator::reviewKeptRecording(const std::exception_ptr& error)
{
    // True means the error has been dealt with and the caller must not call fail(). That happens
    // when the disk filled up and the part recorded so far exists as a file. Another error, such
    // as displayUnavailable, returns false. Callers end the session and its task first, or the
    // editor would refuse to open.
    const std::optional<ScreenAreaRecordingError> filled = area_recording::errorAs<ScreenAreaRecordingError>(error);
    if (!filled || filled->value() != area_recording::RecorderCase::diskFull
        || !area_recording::fileExistsAt(filled->kept().toLocalFile()))
        return false;
    hideBorder();
    stopCameraPreview(false);
    sendFailureEvent(error);
    recordLastFile(filled->kept());
    beginReview(filled->kept(), m_sessionFormat, m_sessionFramesPerSecond, true);
    // The notice is set after beginReview, which clears it.
    m_reviewNotice = filled->errorDescription();
    setPhase(Phase::reviewing);
    openReviewEditor();
    return true;
}

void ScreenAreaRecordingCoordinator::recordLastFile(const QUrl& url)
{
    setLastRecordingURL(url);
    m_saveErrorMessage.reset();
    m_recordingSaved = false;
    m_defaults->setString(area_recording::key("lastFile"), url.toLocalFile());
}

void ScreenAreaRecordingCoordinator::endSession(const std::optional<QUuid>& sessionID)
{
    if (m_activeSessionID != sessionID)
        return;
    hideBorder();
    stopCameraPreview(false);
    // A coroutine may still hold the recorder, so its callbacks are detached here and a late
    // report has nowhere to go. The session's format and frame rate are left in place, because
    // reviewKeptRecording reads them after this call.
    if (std::shared_ptr<ScreenAreaRecorder> recorder = std::move(m_recorder)) {
        recorder->onFailure = nullptr;
        recorder->onMicrophoneFailure = nullptr;
        recorder->onStageChanged = nullptr;
    }
    m_activeSessionID.reset();
    m_activeDisplayConfiguration.reset();
    m_recordingStartedAt.reset();
    m_cancellationRequested = false;
    m_startupFailure = nullptr;
}

void ScreenAreaRecordingCoordinator::fail(const std::exception_ptr& error, bool classifyPermission)
{
    hideBorder();
    stopCameraPreview(false);
    sendFailureEvent(error);
    // The message is published before the phase changes, so whoever reacts to the failed phase
    // finds the text already there.
    publish(m_errorMessage, std::optional<QString>(area_recording::describe(error)));
    setPhase(Phase::failed);
    // Both flags are cleared and then at most one is set, since an error has a single case. Errors
    // from choosing an area or opening a file pass false and so do not lead to a permission
    // request.
    m_needsScreenPermission = m_needsMicrophonePermission = m_permissionCheckFailed = false;
    if (classifyPermission)
        if (const auto recorder = area_recording::errorAs<ScreenAreaRecordingError>(error)) {
            m_needsScreenPermission = recorder->value() == area_recording::RecorderCase::screenPermissionDenied;
            m_needsMicrophonePermission = recorder->value() == area_recording::RecorderCase::microphonePermissionDenied;
        }
    showControlsPanel(m_needsScreenPermission || m_needsMicrophonePermission);
}

void ScreenAreaRecordingCoordinator::beginReview(
    const QUrl& source, ScreenRecordingFormat format, int framesPerSecond, bool pending)
{
    m_reviewSourceURL = source;
    m_reviewNotice.reset();
    m_reviewFormat = format;
    // The edit belongs to the previous file. It is dropped here and from the defaults below, so a
    // new recording does not open with another one's cuts.
    m_recordingEdit.reset();
    // The rate is fitted to the format first, and the fitted value is the one that is stored.
    m_reviewFramesPerSecond = validFramesPerSecond(format, framesPerSecond);
    m_defaults->setString(area_recording::key("reviewSource"), source.toLocalFile());
    m_defaults->setString(area_recording::key("reviewFormat"), toRaw(format));
    m_defaults->remove(area_recording::key("recordingEdit"));
    m_defaults->setInteger(area_recording::key("reviewFPS"), m_reviewFramesPerSecond);
    m_defaults->setBool(area_recording::key("reviewPending"), pending);
}

void ScreenAreaRecordingCoordinator::openReviewEditor()
{
    if (!isLive() || m_terminationRequested || m_isSavingLastRecording || m_lifecycleTask || !m_reviewSourceURL)
        return;
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed && m_phase != Phase::reviewing)
        return;
    // The file may have been moved or deleted since it was recorded. The review is forgotten
    // before failing, so the next attempt does not run into the same missing file.
    if (!area_recording::fileExistsAt(m_reviewSourceURL->toLocalFile())) {
        forgetReview();
        fail(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory))),
            false);
        return;
    }
    // An opening that never showed its first picture took the application
    // down with it: the same file would again. The file stays where it is.
    if (!m_editorPanel && m_defaults->boolValue(area_recording::key("reviewOpening")).value_or(false)) {
        qCWarning(
            area_recording::lcScreenRecording, "The last opening of the review did not finish; it is not opened again");
        // Forgetting also removes the opening marker, so a later recording can be reviewed as
        // usual.
        forgetReview();
        fail(
            std::make_exception_ptr(std::runtime_error(ScreenRecordingGIFEditorPlayer::loadFailedText().toStdString())),
            false);
        return;
    }
    orderOutControls();
    setPhase(Phase::reviewing);
    // The session's settings follow the review, which may concern an older file than the latest
    // session. A gif carries neither microphone nor camera, so both are switched off for it.
    m_sessionFormat = m_reviewFormat;
    m_sessionFramesPerSecond = m_reviewFramesPerSecond;
    if (m_reviewFormat == ScreenRecordingFormat::gif)
        m_sessionMicrophoneEnabled = m_sessionCameraEnabled = false;
    publish(m_errorMessage, std::optional<QString>());
    m_copyFailed = m_gifExportFailed = false;
    m_defaults->setBool(area_recording::key("reviewPending"), true);

    if (!m_editorPanel && m_editorFactory) {
        QPointer<ScreenAreaRecordingCoordinator> self(this);
        const std::optional<QUrl> source = m_reviewSourceURL;
        // An editor's callbacks can arrive after the review has moved to another file. Comparing
        // the source they were made for with the present one keeps an old window from changing the
        // new review.
        auto sameSource = [self, source] { return self && self->m_reviewSourceURL == source; };
        ScreenRecordingReviewEditorHost::Review review;
        review.url = *m_reviewSourceURL;
        review.framesPerSecond = m_reviewFramesPerSecond;
        review.format = m_reviewFormat;
        review.initialEdit = m_recordingEdit;
        review.notice = m_reviewNotice;
        // A missing or unknown value counts as full; half has to be stored exactly.
        review.gifSize = m_defaults->string(area_recording::key("gifSize")) == QStringLiteral("half")
            ? ScreenRecordingGIFSize::half
            : ScreenRecordingGIFSize::full;
        review.onEditChange = [self, sameSource](const ScreenRecordingEditPlan& plan) {
            if (sameSource())
                self->persistRecordingEdit(plan);
        };
        review.onFormatChange = [self, sameSource](ScreenRecordingFormat format) {
            if (sameSource())
                self->setReviewFormat(format);
        };
        // The size is a lasting preference and not part of one file's review, so the source is not
        // compared.
        review.onGIFSizeChange = [self](ScreenRecordingGIFSize size) {
            if (self)
                self->persistGIFSize(size);
        };
        review.onCancel = [self] {
            if (self)
                self->closeReview();
        };
        // The source is handed on, because exportReview makes the comparison itself along with its
        // other checks.
        review.onExport = [self, source](const ScreenRecordingEditPlan& plan) {
            if (self)
                self->exportReview(plan, source);
        };
        review.onShowInFinder = [self, url = *m_reviewSourceURL] {
            if (self)
                self->revealReviewSource(url);
        };
        review.onClose = [self] {
            if (self)
                self->closeReview();
        };
        review.onOpened = [self, sameSource] {
            if (sameSource())
                self->m_defaults->remove(area_recording::key("reviewOpening"));
        };
        // The window says so itself; the file is not offered for review again.
        review.onOpenFailed = [self, sameSource] {
            if (sameSource())
                self->forgetReview();
        };
        // The marker is set before the window is made and removed by onOpened, by a normal
        // dismissal or by forgetting the review. If the process dies in between, it survives in
        // the defaults and the check above stops the next opening.
        m_defaults->setBool(area_recording::key("reviewOpening"), true);
        m_editorPanel = m_editorFactory(std::move(review));
    }
    // This stands outside the block above so that an editor already open is brought forward and
    // not built a second time.
    if (m_editorPanel)
        m_editorPanel->present();
}

void ScreenAreaRecordingCoordinator::forgetReview()
{
    // The references to the file are dropped, in memory and in the defaults, but nothing is
    // deleted from disk. The last recording's path and the gif size are separate and stay.
    m_reviewSourceURL.reset();
    m_reviewNotice.reset();
    m_recordingEdit.reset();
    m_defaults->remove(area_recording::key("reviewSource"));
    m_defaults->remove(area_recording::key("recordingEdit"));
    m_defaults->remove(area_recording::key("reviewOpening"));
    m_defaults->setBool(area_recording::key("reviewPending"), false);
}

void ScreenAreaRecordingCoordinator::editLastRecording()
{
    if (!isLive() || m_isSavingLastRecording)
        return;
    if (m_phase == Phase::idle || m_phase == Phase::copied || m_phase == Phase::failed)
        openReviewEditor();
}

void ScreenAreaRecordingCoordinator::dismissReviewEditor()
{
    // The pointer is moved out first, so a callback fired by dismiss() that leads back here finds
    // no editor and returns.
    std::unique_ptr<ScreenRecordingReviewEditorHost> editor = std::move(m_editorPanel);
    if (!editor)
        return;
    // A window closed before its first picture has not crashed. Without this line the marker would
    // remain and the next opening would be refused.
    m_defaults->remove(area_recording::key("reviewOpening"));
    editor->dismiss();
    // The window's own close, or the button that asked, may still be on the
    // stack: it is destroyed on the next turn, which a quit waits for.
    QMetaObject::invokeMethod(
        qApp, [gone = std::shared_ptr<ScreenRecordingReviewEditorHost>(std::move(editor))] {}, Qt::QueuedConnection);
}

void ScreenAreaRecordingCoordinator::closeReview()
{
    // Cancel and close from the editor both end here. The first call leaves reviewing, so a second
    // one is stopped by this check.
    if (!isLive() || m_phase != Phase::reviewing)
        return;
    dismissReviewEditor();
    m_defaults->setBool(area_recording::key("reviewPending"), false);
    setPhase(Phase::idle);
    orderOutControls();
}

void ScreenAreaRecordingCoordinator::persistRecordingEdit(const ScreenRecordingEditPlan& plan)
{
    if (!isLive())
        return;
    // The edit is kept in memory for an editor reopened in this run, and in the defaults so that
    // it outlasts the process.
    m_recordingEdit = plan;
    m_defaults->setData(
        area_recording::key("recordingEdit"), QJsonDocument(plan.toJson()).toJson(QJsonDocument::Compact));
}

void ScreenAreaRecordingCoordinator::setReviewFormat(ScreenRecordingFormat format)
{
    if (!isLive() || m_phase != Phase::reviewing || format == m_reviewFormat)
        return;
    m_reviewFormat = format;
    // The new rate is worked out from the current one, which an earlier change of format may
    // already have adjusted, and not from the rate the file was recorded at.
    m_reviewFramesPerSecond = validFramesPerSecond(format, m_reviewFramesPerSecond);
    m_sessionFormat = m_reviewFormat;
    m_sessionFramesPerSecond = m_reviewFramesPerSecond;
    m_defaults->setString(area_recording::key("reviewFormat"), toRaw(format));
    m_defaults->setInteger(area_recording::key("reviewFPS"), m_reviewFramesPerSecond);
}

void ScreenAreaRecordingCoordinator::persistGIFSize(ScreenRecordingGIFSize size)
{
    if (isLive())
        m_defaults->setString(area_recording::key("gifSize"), toRaw(size));
}

void ScreenAreaRecordingCoordinator::revealReviewSource(const QUrl& url)
{
    if (m_showItem(url))
        return;
    // Without a file manager service the folder that holds it opens.
    m_openURL(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
}

Pasteboard& ScreenAreaRecordingCoordinator::pasteboard()
{
    // A pasteboard that was set beforehand is used as it is. Otherwise one is made on first use
    // and owned here, with m_pasteboard pointing at it, so both must live equally long.
    if (!m_pasteboard) {
        m_ownPasteboard = std::make_unique<QtPasteboard>();
        m_pasteboard = m_ownPasteboard.get();
    }
    return *m_pasteboard;
}

// ---- export and delivery ----

void ScreenAreaRecordingCoordinator::exportReview(
    const ScreenRecordingEditPlan& plan, const std::optional<QUrl>& source)
{
    // The export must be for the file under review now, with no other task running and a plan that
    // can be exported. Otherwise the request is dropped and the editor stays open.
    if (!isLive() || m_phase != Phase::reviewing || m_lifecycleTask || m_terminationRequested
        || m_reviewSourceURL != source || !m_reviewSourceURL || !plan.isExportable())
        return;
    // The edit is saved before the editor goes. After a failed export the reopened editor starts
    // from it, and the user's work is not lost.
    persistRecordingEdit(plan);
    dismissReviewEditor();
    // The ID ties the coroutine to this export. If it is no longer the current one when the
    // exporter returns, runExport leaves the state alone.
    const QUuid exportID = QUuid::createUuid();
    m_recordingExportID = exportID;
    ExportRequest request;
    request.format = m_reviewFormat;
    request.source = *m_reviewSourceURL;
    request.framesPerSecond = m_reviewFramesPerSecond;
    request.gifSize = m_defaults->string(area_recording::key("gifSize")) == QStringLiteral("half")
        ? ScreenRecordingGIFSize::half
        : ScreenRecordingGIFSize::full;
    request.plan = plan;
    setPhase(Phase::finishing);
    setUsageStage(
        request.format == ScreenRecordingFormat::gif ? QStringLiteral("gif_export") : QStringLiteral("mp4_export"));
    showControlsPanel(false);
    beginLifecycleTask();
    runExport(std::move(request), exportID);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runExport(ExportRequest request, QUuid exportID)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    Promise<> done = m_lifecycleTask->done;
    const CancellationToken cancellation = m_lifecycleTask->cancellation;
    const bool gif = request.format == ScreenRecordingFormat::gif;
    // The task starts on a later turn, as a new task would.
    co_await NextTurn();
    std::exception_ptr failure;
    QUrl exported;
    if (self) {
        try {
            // The destination is chosen inside the try block, so a folder that cannot be used is
            // reported in the same way as a failed export.
            request.destination = makeScreenRecordingOutputURL(request.format, m_exportFolder);
            exported = co_await m_exporter(request, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Even an export that no longer counts resolves its promise, because a quit may be waiting on
    // it.
    if (!self || m_recordingExportID != exportID) {
        done.resolve();
        co_return;
    }
    if (failure) {
        m_recordingExportID.reset();
        // The task ends before the failed phase is shown, since the editor cannot be reopened
        // while one is held.
        endLifecycleTask();
        m_copyFailed = true;
        m_gifExportFailed = true;
        publish(m_errorMessage, std::optional<QString>(area_recording::describe(failure)));
        setPhase(Phase::failed);
        sendFailureEvent(failure);
        showControlsPanel(false);
        done.resolve();
        co_return;
    }
    // The exported file becomes the last recording before the copy is tried, so a clipboard
    // failure does not lose track of it. The review is no longer pending from here on.
    recordLastFile(exported);
    m_defaults->setBool(area_recording::key("reviewPending"), false);
    sendUsageEvent(gif ? QStringLiteral("gif_export_completed") : QStringLiteral("mp4_export_completed"),
        QStringLiteral("success"), std::nullopt, {}, std::optional(exported));
    setUsageStage(QStringLiteral("clipboard_copy"));
    std::exception_ptr copyFailure;
    try {
        co_await ScreenRecordingClipboard::copy(exported, pasteboard());
    } catch (...) {
        copyFailure = std::current_exception();
    }
    // The copy was another wait, so the coordinator may be gone and its members are not touched
    // until this check has passed.
    if (!self) {
        done.resolve();
        co_return;
    }
    // The export itself worked. With this flag down, the shortcut starts a new selection after a
    // failed copy and does not return to the editor.
    m_gifExportFailed = false;
    if (copyFailure) {
        m_copyFailed = true;
        publish(m_errorMessage, std::optional<QString>(area_recording::describe(copyFailure)));
        setPhase(Phase::failed);
        sendFailureEvent(copyFailure);
    } else {
        m_copyFailed = false;
        publish(m_errorMessage, std::optional<QString>());
        setPhase(Phase::copied);
        sendUsageEvent(
            QStringLiteral("completed"), QStringLiteral("success"), std::nullopt, {}, std::optional(exported));
    }
    m_recordingExportID.reset();
    endLifecycleTask();
    showControlsPanel(false);
    // The promise comes last, after the phase and the task are settled, so a quit that waited goes
    // on to close the panel in its final state.
    done.resolve();
}

} // namespace corvane
