// The last recording: copied again, saved where the user chooses, previewed
// and shown in the file manager.
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinatorInternals.h"

#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "app/screen-recording/ScreenRecordingMP4Export.h"
#include "core/util/LocalizedText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <qcoro/qcorofuture.h>

namespace corvane {

// ---- the last recording ----

void ScreenAreaRecordingCoordinator::copyAgain()
{
    if (!isLive()) {
        area_recording::notAvailable("copyAgain");
        return;
    }
    // A save in progress blocks a new copy, just as saveLastRecording refuses a second save.
    if (m_isSavingLastRecording || !m_lastRecordingURL)
        return;
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed)
        return;
    setUsageStage(QStringLiteral("clipboard_copy"));
    sendUsageEvent(QStringLiteral("copy_again_requested"));
    runCopyAgain(*m_lastRecordingURL);
}

// The URL is a copy, so the clipboard and the closing event name the same file even if
// m_lastRecordingURL changes during the wait.
QCoro::Task<> ScreenAreaRecordingCoordinator::runCopyAgain(QUrl url)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    std::exception_ptr failure;
    try {
        co_await ScreenRecordingClipboard::copy(url, pasteboard());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Set before fail(), so a panel refreshed from there already knows that it was the copy
        // that failed.
        m_copyFailed = true;
        fail(failure, false);
        co_return;
    }
    // A successful copy also wipes the flags of earlier failures, such as a GIF export or a
    // missing permission, because the panel would otherwise show them beside the copied state.
    m_copyFailed = m_gifExportFailed = m_needsScreenPermission = m_needsMicrophonePermission = false;
    publish(m_errorMessage, std::optional<QString>());
    setPhase(Phase::copied);
    showControlsPanel(false);
    sendUsageEvent(
        QStringLiteral("copy_again_completed"), QStringLiteral("success"), std::nullopt, {}, std::optional(url));
}

QFileDialog* ScreenAreaRecordingCoordinator::savePanel() const { return m_savePanel.data(); }

