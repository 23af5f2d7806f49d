#include "app/transcription/models/OnDeviceSpeechService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/local/TranscriptionMerger.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "core/async/CancellationError.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "core/util/Localized.h"
#include "core/util/SpeechAudioExporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace corvane {

const QString OnDeviceSpeechService::asrDownloadedKey = QStringLiteral("ondevice.asr.downloaded");
const QString OnDeviceSpeechService::diarizerDownloadedKey = QStringLiteral("ondevice.diarizer.downloaded");
const QString OnDeviceSpeechService::asrDownloadingKey = QStringLiteral("ondevice.asr.downloading");
const QString OnDeviceSpeechService::diarizerDownloadingKey = QStringLiteral("ondevice.diarizer.downloading");

QString OnDeviceSpeechError::description() const
{
    switch (m_case) {
    case Case::unsupportedLanguage:
        return localizedFormat("Language '%@' is not supported for local transcription.", { m_text });
    case Case::transcriptionFailed:
        return localizedFormat("Transcription failed: %@", { m_text });
    case Case::diarizationFailed:
        return localizedFormat("Diarization failed: %@", { m_text });
    case Case::insufficientDiskSpace:
        return localizedFormat(
            "Not enough disk space. Available: %lldMB, required: %lldMB. Free up space and try again.",
            { QString::number(m_available / 1000000), QString::number(m_required / 1000000) });
    case Case::modelsNotDownloaded:
        return localized("service.models_not_downloaded_please_download_models_in_settings_first",
            "On-device models are not downloaded. Please download them in Settings first.");
    case Case::diarizationNotAvailable:
        return localized("service.diarization_models_not_available_please_download_in_settings",
            "Speaker separation models are not available. Please download them in Settings.");
    }
    return {};
}

namespace {

constexpr qint64 kBytesPerMegabyte = 1000000;
constexpr qint64 kSpeedSampleMs = 500;
constexpr double kEtaMinimumElapsed = 10.0;
constexpr double kEtaMinimumSpeed = 100000.0;
constexpr qint64 kEtaHoldMs = 10000;
constexpr double kEtaLongest = 36000.0;
const QString kModelName = QStringLiteral("ondevice-asr");
constexpr qint64 kModelSizeMb = 650;

std::optional<qint64> storageFreeSpace(const QString& path)
{
    QStorageInfo storage(path);
    if (!storage.isValid())
        throw UrlError(UrlError::fileDoesNotExist, QStringLiteral("Cannot read the volume of %1").arg(path));
    const qint64 free = storage.bytesAvailable();
    if (free < 0)
        return std::nullopt;
    return free;
}

} // namespace

OnDeviceSpeechService& OnDeviceSpeechService::shared()
{
    static OnDeviceSpeechService* instance = new OnDeviceSpeechService(Services {
        SettingsModel::shared().transcription(),
        UserDefaults::standard(),
        AnalyticsService::shared(),
        ModelHubDownloader::shared(),
        Clock::system(),
        {},
        {},
        true,
    });
    return *instance;
}

QString OnDeviceSpeechService::defaultModelsDirectory()
{
    const QString support = StandardPaths::applicationSupport();
    if (support.isEmpty())
        return QDir(QDir::tempPath()).filePath(QStringLiteral("OnDeviceSpeech/Models"));
    return QDir(support).filePath(QStringLiteral("Corvane/OnDeviceSpeech/Models"));
}

