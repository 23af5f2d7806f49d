/*
 * Runs two kinds of model download, the full one (speech recognition, then voice activity) and the
 * whisper model alone, and publishes their state, progress and speed. A running download is held
 * as a DownloadTask: its promise carries the outcome to the waiters, its token stops it, and a
 * later request for the same kind joins it. Both kinds pass through beginDownload, which checks
 * free space and resets the speed and timing fields they share, before the downloader is asked for
 * files. The full download ends by refreshing the states from disk and applying keep-warm, the
 * whisper one by marking the speech runtime for a reload.
 */
#include "app/transcription/models/OnDeviceSpeechService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "core/async/CancellationError.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

// Decimal megabytes, used alike for the margin, the logs and the analytics size.
constexpr qint64 kBytesPerMegabyte = 1000000;
// The shortest span a speed is measured over; progress reports that come sooner are ignored by
// updateDownloadSpeed.
constexpr qint64 kSpeedSampleMs = 500;
// Beyond a download and the file made from it: room for what else writes
// to the volume meanwhile, so a download never fills it.
constexpr qint64 kFreeSpaceMarginBytes = 50 * kBytesPerMegabyte;

// The bytes a download fetches; `asr` is the full download, voice activity
// with it.
qint64 downloadBytes(SpeechModelRepository repository)
{
    if (repository != SpeechModelRepository::asr)
        return SpeechModelCatalog::downloadSize(repository);
    return SpeechModelCatalog::downloadSize(SpeechModelRepository::asr)
        + SpeechModelCatalog::downloadSize(SpeechModelRepository::vad);
}

} // namespace

// Adds a tenth of the total and then the fixed margin. With 200 MB to fetch and a 100 MB converted
// file, needed is 300 MB and the result 300 + 30 + 50 = 380 MB.
qint64 OnDeviceSpeechService::requiredFreeSpace(SpeechModelRepository repository)
{
    const qint64 needed = downloadBytes(repository) + SpeechModelCatalog::info(repository).convertedSize;
    return needed + needed / 10 + kFreeSpaceMarginBytes;
}

void OnDeviceSpeechService::checkDiskSpace(qint64 required)
{
    // A volume that reports no figure lets the download go ahead. An exception from freeSpace
    // passes through to the caller and so stops the download before it begins.
    const std::optional<qint64> free = m_services.freeSpace(m_modelsDirectory);
    if (!free)
        return;
    // Exactly the required amount is enough. The logged megabytes are rounded down, so a refusal
    // by a few bytes can show the same number twice, while the error carries the exact byte
    // counts.
    if (*free >= required) {
        qCInfo(AppLogs::transcription, "Disk space check passed: %lldMB available, %lldMB required",
            static_cast<long long>(*free / kBytesPerMegabyte), static_cast<long long>(required / kBytesPerMegabyte));
        return;
    }
    qCCritical(AppLogs::transcription, "Insufficient disk space for model download: %lldMB available, %lldMB required",
        static_cast<long long>(*free / kBytesPerMegabyte), static_cast<long long>(required / kBytesPerMegabyte));
    throw OnDeviceSpeechError::insufficientDiskSpace(*free, required);
}