void ScreenAreaRecordingCoordinator::saveLastRecording()
{
    if (!isLive() || m_terminationRequested || m_isSavingLastRecording || !m_lastRecordingURL)
        return;
    if (m_phase != Phase::idle && m_phase != Phase::copied && m_phase != Phase::failed)
        return;
    const QFileInfo last(m_lastRecordingURL->toLocalFile());
    const QString extension = last.suffix().toLower();
    // The filter and the default suffix are known for these two types only. The suffix was
    // lowercased, so "clip.MP4" passes.
    if (extension != QStringLiteral("mp4") && extension != QStringLiteral("gif"))
        return;
    const bool gif = extension == QStringLiteral("gif");
    // The dialog has no parent to delete it; finishSavePanel does that with deleteLater.
    auto* panel = new QFileDialog(nullptr, localizedKey("screen_recording.save_title", "Save Recording"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(gif ? localizedKey("screen_recording.save_filter_gif", "GIF image (*.gif)")
                             : localizedKey("screen_recording.save_filter_mp4", "MPEG-4 movie (*.mp4)"));
    // A name typed without a suffix gets this one: "demo" becomes "demo.mp4" for an MP4 recording.
    panel->setDefaultSuffix(extension);
    panel->setDirectory(QDir::homePath());
    panel->selectFile(last.fileName());
    panel->setWindowFlag(Qt::WindowStaysOnTopHint);
    m_savePanel = panel;
    // Set before the dialog opens and held until the save ends, so copyAgain and a second save are
    // refused all that time. Each way out of finishSavePanel and runSave has to clear it again.
    setSavingLastRecording(true);
    m_recordingSaved = false;
    m_saveErrorMessage.reset();
    refreshControlsPanel();
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    const QPointer<QFileDialog> guard(panel);
    // With this as the context, the connection ends with the coordinator. Both pointers are tested
    // again inside the timer because either object may be destroyed before the next turn.
    connect(panel, &QFileDialog::finished, this, [self, guard](int result) {
        // Handled on the next turn, as the dialog's own close is still under way.
        QTimer::singleShot(0, self, [self, guard, result] {
            if (self && guard)
                self->finishSavePanel(guard, result);
        });
    });
    // Returns at once; the result arrives through finished.
    panel->open();
    panel->activateWindow();
}

void ScreenAreaRecordingCoordinator::finishSavePanel(QFileDialog* panel, int result)
{
    // Ignores a dialog that is no longer the current one, including one that was already handled.
    if (m_savePanel != panel)
        return;
    m_savePanel.clear();
    // Deletion waits for the event loop, so the dialog can still be asked for its files on the
    // next line.
    panel->deleteLater();
    const QStringList chosen = panel->selectedFiles();
    if (result != QDialog::Accepted || m_terminationRequested || chosen.isEmpty() || !m_lastRecordingURL) {
        setSavingLastRecording(false);
        refreshControlsPanel();
        return;
    }
    const QUrl destination = QUrl::fromLocalFile(chosen.first());
    // Remembers whether a file was there when the dialog closed, since QFileDialog asks before
    // accepting an existing name. A file that turns up later was never agreed to, and
    // copyRecording then fails instead of overwriting it.
    const bool replace = QFileInfo::exists(chosen.first());
    Promise<> done;
    m_saveTask = done;
    runSave(*m_lastRecordingURL, destination, replace, done);
}

QCoro::Task<> ScreenAreaRecordingCoordinator::runSave(QUrl source, QUrl destination, bool replace, Promise<> done)
{
    QPointer<ScreenAreaRecordingCoordinator> self(this);
    // Runs on a worker thread, so the lambda holds copies of its inputs and does not touch the
    // coordinator. Errors become false here, and runSave turns that into the message shown.
    QFuture<bool> copying = QtConcurrent::run([source, destination, replace] {
        try {
            copyRecording(source, destination, replace);
            return true;
        } catch (const std::exception& error) {
            qCWarning(area_recording::lcScreenRecording) << "saving a copy failed:" << error.what();
            return false;
        }
    });
    const bool saved = co_await copying;
    if (self) {
        if (saved)
            m_recordingSaved = true;
        else
            m_saveErrorMessage = localizedKey("screen_recording.save_failed", "The recording could not be saved.");
        setSavingLastRecording(false);
        m_saveTask.reset();
        refreshControlsPanel();
    }
    // Resolved even if the coordinator is gone or the save failed, so that nothing waiting on
    // m_saveTask is left hanging.
    done.resolve();
}

void ScreenAreaRecordingCoordinator::copyRecording(const QUrl& source, const QUrl& destination, bool replaceExisting)
{
    const QFileInfo sourceInfo(source.toLocalFile());
    // An empty recording is refused like a missing one.
    if (!source.isLocalFile() || !destination.isLocalFile() || !sourceInfo.isFile() || sourceInfo.size() <= 0)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    const QString target = destination.toLocalFile();
    const QString resolvedTarget = QFileInfo(target).canonicalFilePath();
    // Saving a recording onto itself is already done. Canonical paths follow links, so a target
    // that links to the source counts as the same file; the path is empty when the target does not
    // exist.
    if (!resolvedTarget.isEmpty() && resolvedTarget == sourceInfo.canonicalFilePath())
        return;
    // Beside the destination, so the last step is a rename on one file system.
    QTemporaryDir staging(QFileInfo(target).absolutePath() + QStringLiteral("/.corvane-save-XXXXXX"));
    if (!staging.isValid())
        throw std::system_error(std::error_code(errno ? errno : EIO, std::generic_category()));
    // The copy is written inside the staging folder, which QTemporaryDir removes with its contents
    // on every way out. A failed copy therefore leaves no partial file behind and never touches
    // the target.
    QString temporary = staging.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!sourceInfo.suffix().isEmpty())
        temporary += QLatin1Char('.') + sourceInfo.suffix();
    // The kernel's copy, at a plain copy's speed; QFile::copy also syncs the
    // whole file to disk before it returns.
    std::error_code copyError;
    if (!std::filesystem::copy_file(QFile::encodeName(sourceInfo.absoluteFilePath()).toStdString(),
            QFile::encodeName(temporary).toStdString(), copyError))
        throw std::system_error(copyError ? copyError : std::make_error_code(std::errc::io_error));
    if (replaceExisting) {
        // rename() swaps the file in one step, so the target is either the old file or the
        // complete new one.
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
            throw std::system_error(std::error_code(errno, std::generic_category()));
        return;
    }
    switch (moveFileWithoutReplacing(temporary, target)) {
    case ScreenRecordingMoveOutcome::moved:
        return;
    case ScreenRecordingMoveOutcome::occupied:
        // Reached when a file appeared at the target after finishSavePanel had looked.
        throw std::system_error(std::make_error_code(std::errc::file_exists));
    case ScreenRecordingMoveOutcome::failed:
        break;
    }
    throw std::system_error(std::make_error_code(std::errc::io_error));
}

void ScreenAreaRecordingCoordinator::previewLastRecording()
{
    if (!isLive()) {
        area_recording::notAvailable("previewLastRecording");
        return;
    }
    if (!m_lastRecordingURL)
        return;
    // Copied first, so the event names the file that was opened whatever happens to the member
    // during the call.
    const QUrl url = *m_lastRecordingURL;
    const bool opened = m_openURL(url);
    sendUsageEvent(QStringLiteral("preview_requested"), opened ? QStringLiteral("success") : QStringLiteral("failure"),
        std::nullopt, {}, std::optional(url));
}

void ScreenAreaRecordingCoordinator::showLastRecordingInFinder()
{
    if (!isLive()) {
        area_recording::notAvailable("showLastRecordingInFinder");
        return;
    }
    if (!m_lastRecordingURL)
        return;
    const QUrl url = *m_lastRecordingURL;
    // Sent before the file is revealed and without an outcome, unlike the preview, which reports
    // what m_openURL returned.
    sendUsageEvent(QStringLiteral("finder_requested"), std::nullopt, std::nullopt, {}, std::optional(url));
    revealReviewSource(url);
}

} // namespace corvane