OnDeviceSpeechService::OnDeviceSpeechService(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_modelsDirectory(m_services.modelsDirectory.isEmpty() ? defaultModelsDirectory() : m_services.modelsDirectory)
    , m_downloadStartMs(m_services.clock.monotonicMs())
{
    if (!m_services.freeSpace)
        m_services.freeSpace = storageFreeSpace;
    refreshModelStates();
    asrRuntime();
    diarizationRuntime();

    TranscriptionSettings& settings = m_services.settings;
    // Each subscription hears a value before the setting holds it, so the
    // triple is kept from what the handlers are given.
    struct Triple {
        TranscriptionProviderType dictation;
        TranscriptionProviderType provider;
        bool diarization;
    };
    auto triple = std::make_shared<Triple>(Triple {
        settings.dictationProvider.value(), settings.provider.value(), settings.localDiarizationEnabled.value() });
    const auto apply = [this, triple] {
        m_keepASRWarm = triple->dictation == TranscriptionProviderType::local
            || triple->provider == TranscriptionProviderType::local;
        m_keepDiarizationWarm = triple->provider == TranscriptionProviderType::local && triple->diarization;
        applyKeepWarm();
    };
    m_subscriptions.push_back(settings.dictationProvider.subscribe([triple, apply](TranscriptionProviderType value) {
        triple->dictation = value;
        apply();
    }));
    m_subscriptions.push_back(settings.provider.subscribe([triple, apply](TranscriptionProviderType value) {
        triple->provider = value;
        apply();
    }));
    m_subscriptions.push_back(settings.localDiarizationEnabled.subscribe([triple, apply](bool value) {
        triple->diarization = value;
        apply();
    }));
    const auto parametersChanged = [this, first = std::make_shared<int>(3)](double) {
        // The values current at subscription are skipped.
        if (*first > 0) {
            --*first;
            return;
        }
        diarizationParametersChanged();
    };
    m_subscriptions.push_back(settings.localDiarizationClusteringThreshold.subscribe(parametersChanged));
    m_subscriptions.push_back(settings.localDiarizationMinSpeechDuration.subscribe(parametersChanged));
    m_subscriptions.push_back(settings.localDiarizationMinSilenceGap.subscribe(parametersChanged));
}

OnDeviceSpeechService::~OnDeviceSpeechService() = default;

// ---------------------------------------------------------------------------
// Derived values and texts

bool OnDeviceSpeechService::isDownloading() const
{
    return m_asrModelState.isDownloading() || m_vadModelState.isDownloading()
        || m_diarizationModelState.isDownloading();
}

static double progressOf(const OnDeviceModelState& state)
{
    if (state.isDownloading())
        return state.progress;
    return state.isReady() ? 1.0 : 0.0;
}

double OnDeviceSpeechService::asrProgress() const { return progressOf(m_asrModelState); }
double OnDeviceSpeechService::diarizationProgress() const { return progressOf(m_diarizationModelState); }

double OnDeviceSpeechService::combinedProgress() const
{
    if (m_asrModelState.isDownloading())
        return m_asrModelState.progress;
    if (m_diarizationModelState.isDownloading())
        return m_diarizationModelState.progress;
    return m_asrModelState.isReady() ? 1.0 : 0.0;
}

QString OnDeviceSpeechService::progressText(const QString& key, double fraction, double speed)
{
    const qint64 percent = qint64(std::trunc(fraction * 100));
    const qint64 nowMs = m_services.clock.monotonicMs();
    const double elapsed = double(nowMs - m_downloadStartMs) / 1000.0;
    if (elapsed >= kEtaMinimumElapsed && speed > kEtaMinimumSpeed && fraction > 0) {
        const bool held = m_lastETAUpdateMs && nowMs - *m_lastETAUpdateMs < kEtaHoldMs && m_cachedETAString.count(key);
        if (!held) {
            const double remaining = (1 - fraction) / fraction * elapsed;
            if (remaining > 0 && remaining < kEtaLongest) {
                m_cachedETAString[key] = formatTimeRemaining(remaining);
                m_lastETAUpdateMs = nowMs;
            }
        }
    }
    if (const auto cached = m_cachedETAString.find(key); cached != m_cachedETAString.end())
        return QString::number(percent) + QStringLiteral("% \u00B7 ") + cached->second;
    if (percent < 1)
        return QStringLiteral("Starting...");
    return QString::number(percent) + u'%';
}

QString OnDeviceSpeechService::formatTimeRemaining(double seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 sec left").arg(qint64(seconds));
    if (seconds < 3600)
        return QStringLiteral("%1 min left").arg(qint64(seconds / 60));
    return QStringLiteral("%1h %2m left").arg(qint64(seconds / 3600)).arg(qint64(std::fmod(seconds, 3600.0) / 60));
}

QString OnDeviceSpeechService::repositoryFolder(SpeechModelRepository repository) const
{
    return QFileInfo(m_modelsDirectory).dir().filePath(SpeechModelCatalog::info(repository).folderName);
}

// ---------------------------------------------------------------------------
// Runtimes and keep-warm

OnDeviceSpeechService::ASRRuntime& OnDeviceSpeechService::asrRuntime()
{
    if (!m_asrRuntime) {
        m_asrRuntime = std::make_unique<ASRRuntime>([this] { return loadASRResource(); },
            [this](ASRResource resource) { return unloadASRResource(std::move(resource)); });
        connect(m_asrRuntime.get(), &LocalModelRuntimeBase::changed, this, &OnDeviceSpeechService::changed);
    }
    return *m_asrRuntime;
}

OnDeviceSpeechService::DiarizationRuntime& OnDeviceSpeechService::diarizationRuntime()
{
    if (!m_diarizationRuntime) {
        m_diarizationRuntime = std::make_unique<DiarizationRuntime>([this] { return loadDiarizationResource(); },
            [this](DiarizationResource resource) { return unloadDiarizationResource(std::move(resource)); });
        connect(m_diarizationRuntime.get(), &LocalModelRuntimeBase::changed, this, &OnDeviceSpeechService::changed);
    }
    return *m_diarizationRuntime;
}

QCoro::Task<OnDeviceSpeechService::ASRResource> OnDeviceSpeechService::loadASRResource()
{
    const bool whisperReady = installedState(SpeechModelRepository::whisper).isReady();
    if (!whisperReady)
        fetchWhisperModelInBackground();
    const QString folder = repositoryFolder(whisperReady ? SpeechModelRepository::whisper : SpeechModelRepository::asr);
    QCoro::Task<std::shared_ptr<SpeechRecognizer>> loading = SpeechRecognizer::load(folder);
    std::shared_ptr<SpeechRecognizer> recognizer = co_await loading;
    co_return ASRResource { folder, std::move(recognizer) };
}

QCoro::Task<> OnDeviceSpeechService::unloadASRResource(ASRResource resource)
{
    if (resource.manager) {
        QCoro::Task<> cleaning = resource.manager->cleanup();
        co_await cleaning;
    }
}

QCoro::Task<OnDeviceSpeechService::DiarizationResource> OnDeviceSpeechService::loadDiarizationResource()
{
    const TranscriptionSettings& settings = m_services.settings;
    DiarizerConfiguration configuration;
    configuration.clusteringThreshold = float(settings.localDiarizationClusteringThreshold.value());
    configuration.minSpeechDuration = float(settings.localDiarizationMinSpeechDuration.value());
    configuration.minSilenceGap = float(settings.localDiarizationMinSilenceGap.value());
    // The stand-in diarizer has no model files; its folder says it is installed.
    co_return DiarizationResource { configuration, std::make_shared<SpeakerDiarizer>(configuration) };
}

QCoro::Task<> OnDeviceSpeechService::unloadDiarizationResource(DiarizationResource resource)
{
    if (resource.manager)
        resource.manager->cleanup();
    co_return;
}

void OnDeviceSpeechService::applyKeepWarm()
{
    asrRuntime().setKeepWarm(m_keepASRWarm && m_asrModelState.isReady());
    diarizationRuntime().setKeepWarm(m_keepDiarizationWarm && m_diarizationModelState.isReady());
}

void OnDeviceSpeechService::diarizationParametersChanged()
{
    // Queued: the setting holds its new value only after its subscribers ran,
    // and a reload may start loading at once.
    QTimer::singleShot(0, this, [this] { diarizationRuntime().markNeedsReload(); });
}

bool OnDeviceSpeechService::canDeleteModels()
{
    return !isDownloading() && !m_currentDownloadTask && !m_currentDiarizationDownloadTask
        && asrRuntime().users().isEmpty() && diarizationRuntime().users().isEmpty() && !asrRuntime().isSuspended()
        && !diarizationRuntime().isSuspended();
}

bool OnDeviceSpeechService::canDeleteDiarizationModels()
{
    return !isDownloading() && !m_currentDownloadTask && !m_currentDiarizationDownloadTask
        && diarizationRuntime().users().isEmpty() && !diarizationRuntime().isSuspended();
}

// ---------------------------------------------------------------------------
// Installed states

void OnDeviceSpeechService::linkInstalledModelIfAbsent()
{
    const QString folder = repositoryFolder(SpeechModelRepository::asr);
    const QFileInfo existing(folder);
    if (existing.exists() || existing.isSymLink())
        return;
    const QString installed = SpeechModelCatalog::installedModelFolder();
    const SpeechModelRepositoryInfo& asr = SpeechModelCatalog::info(SpeechModelRepository::asr);
    for (const RequiredModel& model : asr.requiredModels) {
        if (!SpeechModelCatalog::modelIsInPlace(model, installed))
            return;
    }
    if (!QDir().mkpath(existing.path()) || !QFile::link(installed, folder)) {
        qCWarning(AppLogs::transcription) << "Could not link the installed speech model from" << installed;
        return;
    }
    qCInfo(AppLogs::transcription) << "Linked the installed speech model from" << installed;
}

OnDeviceModelState OnDeviceSpeechService::installedState(SpeechModelRepository repository) const
{
    const QString folder = repositoryFolder(repository);
    if (!QFileInfo::exists(folder))
        return OnDeviceModelState::notDownloaded();
    for (const RequiredModel& model : SpeechModelCatalog::info(repository).requiredModels) {
        if (!SpeechModelCatalog::modelIsInPlace(model, folder))
            return OnDeviceModelState::partiallyDownloaded();
    }
    return OnDeviceModelState::ready();
}

void OnDeviceSpeechService::refreshModelStates()
{
    if (!m_asrModelState.isDownloading()) {
        linkInstalledModelIfAbsent();
        OnDeviceModelState state = installedState(SpeechModelRepository::asr);
        if (state.isReady() && !SpeechModelCatalog::asrModelsAreComplete(m_modelsDirectory))
            state = OnDeviceModelState::partiallyDownloaded();
        setState(m_asrModelState, state);
    }
    if (!m_vadModelState.isDownloading())
        setState(m_vadModelState, installedState(SpeechModelRepository::vad));
    if (!m_diarizationModelState.isDownloading())
        setState(m_diarizationModelState, installedState(SpeechModelRepository::diarization));
    // A failed download stays on show until the next try, unless the model
    // is in place after all.
    if (!m_whisperModelState.isDownloading()) {
        const OnDeviceModelState installed = installedState(SpeechModelRepository::whisper);
        if (installed.isReady() || m_whisperModelState.kind != OnDeviceModelState::Kind::failed)
            setState(m_whisperModelState, installed);
    }
    // Written only when they change: every write saves the defaults file.
    for (const auto& [key, value] : { std::pair { &asrDownloadedKey, m_asrModelState.isReady() },
             std::pair { &diarizerDownloadedKey, m_diarizationModelState.isReady() } }) {
        if (m_services.defaults.boolValue(*key) != value)
            m_services.defaults.setBool(*key, value);
    }
}

void OnDeviceSpeechService::setState(OnDeviceModelState& field, OnDeviceModelState value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

void OnDeviceSpeechService::setSpeed(double& field, double value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------
// Downloads

void OnDeviceSpeechService::checkDiskSpace()
{
    const std::optional<qint64> free = m_services.freeSpace(m_modelsDirectory);
    if (!free)
        return;
    if (*free >= requiredFreeSpace) {
        qCInfo(AppLogs::transcription, "Disk space check passed: %lldMB available",
            static_cast<long long>(*free / kBytesPerMegabyte));
        return;
    }
    qCCritical(AppLogs::transcription, "Insufficient disk space for model download: %lldMB available, %lldMB required",
        static_cast<long long>(*free / kBytesPerMegabyte),
        static_cast<long long>(requiredFreeSpace / kBytesPerMegabyte));
    throw OnDeviceSpeechError::insufficientDiskSpace(*free, requiredFreeSpace);
}

void OnDeviceSpeechService::updateDownloadSpeed(const QString& key, qint64 bytes)
{
    const qint64 nowMs = m_services.clock.monotonicMs();
    const auto last = m_lastSpeedUpdateMs.find(key);
    const qint64 referenceMs = last != m_lastSpeedUpdateMs.end() ? last->second : m_downloadStartMs;
    const qint64 elapsedMs = nowMs - referenceMs;
    if (elapsedMs < kSpeedSampleMs)
        return;
    const auto lastBytes = m_lastBytes.find(key);
    const qint64 delta = bytes - (lastBytes != m_lastBytes.end() ? lastBytes->second : 0);
    if (delta > 0) {
        const double speed = double(delta) / (double(elapsedMs) / 1000.0);
        if (key == u"asr")
            setSpeed(m_asrDownloadSpeed, speed);
        else if (key == u"diarization")
            setSpeed(m_diarizationDownloadSpeed, speed);
        setSpeed(m_downloadSpeed, speed);
    }
    m_lastBytes[key] = bytes;
    m_lastSpeedUpdateMs[key] = nowMs;
}

QCoro::Task<> OnDeviceSpeechService::join(DownloadTask task, CancellationToken caller)
{
    co_await task.finished;
    caller.throwIfCancelled();
}

QCoro::Task<> OnDeviceSpeechService::runDownload(DownloadTask task, Family family)
{
    try {
        if (family == Family::asr) {
            QCoro::Task<> body = downloadModels(task.token);
            co_await body;
        } else {
            QCoro::Task<> body = downloadDiarizationModels(task.token);
            co_await body;
        }
        task.finished.resolve();
    } catch (...) {
        task.finished.reject(std::current_exception());
    }
}

QCoro::Task<> OnDeviceSpeechService::ensureModelsDownloaded(CancellationToken token)
{
    QCoro::Task<> ensuring = ensureDownloaded(Family::asr, token);
    co_await ensuring;
}

QCoro::Task<> OnDeviceSpeechService::ensureDiarizationModelsDownloaded(CancellationToken token)
{
    QCoro::Task<> ensuring = ensureDownloaded(Family::diarization, token);
    co_await ensuring;
}

QCoro::Task<> OnDeviceSpeechService::ensureDownloaded(Family family, CancellationToken token)
{
    token.throwIfCancelled();
    const bool asr = family == Family::asr;
    std::optional<DownloadTask>& own = asr ? m_currentDownloadTask : m_currentDiarizationDownloadTask;
    const std::optional<DownloadTask>& other = asr ? m_currentDiarizationDownloadTask : m_currentDownloadTask;
    if (own) {
        QCoro::Task<> joining = join(*own, token);
        co_await joining;
        co_return;
    }
    // The full download also needs the diarization runtime: both sides may
    // be deleted under it.
    const bool suspended = diarizationRuntime().isSuspended() || (asr && asrRuntime().isSuspended());
    if (other || suspended)
        throw LocalModelRuntimeError::busy();
    DownloadTask task;
    own = task;
    Q_EMIT changed();
    [[maybe_unused]] QCoro::Task<> running = runDownload(task, family);
    std::exception_ptr error;
    try {
        co_await task.finished;
    } catch (...) {
        error = std::current_exception();
    }
    (asr ? m_currentDownloadTask : m_currentDiarizationDownloadTask).reset();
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
        if (!QDir().mkpath(m_modelsDirectory))
            throw UrlError(UrlError::cannotCreateFile, QStringLiteral("Could not create %1").arg(m_modelsDirectory));
        checkDiskSpace();
        setState(m_asrModelState, OnDeviceModelState::downloading(0));
        m_services.defaults.setBool(asrDownloadingKey, true);
        m_services.analytics.track(ModelDownloadEvents::Started(kModelName, kModelSizeMb));
        m_lastBytes.clear();
        m_lastSpeedUpdateMs.clear();
        m_downloadStartMs = m_services.clock.monotonicMs();
        m_lastETAUpdateMs.reset();
        m_cachedETAString.clear();
        setSpeed(m_downloadSpeed, 0);
        setSpeed(m_asrDownloadSpeed, 0);
        const QString base = QFileInfo(m_modelsDirectory).path();

        // Progress arrives on the main thread; a band of the whole per step.
        const auto band = [self](double low, double width, bool sample) {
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
        const ModelHubDownloader::Progress asrBand = band(0, 0.6, true);
        const ModelHubDownloader::Progress vadBand = band(0.6, 0.05, false);
        const ModelHubDownloader::Progress diarizationBand = band(0.65, 0.25, false);

        qCInfo(AppLogs::transcription) << "Downloading ASR models...";
        QCoro::Task<> asrStep = downloadRepository(SpeechModelRepository::asr, base, asrBand, token, m_asrModelState,
            QStringLiteral("ASR download failed"), true);
        co_await asrStep;

        // VAD and diarization are optional: their failure is marked, not thrown.
        qCInfo(AppLogs::transcription) << "Downloading VAD models...";
        QCoro::Task<> vadStep = downloadRepository(SpeechModelRepository::vad, base, vadBand, token, m_vadModelState,
            QStringLiteral("VAD download failed (non-critical)"), false);
        co_await vadStep;

        qCInfo(AppLogs::transcription) << "Downloading Diarization models...";
        QCoro::Task<> diarizationStep = downloadRepository(SpeechModelRepository::diarization, base, diarizationBand,
            token, m_diarizationModelState, QStringLiteral("Diarization download failed (non-critical)"), false);
        co_await diarizationStep;

        token.throwIfCancelled();
        setState(m_asrModelState, OnDeviceModelState::notDownloaded());
        refreshModelStates();
        if (!m_asrModelState.isReady())
            throw OnDeviceSpeechError::modelsNotDownloaded();
        m_services.defaults.remove(asrDownloadingKey);
        m_services.defaults.remove(diarizerDownloadingKey);
        const qint64 seconds = (m_services.clock.monotonicMs() - m_downloadStartMs) / 1000;
        m_services.analytics.track(ModelDownloadEvents::Completed(kModelName, seconds));
        m_services.analytics.identify({ { QStringLiteral("has_local_model"), true } });
        qCInfo(AppLogs::transcription) << "On-device speech model files installed";
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        finishDownload(Family::asr);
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
    token.throwIfCancelled();
    try {
        QCoro::Task<> step = m_services.downloader.download(repository, base, progress, token);
        co_await step;
    } catch (const CancellationError&) {
        setState(m_asrModelState, OnDeviceModelState::notDownloaded());
        throw CancellationError();
    } catch (...) {
        const QString text = localizedDescription(std::current_exception());
        setState(failedState, OnDeviceModelState::failed(text));
        qCCritical(AppLogs::transcription, "%s: %s", qPrintable(failureLog), qPrintable(text));
        if (required)
            throw;
    }
}

QCoro::Task<> OnDeviceSpeechService::downloadDiarizationModels(CancellationToken token)
{
    QPointer<OnDeviceSpeechService> self(this);
    std::exception_ptr error;
    try {
        if (!QDir().mkpath(m_modelsDirectory))
            throw UrlError(UrlError::cannotCreateFile, QStringLiteral("Could not create %1").arg(m_modelsDirectory));
        checkDiskSpace();
        setState(m_diarizationModelState, OnDeviceModelState::downloading(0));
        m_services.defaults.setBool(diarizerDownloadingKey, true);
        m_lastBytes.clear();
        m_lastSpeedUpdateMs.clear();
        setSpeed(m_downloadSpeed, 0);
        setSpeed(m_diarizationDownloadSpeed, 0);
        // Its own time-left estimate: elapsed time counts from this start.
        m_downloadStartMs = m_services.clock.monotonicMs();
        m_lastETAUpdateMs.reset();
        m_cachedETAString.clear();
        const QString base = QFileInfo(m_modelsDirectory).path();
        try {
            token.throwIfCancelled();
            const ModelHubDownloader::Progress handler = [self](const QString&, qint64 done, qint64 total) {
                if (!self)
                    return;
                const double progress = total > 0 ? 0.9 * (double(done) / double(total)) : 0.0;
                self->setState(self->m_diarizationModelState, OnDeviceModelState::downloading(progress));
                self->updateDownloadSpeed(QStringLiteral("diarization"), done);
            };
            QCoro::Task<> step
                = m_services.downloader.download(SpeechModelRepository::diarization, base, handler, token);
            co_await step;
            token.throwIfCancelled();
            setState(m_diarizationModelState, OnDeviceModelState::notDownloaded());
            refreshModelStates();
            if (!m_diarizationModelState.isReady())
                throw OnDeviceSpeechError::diarizationNotAvailable();
            m_services.defaults.remove(diarizerDownloadingKey);
            qCInfo(AppLogs::transcription) << "Diarization model files installed";
        } catch (const CancellationError&) {
            setState(m_diarizationModelState, OnDeviceModelState::notDownloaded());
            throw CancellationError();
        } catch (...) {
            const QString text = localizedDescription(std::current_exception());
            setState(m_diarizationModelState, OnDeviceModelState::failed(text));
            qCCritical(AppLogs::transcription, "Diarization model download failed: %s", qPrintable(text));
            throw;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        finishDownload(Family::diarization);
    if (error)
        std::rethrow_exception(error);
}

void OnDeviceSpeechService::finishDownload(Family family)
{
    OnDeviceModelState& state = family == Family::asr ? m_asrModelState : m_diarizationModelState;
    if (state.isDownloading())
        setState(state, OnDeviceModelState::notDownloaded());
    refreshModelStates();
    applyKeepWarm();
}

void OnDeviceSpeechService::cancelDownloads()
{
    if (m_currentDownloadTask)
        m_currentDownloadTask->token.cancel();
    if (m_currentDiarizationDownloadTask)
        m_currentDiarizationDownloadTask->token.cancel();
    if (m_currentWhisperDownloadTask)
        m_currentWhisperDownloadTask->token.cancel();
    m_services.downloader.cancelAll();
    if (m_whisperModelState.isDownloading())
        setState(m_whisperModelState, installedState(SpeechModelRepository::whisper));
    if (m_asrModelState.isDownloading())
        setState(m_asrModelState, OnDeviceModelState::notDownloaded());
    if (m_diarizationModelState.isDownloading())
        setState(m_diarizationModelState, OnDeviceModelState::notDownloaded());
    m_lastBytes.clear();
    setSpeed(m_downloadSpeed, 0);
    setSpeed(m_asrDownloadSpeed, 0);
    setSpeed(m_diarizationDownloadSpeed, 0);
    qCInfo(AppLogs::transcription) << "Download cancellation requested";
}

// ---------------------------------------------------------------------------
// Deletion

void OnDeviceSpeechService::removeItem(const QString& path) const
{
    const QFileInfo info(path);
    // A linked system model: only the link goes.
    if (info.isSymLink() || info.isFile()) {
        if (!QFile::remove(path))
            throw UrlError(UrlError::cannotWriteToFile, QStringLiteral("Could not remove %1").arg(path));
        return;
    }
    if (info.isDir() && !QDir(path).removeRecursively())
        throw UrlError(UrlError::cannotWriteToFile, QStringLiteral("Could not remove %1").arg(path));
}

void OnDeviceSpeechService::resumeRuntimes()
{
    refreshModelStates();
    applyKeepWarm();
    asrRuntime().resume();
    diarizationRuntime().resume();
}

QCoro::Task<> OnDeviceSpeechService::deleteModels()
{
    if (!canDeleteModels())
        throw LocalModelRuntimeError::busy();
    asrRuntime().suspend();
    try {
        diarizationRuntime().suspend();
    } catch (...) {
        asrRuntime().resume();
        throw;
    }
    co_await asrRuntime().waitUntilUnloaded();
    co_await diarizationRuntime().waitUntilUnloaded();
    std::exception_ptr error;
    try {
        for (SpeechModelRepository repository : { SpeechModelRepository::asr, SpeechModelRepository::vad,
                 SpeechModelRepository::diarization, SpeechModelRepository::whisper }) {
            const QString folder = repositoryFolder(repository);
            const QFileInfo info(folder);
            if (info.exists() || info.isSymLink())
                removeItem(folder);
        }
        if (QFileInfo::exists(m_modelsDirectory))
            removeItem(m_modelsDirectory);
    } catch (...) {
        error = std::current_exception();
    }
    resumeRuntimes();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> OnDeviceSpeechService::ensureWhisperModelDownloaded(CancellationToken token)
{
    token.throwIfCancelled();
    if (!m_currentWhisperDownloadTask) {
        if (m_currentDownloadTask || m_currentDiarizationDownloadTask || asrRuntime().isSuspended())
            throw LocalModelRuntimeError::busy();
        if (installedState(SpeechModelRepository::whisper).isReady()) {
            refreshModelStates();
            co_return;
        }
        m_currentWhisperDownloadTask = DownloadTask {};
        [[maybe_unused]] QCoro::Task<> running = downloadWhisperModel(*m_currentWhisperDownloadTask);
    }
    QCoro::Task<> joining = join(*m_currentWhisperDownloadTask, token);
    co_await joining;
}

QCoro::Task<> OnDeviceSpeechService::downloadWhisperModel(DownloadTask task)
{
    QPointer<OnDeviceSpeechService> self(this);
    std::exception_ptr error;
    const QString name = SpeechModelCatalog::whisperModelName();
    try {
        if (!QDir().mkpath(m_modelsDirectory))
            throw UrlError(UrlError::cannotCreateFile, QStringLiteral("Could not create %1").arg(m_modelsDirectory));
        checkDiskSpace();
        setState(m_whisperModelState, OnDeviceModelState::downloading(0));
        m_lastBytes.clear();
        m_lastSpeedUpdateMs.clear();
        m_downloadStartMs = m_services.clock.monotonicMs();
        setSpeed(m_downloadSpeed, 0);
        const ModelHubDownloader::Progress progress = [self](const QString&, qint64 done, qint64 total) {
            if (!self || !self->m_whisperModelState.isDownloading())
                return;
            self->setState(self->m_whisperModelState,
                OnDeviceModelState::downloading(total > 0 ? double(done) / double(total) : 0));
            self->updateDownloadSpeed(QStringLiteral("whisper"), done);
        };
        qCInfo(AppLogs::transcription) << "Downloading the speech model" << name;
        QCoro::Task<> step = m_services.downloader.download(
            SpeechModelRepository::whisper, QFileInfo(m_modelsDirectory).path(), progress, task.token);
        co_await step;
        task.token.throwIfCancelled();
        if (!self)
            co_return;
        if (!installedState(SpeechModelRepository::whisper).isReady())
            throw OnDeviceSpeechError::modelsNotDownloaded();
        qCInfo(AppLogs::transcription) << "Speech model" << name << "installed";
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    m_currentWhisperDownloadTask.reset();
    setSpeed(m_downloadSpeed, 0);
    if (error) {
        bool cancelled = false;
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        // A failure stays on show until the next try; a cancellation leaves
        // what is on disk (a later try fetches only what is missing).
        const QString text = localizedDescription(error);
        if (!cancelled)
            qCCritical(AppLogs::transcription, "Speech model download failed: %s", qPrintable(text));
        setState(m_whisperModelState,
            cancelled ? installedState(SpeechModelRepository::whisper) : OnDeviceModelState::failed(text));
        task.finished.reject(error);
        co_return;
    }
    setState(m_whisperModelState, OnDeviceModelState::ready());
    // The next lease loads the whisper model in place of pocketsphinx.
    asrRuntime().markNeedsReload();
    task.finished.resolve();
}

void OnDeviceSpeechService::fetchWhisperModelInBackground()
{
    if (m_currentWhisperDownloadTask || m_currentDownloadTask || m_currentDiarizationDownloadTask
        || !m_services.fetchWhisperWhenMissing)
        return;
    // Queued: this runs inside the runtime's load.
    QTimer::singleShot(0, this, [this] {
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

namespace {

// Frees the runtime's model, then runs `remove`, then `settle` (states,
// keep-warm), and lets the runtime load again; what `remove` threw comes
// after that, so a failed removal never leaves the runtime suspended.
template <typename Runtime>
QCoro::Task<> removeWhileUnloaded(Runtime& runtime, std::function<void()> remove, std::function<void()> settle)
{
    runtime.suspend();
    co_await runtime.waitUntilUnloaded();
    std::exception_ptr error;
    try {
        remove();
    } catch (...) {
        error = std::current_exception();
    }
    settle();
    runtime.resume();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

void OnDeviceSpeechService::removeRepository(SpeechModelRepository repository) const
{
    const QString folder = repositoryFolder(repository);
    if (QFileInfo::exists(folder))
        removeItem(folder);
}

QCoro::Task<> OnDeviceSpeechService::deleteWhisperModel()
{
    if (!canDeleteModels())
        throw LocalModelRuntimeError::busy();
    QCoro::Task<> removing = removeWhileUnloaded(
        asrRuntime(), [this] { removeRepository(SpeechModelRepository::whisper); },
        [this] {
            setState(m_whisperModelState, OnDeviceModelState::notDownloaded());
            refreshModelStates();
            applyKeepWarm();
        });
    co_await removing;
}

QCoro::Task<> OnDeviceSpeechService::deleteDiarizationModels()
{
    if (!canDeleteDiarizationModels())
        throw LocalModelRuntimeError::busy();
    QCoro::Task<> removing = removeWhileUnloaded(
        diarizationRuntime(), [this] { removeRepository(SpeechModelRepository::diarization); },
        [this] {
            refreshModelStates();
            applyKeepWarm();
        });
    co_await removing;
}

// ---------------------------------------------------------------------------
// Transcription

namespace {

constexpr int kSampleRate = 16000;

void checkLanguage(const std::optional<QString>& language)
{
    if (!language)
        return;
    if (!TranscriptionLanguageCatalog::shared().isSupported(
            language, TranscriptionProviderType::local, TranscriptionLanguagePlatform::macOS))
        throw OnDeviceSpeechError::unsupportedLanguage(*language);
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

double secondsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// Failures of recognition become the service's error; a cancellation stays one.
[[noreturn]] void rethrowAsTranscriptionFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        throw;
    } catch (const OnDeviceSpeechError&) {
        throw;
    } catch (...) {
        throw OnDeviceSpeechError::transcriptionFailed(
            localizedDescription(std::current_exception()), std::current_exception());
    }
}

bool isInvalidAudioData(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeechEngineError& e) {
        return e.kind() == SpeechEngineError::Case::invalidAudioData;
    } catch (...) {
        return false;
    }
}

} // namespace

OnDeviceSpeechService::PreparedAudio OnDeviceSpeechService::prepareAudioForTranscription(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension != u"ogg" && extension != u"opus" && extension != u"oga")
        return { path, [] {} };
    QString folder = StandardPaths::temporaryFolder();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString converted
        = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a"));
    try {
        SpeechAudioExporter::exportFileBlocking(path, converted);
    } catch (const std::exception& error) {
        qCCritical(AppLogs::transcription, "Ogg conversion of %s failed (%s); transcribing the file as it is",
            qPrintable(fileName(path)), qPrintable(localizedDescription(error)));
        QFile::remove(converted);
        return { path, [] {} };
    }
    qCInfo(AppLogs::transcription, "Pre-converted Ogg → M4A: %s", qPrintable(fileName(path)));
    return { converted, [converted] { QFile::remove(converted); } };
}

QCoro::Task<OnDeviceSpeechService::PreparedAudio> OnDeviceSpeechService::prepareOn(
    SpeechRecognizer& recognizer, QString path)
{
    auto prepared = std::make_shared<PreparedAudio>();
    QCoro::Task<> preparing = recognizer.run(
        [prepared, path](SpeechRecognizer::Decoder*) { *prepared = prepareAudioForTranscription(path); });
    co_await preparing;
    co_return std::move(*prepared);
}

QCoro::Task<RecognitionResult> OnDeviceSpeechService::recognize(QString path,
    std::shared_ptr<SpeechRecognizer> recognizer, bool padShortAudio, std::optional<QString> language,
    CancellationToken token)
{
    std::exception_ptr error;
    try {
        QCoro::Task<RecognitionResult> recognizing = recognizer->transcribeFile(path, token, language);
        co_return co_await recognizing;
    } catch (...) {
        error = std::current_exception();
    }
    if (!padShortAudio || !isInvalidAudioData(error))
        std::rethrow_exception(error);
    token.throwIfCancelled();
    std::vector<qint16> samples = AudioFileReader::readMono16(path, kSampleRate);
    const size_t count = samples.size();
    if (count == 0 || count >= size_t(kSampleRate))
        std::rethrow_exception(error);
    samples.resize(kSampleRate, 0);
    token.throwIfCancelled();
    qCInfo(AppLogs::transcription, "Padding short local dictation: %ld -> %ld samples", long(count), long(kSampleRate));
    QCoro::Task<RecognitionResult> padded = recognizer->transcribe(std::move(samples), token, language);
    co_return co_await padded;
}

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::transcribe(QString path, std::optional<QString> language,
    bool padShortAudio, std::function<void()> onModelReady, CancellationToken token)
{
    std::function<QCoro::Task<LocalTranscriptionResult>(ASRResource)> body
        = [this, path, language, padShortAudio, onModelReady, token](ASRResource resource) {
              if (onModelReady)
                  onModelReady();
              return transcribeFile(path, language, padShortAudio, resource.manager, token);
          };
    QCoro::Task<LocalTranscriptionResult> leased = asrRuntime().withResource(body, token);
    co_return co_await leased;
}

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::transcribeFile(QString path,
    std::optional<QString> language, bool padShortAudio, std::shared_ptr<SpeechRecognizer> recognizer,
    CancellationToken token)
{
    checkLanguage(language);
    qCInfo(AppLogs::transcription, "Starting local transcription for: %s", qPrintable(fileName(path)));
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<PreparedAudio> preparing = prepareOn(*recognizer, path);
    const PreparedAudio prepared = co_await preparing;
    RecognitionResult recognized;
    try {
        QCoro::Task<RecognitionResult> recognizing
            = recognize(prepared.path, recognizer, padShortAudio, language, token);
        recognized = co_await recognizing;
    } catch (...) {
        prepared.cleanup();
        rethrowAsTranscriptionFailure(std::current_exception());
    }
    qCInfo(AppLogs::transcription, "Local transcription completed in %ss",
        qPrintable(QString::number(secondsSince(timer), 'f', 2)));
    LocalTranscriptionResult result = resultOf(recognized, language);
    // The audio's length, not where its last word ends: the silence after it
    // is part of the recording.
    if (const std::optional<AudioFileDuration> length = AudioFileDuration::of(prepared.path);
        length && length->seconds() > 0)
        result.duration = length->seconds();
    prepared.cleanup();
    co_return result;
}

LocalTranscriptionResult OnDeviceSpeechService::resultOf(
    const RecognitionResult& recognized, std::optional<QString> language)
{
    LocalTranscriptionResult result;
    result.text = recognized.text;
    const bool hasTokens = recognized.tokenTimings && !recognized.tokenTimings->empty();
    const double end = hasTokens ? recognized.tokenTimings->back().end : 0.0;
    if (hasTokens)
        result.annotatedText = annotateLowConfidenceWords(*recognized.tokenTimings, 0.7f);
    result.segments = { { 0, 0, end, recognized.text, std::nullopt } };
    result.language = std::move(language);
    result.duration = end;
    return result;
}

QCoro::Task<std::optional<LocalTranscriptionResult>> OnDeviceSpeechService::transcribeLive(
    std::shared_ptr<LiveRecognition> audio, std::function<void()> onModelReady, CancellationToken token)
{
    std::function<QCoro::Task<std::optional<LocalTranscriptionResult>>(ASRResource)> body
        = [audio, onModelReady](ASRResource resource) {
              if (onModelReady)
                  onModelReady();
              return recognizeLive(resource.manager, audio);
          };
    QCoro::Task<std::optional<LocalTranscriptionResult>> leased = asrRuntime().withResource(body, token);
    co_return co_await leased;
}

QCoro::Task<std::optional<LocalTranscriptionResult>> OnDeviceSpeechService::recognizeLive(
    std::shared_ptr<SpeechRecognizer> recognizer, std::shared_ptr<LiveRecognition> audio)
{
    qCInfo(AppLogs::transcription, "Starting live local transcription");
    std::optional<RecognitionResult> recognized;
    try {
        QCoro::Task<std::optional<RecognitionResult>> recognizing = recognizer->transcribeLive(std::move(audio));
        recognized = co_await recognizing;
    } catch (...) {
        rethrowAsTranscriptionFailure(std::current_exception());
    }
    if (!recognized) {
        qCInfo(AppLogs::transcription, "Live local transcription left to the recorded file");
        co_return std::nullopt;
    }
    co_return resultOf(*recognized, std::nullopt);
}

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::transcribeWithDiarization(
    QString path, std::optional<QString> language, CancellationToken token)
{
    if (!m_asrModelState.isReady())
        throw OnDeviceSpeechError::modelsNotDownloaded();
    if (!m_diarizationModelState.isReady())
        throw OnDeviceSpeechError::diarizationNotAvailable();
    std::function<QCoro::Task<LocalTranscriptionResult>(ASRResource, DiarizationResource)> body
        = [this, path, language, token](ASRResource asr, DiarizationResource diarization) {
              return runDiarizedTranscription(path, language, asr, diarization, token);
          };
    QCoro::Task<LocalTranscriptionResult> leased
        = asrRuntime().withPairedResource<LocalTranscriptionResult, DiarizationResource>(
            diarizationRuntime(), body, token);
    co_return co_await leased;
}

QCoro::Task<LocalTranscriptionResult> OnDeviceSpeechService::runDiarizedTranscription(QString path,
    std::optional<QString> language, ASRResource asr, DiarizationResource diarization, CancellationToken token)
{
    checkLanguage(language);
    qCInfo(AppLogs::transcription, "Starting local transcription + diarization for: %s", qPrintable(fileName(path)));
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<PreparedAudio> preparing = prepareOn(*asr.manager, path);
    const PreparedAudio prepared = co_await preparing;
    // The file is decoded once: the speaker separation takes the samples the
    // recognizer read.
    auto decoded = std::make_shared<std::vector<qint16>>();
    RecognitionResult recognized;
    try {
        QCoro::Task<SpeechRecognizer::FileRecognition> recognizing
            = asr.manager->transcribeFileKeepingSamples(prepared.path, token, language);
        SpeechRecognizer::FileRecognition file = co_await recognizing;
        recognized = std::move(file.result);
        *decoded = std::move(file.samples);
    } catch (...) {
        prepared.cleanup();
        rethrowAsTranscriptionFailure(std::current_exception());
    }
    qCInfo(AppLogs::transcription, "ASR completed in %ss", qPrintable(QString::number(secondsSince(timer), 'f', 2)));
    if (token.isCancelled()) {
        prepared.cleanup();
        throw CancellationError();
    }

    QElapsedTimer diarizationTimer;
    diarizationTimer.start();
    // Off the main thread: a long meeting takes seconds to separate.
    auto separated = std::make_shared<std::vector<DiarizedSegment>>();
    try {
        std::shared_ptr<SpeakerDiarizer> diarizer = diarization.manager;
        QCoro::Task<> separating = asr.manager->run([diarizer, decoded, separated](SpeechRecognizer::Decoder*) {
            *separated = diarizer->diarize(*decoded, kSampleRate);
        });
        co_await separating;
    } catch (const std::exception& error) {
        prepared.cleanup();
        throw OnDeviceSpeechError::diarizationFailed(localizedDescription(error), std::current_exception());
    }
    const double duration = double(decoded->size()) / kSampleRate;
    // The samples are not needed past here.
    decoded.reset();
    const std::vector<DiarizedSegment> speakers = std::move(*separated);
    qCInfo(AppLogs::transcription, "Diarization completed in %ss",
        qPrintable(QString::number(secondsSince(diarizationTimer), 'f', 2)));
    qCInfo(AppLogs::transcription, "Diarization segments: %ld", long(speakers.size()));
    if (speakers.empty()) {
        qCCritical(AppLogs::transcription,
            "Diarization returned 0 segments for %s (audio: %ss) — falling back to no-speaker-labels mode",
            qPrintable(fileName(path)), qPrintable(QString::number(duration, 'f', 1)));
    }

    LocalTranscriptionResult result;
    const bool hasTokens = recognized.tokenTimings && !recognized.tokenTimings->empty();
    if (hasTokens) {
        const std::vector<RecognizedToken>& tokens = *recognized.tokenTimings;
        qCInfo(AppLogs::transcription, "Merging %ld tokens with %ld diar segments...", long(tokens.size()),
            long(speakers.size()));
        result.segments = TranscriptionMerger::merge(tokens, speakers);
        QSet<QString> labels;
        for (const LocalTranscriptionResult::LocalSegment& segment : result.segments) {
            if (segment.speaker)
                labels.insert(*segment.speaker);
        }
        QStringList sorted = labels.values();
        sorted.sort();
        qCInfo(AppLogs::transcription, "Merge result: %ld segments, %ld speakers: %s", long(result.segments.size()),
            long(sorted.size()), qPrintable(sorted.join(QStringLiteral(", "))));
        if (!result.segments.empty() && sorted.isEmpty()) {
            qCCritical(AppLogs::transcription,
                "Diarization produced segments but all speakers are nil (tokens=%ld, diarSegments=%ld, "
                "mergedSegments=%ld) — proceeding without speaker labels",
                long(tokens.size()), long(speakers.size()), long(result.segments.size()));
        } else if (result.segments.empty()) {
            qCCritical(AppLogs::transcription, "Merge produced 0 segments from %ld tokens + %ld diar segments",
                long(tokens.size()), long(speakers.size()));
        }
        result.annotatedText = annotateLowConfidenceWords(tokens, 0.7f);
    } else {
        qCCritical(AppLogs::transcription, "No token timings from ASR, using fallback");
        result.segments = { { 0, 0, duration, recognized.text,
            speakers.empty() ? std::nullopt : std::optional<QString>(speakers.front().speakerId) } };
    }
    const double total = secondsSince(timer);
    qCInfo(AppLogs::transcription, "Transcription + diarization completed in %ss (%sx RTF)",
        qPrintable(QString::number(total, 'f', 2)),
        qPrintable(QString::number(total > 0 ? duration / total : 0, 'f', 1)));
    prepared.cleanup();
    result.text = recognized.text;
    result.language = language;
    result.duration = duration;
    co_return result;
}

QString OnDeviceSpeechService::annotateLowConfidenceWords(const std::vector<RecognizedToken>& tokens, float threshold)
{
    struct Word {
        QString text;
        std::vector<float> confidences;
    };
    std::vector<Word> words;
    Word current;
    const auto close = [&] {
        if (!current.text.isEmpty())
            words.push_back(current);
    };
    for (const RecognizedToken& token : tokens) {
        if (token.text.size() >= 2 && token.text.startsWith(u'<') && token.text.endsWith(u'>'))
            continue;
        if (token.text.startsWith(u' ') || token.text.startsWith(QChar(0x2581))) {
            close();
            current = { token.text, { token.confidence } };
        } else {
            current.text += token.text;
            current.confidences.push_back(token.confidence);
        }
    }
    close();
    QString out;
    for (const Word& word : words) {
        float mean = 1.0f;
        if (!word.confidences.empty()) {
            float sum = 0;
            for (float c : word.confidences)
                sum += c;
            mean = sum / float(word.confidences.size());
        }
        const float rounded = std::round(mean * 10.0f) / 10.0f;
        out += word.text;
        if (rounded < threshold)
            out += QStringLiteral("[%1]").arg(double(rounded), 0, 'f', 1);
    }
    return out;
}

} // namespace corvane