void OnDeviceSpeechService::beginDownload(
    SpeechModelRepository repository, OnDeviceModelState& state, const QString& key, const QString& marker)
{
    if (!QDir().mkpath(m_modelsDirectory))
        throw UrlError(UrlError::cannotCreateFile, QStringLiteral("Could not create %1").arg(m_modelsDirectory));
    // Pinned files already in place with their size are not fetched again
    // (an earlier version's download is only checked): they need no room.
    qint64 inPlace = 0;
    // Only presence and exact size are compared here, the contents are not read. A partly fetched
    // file has another size and counts as still to be fetched in full.
    const QString folder = repositoryFolder(repository);
    for (const RequiredModel& model : SpeechModelCatalog::info(repository).requiredModels) {
        for (const PinnedModelFile& file : model.files) {
            const QFileInfo existing(folder + u'/' + file.path);
            if (existing.isFile() && existing.size() == file.size)
                inPlace += file.size;
        }
    }
    // Takes off the files in place together with their tenth. In the 380 MB example, with all 200
    // MB there, 380 - 200 - 20 leaves 160 MB: the converted file, its tenth and the margin. The
    // margin is also the floor. This must stay ahead of the state and marker changes, so that a
    // refusal leaves both as they were.
    checkDiskSpace(std::max(kFreeSpaceMarginBytes, requiredFreeSpace(repository) - inPlace - inPlace / 10));
    setState(state, OnDeviceModelState::downloading(0));
    if (!marker.isEmpty())
        m_services.defaults.setBool(marker, true);
    // Speeds and the time-left estimate count from this start, never from
    // an earlier download's.
    m_lastBytes.clear();
    m_lastSpeedUpdateMs.clear();
    // The reference for each key's first speed sample, and for the duration completeDownload
    // reports.
    m_downloadStartMs = m_services.clock.monotonicMs();
    m_lastETAUpdateMs.reset();
    m_cachedETAString.clear();
    setSpeed(m_downloadSpeed, 0);
    setSpeed(m_asrDownloadSpeed, 0);
    // The size is rounded to the nearest megabyte by adding half of one before dividing: 1,499,999
    // bytes give 1 and 1,500,000 give 2.
    m_services.analytics.track(ModelDownloadEvents::Started(SpeechModelCatalog::info(repository).folderName,
        (downloadBytes(repository) + kBytesPerMegabyte / 2) / kBytesPerMegabyte));
    qCInfo(AppLogs::transcription) << "Downloading" << key << "models";
}

void OnDeviceSpeechService::completeDownload(SpeechModelRepository repository)
{
    // Whole seconds, rounded down: 1,999 ms count as 1. Relies on beginDownload having set the
    // start time for this same download.
    const qint64 seconds = (m_services.clock.monotonicMs() - m_downloadStartMs) / 1000;
    m_services.analytics.track(
        ModelDownloadEvents::Completed(SpeechModelCatalog::info(repository).folderName, seconds));
}

void OnDeviceSpeechService::showFailure(
    OnDeviceModelState& state, const std::exception_ptr& error, OnDeviceModelState whenCancelled, const QString& what)
{
    // Rethrowing is how the type behind an exception_ptr is found out. A cancellation returns from
    // its handler without a log line; anything else falls out of the empty handler to be shown and
    // logged below.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        setState(state, std::move(whenCancelled));
        return;
    } catch (...) {
    }
    const QString text = localizedDescription(error);
    setState(state, OnDeviceModelState::failed(text));
    qCCritical(AppLogs::transcription, "%s: %s", qPrintable(what), qPrintable(text));
}

void OnDeviceSpeechService::updateDownloadSpeed(const QString& key, qint64 bytes)
{
    const qint64 nowMs = m_services.clock.monotonicMs();
    const auto last = m_lastSpeedUpdateMs.find(key);
    // The first sample of a key has no predecessor, so it runs from the start of the download and
    // from zero bytes. 3,000,000 bytes after 600 ms give 5,000,000 bytes per second; the next
    // sample counts only what came after.
    const qint64 referenceMs = last != m_lastSpeedUpdateMs.end() ? last->second : m_downloadStartMs;
    const qint64 elapsedMs = nowMs - referenceMs;
    if (elapsedMs < kSpeedSampleMs)
        return;
    const auto lastBytes = m_lastBytes.find(key);
    const qint64 delta = bytes - (lastBytes != m_lastBytes.end() ? lastBytes->second : 0);
    // When no bytes were gained, the last speed stays on show, but the reference below still moves
    // on, so the idle span does not weigh on the next sample.
    if (delta > 0) {
        const double speed = double(delta) / (double(elapsedMs) / 1000.0);
        if (key == u"asr")
            setSpeed(m_asrDownloadSpeed, speed);
        setSpeed(m_downloadSpeed, speed);
    }
    m_lastBytes[key] = bytes;
    m_lastSpeedUpdateMs[key] = nowMs;
}

QCoro::Task<> OnDeviceSpeechService::join(DownloadTask task, CancellationToken caller)
{
    // A failed download throws here, ahead of the caller's own token. That token is looked at only
    // once the download has settled and is not handed to it, so one caller's cancellation cannot
    // stop the download for the others.
    co_await task.finished;
    caller.throwIfCancelled();
}

QCoro::Task<> OnDeviceSpeechService::runDownload(DownloadTask task)
{
    // Every outcome ends in the promise. Nobody awaits this coroutine itself, so an exception that
    // escaped it would not reach the starter or those who joined.
    try {
        QCoro::Task<> body = downloadModels(task.token);
        co_await body;
        task.finished.resolve();
    } catch (...) {
        task.finished.reject(std::current_exception());
    }
}

QCoro::Task<> OnDeviceSpeechService::ensureModelsDownloaded(CancellationToken token)
{
    token.throwIfCancelled();
    if (m_currentDownloadTask) {
        QCoro::Task<> joining = join(*m_currentDownloadTask, token);
        co_await joining;
        co_return;
    }
    if (asrRuntime().isSuspended())
        throw LocalModelRuntimeError::busy();
    DownloadTask task;
    // Stored before runDownload is called, because a QCoro task runs at once up to its first
    // suspension. A request made in that stretch, or by a listener of the signal, then finds the
    // task and joins it.
    m_currentDownloadTask = task;
    Q_EMIT changed();
    [[maybe_unused]] QCoro::Task<> running = runDownload(task);
    std::exception_ptr error;
    try {
        co_await task.finished;
    } catch (...) {
        error = std::current_exception();
    }
    // The handle is dropped on success and failure alike, which is why the error is kept aside;
    // left in place, it would make later calls join a download that has already ended.
    m_currentDownloadTask.reset();
    Q_EMIT changed();
    if (error)
        std::rethrow_exception(error);
    token.throwIfCancelled();
}

QCoro::Task<> OnDeviceSpeechService::downloadModels(CancellationToken token)
{
    QPointer<OnDeviceSpeechService> self(this);
    std::exception_ptr error;
    try {
        // Inside the try, so that a refusal for lack of space also goes through finishDownload
        // below.
        beginDownload(SpeechModelRepository::asr, m_asrModelState, QStringLiteral("asr"), asrDownloadingKey);
        // The parent of the models directory: for ".../OnDeviceSpeech/Models" this is
        // ".../OnDeviceSpeech", where the repository folders lie.
        const QString base = QFileInfo(m_modelsDirectory).path();

        // Progress arrives on the main thread; a band of the whole per step.
        const auto band = [self](double low, double width, bool sample) {
            // Maps one step's bytes onto its share of the bar: with low 0 and width 0.85, half of
            // the files show as 0.425. An unknown total of zero stays at low instead of dividing
            // by it.
            return [self, low, width, sample](const QString&, qint64 done, qint64 total) {
                if (!self)
                    return;
                const double progress = total > 0 ? low + width * (double(done) / double(total)) : low;
                self->setState(self->m_asrModelState, OnDeviceModelState::downloading(progress));
                if (sample)
                    self->updateDownloadSpeed(QStringLiteral("asr"), done);
            };
        };

        // Handlers are named, not built inside the co_await: GCC 12 may
        // destroy temporaries of an awaited call twice.
        const ModelHubDownloader::Progress asrBand = band(0, 0.85, true);
        // Runs from 0.85 to 0.90 on the speech-recognition state. It takes no speed samples, since
        // its byte count would be set against the previous step's under the same key.
        const ModelHubDownloader::Progress vadBand = band(0.85, 0.05, false);

        QCoro::Task<> asrStep = downloadRepository(SpeechModelRepository::asr, base, asrBand, token, m_asrModelState,
            QStringLiteral("ASR download failed"), true);
        co_await asrStep;

        // Voice activity is optional: its failure is marked, not thrown.
        // Speaker separation is our own clustering and needs no files.
        qCInfo(AppLogs::transcription) << "Downloading VAD models...";
        QCoro::Task<> vadStep = downloadRepository(SpeechModelRepository::vad, base, vadBand, token, m_vadModelState,
            QStringLiteral("VAD download failed (non-critical)"), false);
        co_await vadStep;

        // Catches a cancellation that came too late for the downloader to act on.
        token.throwIfCancelled();
        // Leaves the downloading state first, so that the check below passes only if
        // refreshModelStates finds the model ready, whatever the progress had reached.
        setState(m_asrModelState, OnDeviceModelState::notDownloaded());
        refreshModelStates();
        if (!m_asrModelState.isReady())
            throw OnDeviceSpeechError::modelsNotDownloaded();
        // Reached only after the ready check; a failed or cancelled run skips the marker removal,
        // the completed event and the analytics flag.
        m_services.defaults.remove(asrDownloadingKey);
        m_services.defaults.remove(diarizerDownloadingKey);
        completeDownload(SpeechModelRepository::asr);
        m_services.analytics.identify({ { QStringLiteral("has_local_model"), true } });
        qCInfo(AppLogs::transcription) << "On-device speech model files installed";
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        finishDownload();
    if (error)
        std::rethrow_exception(error);
}

// One repository of the full download. Cancellation leaves ASR not
// downloaded; any other failure is marked on failedState, and thrown only
// when the repository is required.
QCoro::Task<> OnDeviceSpeechService::downloadRepository(SpeechModelRepository repository, QString base,
    std::function<void(const QString&, qint64, qint64)> progress, CancellationToken token,
    OnDeviceModelState& failedState, QString failureLog, bool required)
{
    // Thrown outside the try, so the state is not touched here; finishDownload takes it out of
    // downloading.
    token.throwIfCancelled();
    try {
        QCoro::Task<> step = m_services.downloader.download(repository, base, progress, token);
        co_await step;
    } catch (const CancellationError&) {
        setState(m_asrModelState, OnDeviceModelState::notDownloaded());
        throw CancellationError();
    } catch (...) {
        // The failure is marked on the step's own state. For voice activity it ends here and the
        // full download carries on; for speech recognition the original exception is thrown on.
        showFailure(failedState, std::current_exception(), OnDeviceModelState::notDownloaded(), failureLog);
        if (required)
            throw;
    }
}

void OnDeviceSpeechService::finishDownload()
{
    if (m_asrModelState.isDownloading())
        setState(m_asrModelState, OnDeviceModelState::notDownloaded());
    refreshModelStates();
    applyKeepWarm();
}

void OnDeviceSpeechService::cancelDownloads()
{
    // Only asks the downloads to stop. The task handles are cleared by the coroutines that own
    // them as they unwind, while the published states and speeds are set right below without
    // waiting for that.
    if (m_currentDownloadTask)
        m_currentDownloadTask->token.cancel();
    if (m_currentWhisperDownloadTask)
        m_currentWhisperDownloadTask->token.cancel();
    m_services.downloader.cancelAll();
    if (m_whisperModelState.isDownloading())
        setState(m_whisperModelState, installedState(SpeechModelRepository::whisper));
    if (m_asrModelState.isDownloading())
        setState(m_asrModelState, OnDeviceModelState::notDownloaded());
    m_lastBytes.clear();
    setSpeed(m_downloadSpeed, 0);
    setSpeed(m_asrDownloadSpeed, 0);
    qCInfo(AppLogs::transcription) << "Download cancellation requested";
}

QCoro::Task<> OnDeviceSpeechService::ensureWhisperModelDownloaded(CancellationToken token)
{
    token.throwIfCancelled();
    // Joined by its own handle: a download refused at once (too little
    // room) has settled and left before this line goes on.
    std::optional<DownloadTask> task = m_currentWhisperDownloadTask;
    if (!task) {
        if (m_currentDownloadTask || asrRuntime().isSuspended())
            throw LocalModelRuntimeError::busy();
        // The files are already in place, so the published states are brought up to date and no
        // download, event or space check takes place.
        if (installedState(SpeechModelRepository::whisper).isReady()) {
            refreshModelStates();
            co_return;
        }
        task = DownloadTask {};
        // Must come before the call below: a download refused at once clears this member before
        // returning, and storing the task afterwards would leave a settled one behind for later
        // calls to join.
        m_currentWhisperDownloadTask = task;
        [[maybe_unused]] QCoro::Task<> running = downloadWhisperModel(*task);
    }
    QCoro::Task<> joining = join(*task, token);
    co_await joining;
}

QCoro::Task<> OnDeviceSpeechService::downloadWhisperModel(DownloadTask task)
{
    QPointer<OnDeviceSpeechService> self(this);
    std::exception_ptr error;
    const QString name = SpeechModelCatalog::whisperModelName();
    ModelHubDownloader& downloader = m_services.downloader;
    try {
        beginDownload(SpeechModelRepository::whisper, m_whisperModelState, name, {});
        m_whisperNotice.clear();
        const ModelHubDownloader::Progress progress = [self](const QString&, qint64 done, qint64 total) {
            // cancelDownloads moves the state out of downloading at once; a progress report
            // arriving after that must not put it back.
            if (!self || !self->m_whisperModelState.isDownloading())
                return;
            self->setState(self->m_whisperModelState,
                OnDeviceModelState::downloading(total > 0 ? double(done) / double(total) : 0));
            self->updateDownloadSpeed(QStringLiteral("whisper"), done);
        };
        QCoro::Task<> step = downloader.download(
            SpeechModelRepository::whisper, QFileInfo(m_modelsDirectory).path(), progress, task.token);
        co_await step;
        task.token.throwIfCancelled();
        if (self && !installedState(SpeechModelRepository::whisper).isReady())
            throw OnDeviceSpeechError::modelsNotDownloaded();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        // The service went away meanwhile; whoever waits still hears how
        // the download ended.
        if (error)
            task.finished.reject(error);
        else
            task.finished.resolve();
        co_return;
    }
    // Cleared before the promise settles, so that a waiter which resumes and asks again starts a
    // new download instead of joining this ended one.
    m_currentWhisperDownloadTask.reset();
    setSpeed(m_downloadSpeed, 0);
    if (error) {
        // A failure stays on show until the next try; a cancellation leaves
        // what is on disk (a later try fetches only what is missing).
        showFailure(m_whisperModelState, error, installedState(SpeechModelRepository::whisper),
            QStringLiteral("Speech model download failed"));
        task.finished.reject(error);
        co_return;
    }
    m_whisperNotice = downloader.revisionNotice();
    completeDownload(SpeechModelRepository::whisper);
    qCInfo(AppLogs::transcription) << "Speech model" << name << "installed";
    setState(m_whisperModelState, OnDeviceModelState::ready());
    // The next lease loads the whisper model in place of pocketsphinx.
    asrRuntime().markNeedsReload();
    // Settled last, so that a waiter finds the state ready and its next lease already due to load
    // the new model.
    task.finished.resolve();
}

void OnDeviceSpeechService::fetchWhisperModelInBackground()
{
    // Checked when asked for, not when the timer fires. If another download starts in between,
    // ensureWhisperModelDownloaded joins it or throws busy, and the handler below swallows that.
    if (m_currentWhisperDownloadTask || m_currentDownloadTask || !m_services.fetchWhisperWhenMissing)
        return;
    // Queued: this runs inside the runtime's load.
    QTimer::singleShot(0, this, [this] {
        // The pointer is a parameter, not a capture: parameters are copied into the coroutine's
        // frame, while captures would go with the lambda object as soon as this call returns at
        // its first suspension.
        [](QPointer<OnDeviceSpeechService> self) -> QCoro::Task<> {
            try {
                if (!self)
                    co_return;
                QCoro::Task<> ensuring = self->ensureWhisperModelDownloaded();
                co_await ensuring;
            } catch (...) {
                // Logged and shown in the settings by the download itself.
            }
        }(this);
    });
}

} // namespace corvane
