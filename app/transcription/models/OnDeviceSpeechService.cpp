/*
 * Tracks which speech models are on disk, links or deletes their folders, and supplies the load
 * and unload steps of two runtimes, one for recognition and one for speaker separation. State
 * starts at the disk: installedState inspects a folder, refreshModelStates stores the result
 * through setState, and applyKeepWarm combines it with the user's settings. That order matters,
 * because applyKeepWarm reads the stored states and not the disk. Deleting a model that may be
 * loaded suspends its runtime, waits for the unload, removes the files, refreshes the states and
 * only then resumes.
 */
#include "app/transcription/models/OnDeviceSpeechService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>

namespace corvane {

// These strings name values in the user's saved defaults, so changing one loses what earlier runs
// stored under it.
const QString OnDeviceSpeechService::asrDownloadedKey = QStringLiteral("ondevice.asr.downloaded");
const QString OnDeviceSpeechService::diarizerDownloadedKey = QStringLiteral("ondevice.diarizer.downloaded");
const QString OnDeviceSpeechService::asrDownloadingKey = QStringLiteral("ondevice.asr.downloading");
const QString OnDeviceSpeechService::diarizerDownloadingKey = QStringLiteral("ondevice.diarizer.downloading");

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// case that lacks a text.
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
        // Decimal megabytes, cut off by integer division: 1,999,999 bytes reads as 1MB.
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

constexpr double kEtaMinimumElapsed = 10.0;
constexpr double kEtaMinimumSpeed = 100000.0;
constexpr qint64 kEtaHoldMs = 10000;
constexpr double kEtaLongest = 36000.0;

// Tells two failures apart: a volume that cannot be read throws, while a volume that does not
// report its free space gives nullopt, so the caller can treat unknown differently from full.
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
    // Created on first use and never deleted, so its destructor does not run at exit, when the
    // other shared services it refers to may be going away.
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
    // Without an application support folder the models go under the temporary directory, so there
    // is still a usable path.
    const QString support = StandardPaths::applicationSupport();
    if (support.isEmpty())
        return QDir(QDir::tempPath()).filePath(QStringLiteral("OnDeviceSpeech/Models"));
    return QDir(support).filePath(QStringLiteral("Corvane/OnDeviceSpeech/Models"));
}

// Reads the models directory from m_services because the parameter has been moved from by then.
// The stored whisper choice is adopted before the states are refreshed, since the refresh reports
// on the chosen whisper model. The settings are subscribed to last, when states and runtimes exist
// for applyKeepWarm to work with.
OnDeviceSpeechService::OnDeviceSpeechService(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_modelsDirectory(m_services.modelsDirectory.isEmpty() ? defaultModelsDirectory() : m_services.modelsDirectory)
    , m_downloadStartMs(m_services.clock.monotonicMs())
{
    if (!m_services.freeSpace)
        m_services.freeSpace = storageFreeSpace;
    adoptStoredWhisperChoice();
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
    // Shared by the three handlers below, so each replaces its own member and still sees the
    // latest of the other two.
    auto triple = std::make_shared<Triple>(Triple {
        settings.dictationProvider.value(), settings.provider.value(), settings.localDiarizationEnabled.value() });
    // Recognition stays warm when either dictation or transcription runs locally; speaker
    // separation needs local transcription and its own switch. With local dictation, a remote
    // provider and separation turned on, only recognition is kept warm.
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
    // The counter is shared by the copies of this lambda, and its 3 matches the three
    // subscriptions below, each delivering one initial value. Subscribing a further setting with
    // it means raising the count, or that setting's initial value would trigger a reload.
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
    return m_asrModelState.isDownloading() || m_vadModelState.isDownloading();
}

// Ready counts as 1.0; a failed or partial model counts as 0.0, so a bar falls back to empty when
// a download fails.
static double progressOf(const OnDeviceModelState& state)
{
    if (state.isDownloading())
        return state.progress;
    return state.isReady() ? 1.0 : 0.0;
}

double OnDeviceSpeechService::asrProgress() const { return progressOf(m_asrModelState); }

double OnDeviceSpeechService::combinedProgress() const
{
    if (m_asrModelState.isDownloading())
        return m_asrModelState.progress;
    return m_asrModelState.isReady() ? 1.0 : 0.0;
}

// Builds the label for one progress line, with the remaining-time estimate cached per key. The
// estimate assumes the average pace so far continues: at fraction 0.25 after 30 seconds, 0.75 /
// 0.25 * 30 gives 90 seconds, shown as 25% followed by 1 min left.
QString OnDeviceSpeechService::progressText(const QString& key, double fraction, double speed)
{
    const qint64 percent = qint64(std::trunc(fraction * 100));
    const qint64 nowMs = m_services.clock.monotonicMs();
    const double elapsed = double(nowMs - m_downloadStartMs) / 1000.0;
    // Early or very slow samples would make the estimate jump about, so none is computed until
    // enough time has passed and the speed is high enough. The fraction check also prevents a
    // division by zero below.
    if (elapsed >= kEtaMinimumElapsed && speed > kEtaMinimumSpeed && fraction > 0) {
        // Keeps an estimate on show for ten seconds before recomputing it, so the text does not
        // flicker. A key with no cached text is not held back, even if another key was updated a
        // moment ago.
        const bool held = m_lastETAUpdateMs && nowMs - *m_lastETAUpdateMs < kEtaHoldMs && m_cachedETAString.count(key);
        if (!held) {
            const double remaining = (1 - fraction) / fraction * elapsed;
            // Zero and anything from ten hours up is dropped, which leaves the previous text for
            // this key, if there is one, in place.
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

// Rounds down throughout: 119 seconds reads 1 min left, and 5400 seconds reads 1h 30m left.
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
    // Repository folders sit beside the models directory, not inside it: with a models directory
    // ending in OnDeviceSpeech/Models, the result is OnDeviceSpeech/ followed by the folder name.
    // This is why deleteModels removes them separately.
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

// Loads the best recognizer available now instead of waiting for the chosen whisper model. If that
// one is not ready, its download is started in the background, and this load uses another
// installed whisper model or, failing that, the asr repository's folder.
QCoro::Task<OnDeviceSpeechService::ASRResource> OnDeviceSpeechService::loadASRResource()
{
    const bool whisperReady = installedState(SpeechModelRepository::whisper).isReady();
    if (!whisperReady)
        fetchWhisperModelInBackground();
    const QString inUse = whisperModelInUse();
    const QString folder = inUse.isEmpty() ? repositoryFolder(SpeechModelRepository::asr) : whisperFolder(inUse);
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
    // The settings are read at load time, so a loaded diarizer keeps the values it started with.
    // That is why diarizationParametersChanged has to ask for a reload.
    const TranscriptionSettings& settings = m_services.settings;
    DiarizerConfiguration configuration;
    configuration.clusteringThreshold = float(settings.localDiarizationClusteringThreshold.value());
    configuration.minSpeechDuration = float(settings.localDiarizationMinSpeechDuration.value());
    configuration.minSilenceGap = float(settings.localDiarizationMinSilenceGap.value());
    // An unset, zero or negative count leaves the configuration's own default for the number of
    // speakers.
    if (const std::optional<qint64> speakers = settings.localDiarizationExpectedSpeakers.value();
        speakers && *speakers > 0)
        configuration.numSpeakers = int(*speakers);
    // The stand-in diarizer has no model files; its folder says it is installed.
    co_return DiarizationResource { configuration, std::make_shared<SpeakerDiarizer>(configuration) };
}

QCoro::Task<> OnDeviceSpeechService::unloadDiarizationResource(DiarizationResource resource)
{
    if (resource.manager)
        resource.manager->cleanup();
    co_return;
}

// Being wanted is not enough: a model must also be installed, or the runtime would be told to hold
// something it cannot load. Call this again whenever either the settings or the stored states
// change.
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

// Requires that no main download is running, that nobody is using either runtime and that neither
// is suspended. The suspension check turns away a second deletion while a first one is still
// waiting for its unload.
bool OnDeviceSpeechService::canDeleteModels()
{
    return !isDownloading() && !m_currentDownloadTask && asrRuntime().users().isEmpty()
        && diarizationRuntime().users().isEmpty() && !asrRuntime().isSuspended() && !diarizationRuntime().isSuspended();
}

// ---------------------------------------------------------------------------
// Installed states

void OnDeviceSpeechService::linkInstalledModelIfAbsent()
{
    const QString folder = repositoryFolder(SpeechModelRepository::asr);
    const QFileInfo existing(folder);
    // exists() follows links and is false for a link whose target is gone, so the link itself is
    // tested too. Such a link is left as it is.
    if (existing.exists() || existing.isSymLink())
        return;
    const QString installed = SpeechModelCatalog::installedModelFolder();
    const SpeechModelRepositoryInfo& asr = SpeechModelCatalog::info(SpeechModelRepository::asr);
    // One missing model is enough to give up, so a half-installed system package is never linked.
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
    // Speaker separation is our own MFCC clustering: there is nothing to fetch.
    if (repository == SpeechModelRepository::diarization)
        return OnDeviceModelState::ready();
    return installedState(SpeechModelCatalog::info(repository), repositoryFolder(repository));
}

OnDeviceModelState OnDeviceSpeechService::installedState(
    const SpeechModelRepositoryInfo& info, const QString& folder) const
{
    // No folder means nothing was fetched, while a folder lacking any one required model counts as
    // partial. The first model that fails the check settles the answer.
    if (!QFileInfo::exists(folder))
        return OnDeviceModelState::notDownloaded();
    for (const RequiredModel& model : info.requiredModels) {
        // The hub's files count once their SHA-256 was found right (the
        // record beside them says so), not by their size; Debian's by size.
        const bool inPlace = info.servedByHub ? SpeechModelCatalog::modelIsVerified(model, folder)
                                              : SpeechModelCatalog::modelIsInPlace(model, folder);
        if (!inPlace)
            return OnDeviceModelState::partiallyDownloaded();
    }
    return OnDeviceModelState::ready();
}

// Re-reads the disk into the stored states. The asr, vad and whisper states are left alone while
// they are downloading, because a half-filled folder would otherwise replace the progress on show
// with a partial state.
void OnDeviceSpeechService::refreshModelStates()
{
    if (!m_asrModelState.isDownloading()) {
        linkInstalledModelIfAbsent();
        OnDeviceModelState state = installedState(SpeechModelRepository::asr);
        // A second check on the models directory can lower a ready result to partial, so ready
        // here means that both checks passed.
        if (state.isReady() && !SpeechModelCatalog::asrModelsAreComplete(m_modelsDirectory))
            state = OnDeviceModelState::partiallyDownloaded();
        setState(m_asrModelState, state);
    }
    if (!m_vadModelState.isDownloading())
        setState(m_vadModelState, installedState(SpeechModelRepository::vad));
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

// Emits changed() only for a real difference, so a refresh that finds nothing new does not make
// listeners redraw.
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

// The states come first because applyKeepWarm reads them. After a deletion it therefore clears
// keep-warm for the missing models before the runtimes may load again.
void OnDeviceSpeechService::resumeRuntimes()
{
    refreshModelStates();
    applyKeepWarm();
    asrRuntime().resume();
    diarizationRuntime().resume();
}

// Deletes the model folders with both runtimes unloaded. Being a coroutine, it delivers its
// errors, the busy one included, to whoever awaits the task.
QCoro::Task<> OnDeviceSpeechService::deleteModels()
{
    if (!canDeleteModels())
        throw LocalModelRuntimeError::busy();
    asrRuntime().suspend();
    // If the second runtime refuses to suspend, the first is resumed, so a failed attempt does not
    // leave recognition blocked.
    try {
        diarizationRuntime().suspend();
    } catch (...) {
        asrRuntime().resume();
        throw;
    }
    // Suspending only starts the process; the files may be in use until both unloads have
    // finished.
    co_await asrRuntime().waitUntilUnloaded();
    co_await diarizationRuntime().waitUntilUnloaded();
    std::exception_ptr error;
    // The first failure ends the loop and leaves the remaining folders in place. The error is held
    // back until the runtimes have resumed, and the refresh in between records what is really left
    // on disk.
    try {
        for (SpeechModelRepository repository : { SpeechModelRepository::asr, SpeechModelRepository::vad,
                 SpeechModelRepository::diarization, SpeechModelRepository::whisper }) {
            const QString folder = repositoryFolder(repository);
            const QFileInfo info(folder);
            // The link test also catches a link whose target has gone, which exists() alone would
            // miss.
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
    // Runs even when the removal failed, and before resume(), so that the runtime wakes up with
    // states and keep-warm matching the disk.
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

QString OnDeviceSpeechService::whisperFolder(const QString& name) const
{
    return QFileInfo(m_modelsDirectory).dir().filePath(name);
}

OnDeviceModelState OnDeviceSpeechService::whisperModelState(const QString& name) const
{
    // The chosen model's state is kept in a member because it can also be downloading or failed,
    // which the disk cannot show. Other models are looked up on disk at each call, and an unknown
    // name counts as not downloaded.
    if (name == SpeechModelCatalog::whisperModelName())
        return m_whisperModelState;
    const SpeechModelRepositoryInfo* info = SpeechModelCatalog::whisperInfo(name);
    return info ? installedState(*info, whisperFolder(name)) : OnDeviceModelState::notDownloaded();
}

// Returns the chosen model when it is ready, otherwise the largest other one that is, or an empty
// name when there is none. If the catalog lists A, B, C and C is chosen but absent while A and B
// are ready, the result is B.
QString OnDeviceSpeechService::whisperModelInUse() const
{
    const QString chosen = SpeechModelCatalog::whisperModelName();
    if (installedState(SpeechModelRepository::whisper).isReady())
        return chosen;
    // Largest first: the catalog lists them smallest first.
    QStringList names = SpeechModelCatalog::whisperModelNames();
    std::reverse(names.begin(), names.end());
    for (const QString& name : names) {
        const SpeechModelRepositoryInfo* info = SpeechModelCatalog::whisperInfo(name);
        if (name != chosen && info && installedState(*info, whisperFolder(name)).isReady())
            return name;
    }
    return {};
}

// Brings the catalog in line with the saved setting at startup. A stored name the catalog does not
// list is dropped before it can reach the catalog.
void OnDeviceSpeechService::adoptStoredWhisperChoice()
{
    TranscriptionSettings& settings = m_services.settings;
    QString stored = settings.localSpeechModel.value();
    if (!SpeechModelCatalog::whisperModelNames().contains(stored)) {
        stored.clear();
        // A profile from before the choice existed used whisper-tiny: one
        // that has it in place keeps it rather than fetching another.
        const QString earlier = QStringLiteral("whisper-tiny");
        const SpeechModelRepositoryInfo* info = SpeechModelCatalog::whisperInfo(earlier);
        // A partly downloaded whisper-tiny counts as well, since only notDownloaded is ruled out.
        // When it is already the default there is nothing to carry over.
        if (info && earlier != SpeechModelCatalog::defaultWhisperModelName()
            && installedState(*info, whisperFolder(earlier)).kind != OnDeviceModelState::Kind::notDownloaded) {
            stored = earlier;
            settings.localSpeechModel.set(stored);
        }
    }
    SpeechModelCatalog::setChosenWhisperModel(stored);
}

// Accepts a model that is not installed yet; recognition goes on with whatever whisperModelInUse
// finds. An unknown name or a running whisper download is refused before anything changes.
void OnDeviceSpeechService::chooseWhisperModel(const QString& name)
{
    if (!SpeechModelCatalog::whisperModelNames().contains(name))
        throw OnDeviceSpeechError::modelsNotDownloaded();
    if (m_currentWhisperDownloadTask)
        throw LocalModelRuntimeError::busy();
    // Taken before the choice changes, because the lookup depends on it. If A is the only model
    // installed, switching from A to an absent B leaves A in use and the loaded recognizer is
    // kept.
    const QString before = whisperModelInUse();
    m_services.settings.localSpeechModel.set(name);
    SpeechModelCatalog::setChosenWhisperModel(name);
    m_whisperNotice.clear();
    // Set directly instead of through refreshModelStates, which would keep a failure belonging to
    // the previously chosen model on show.
    setState(m_whisperModelState, installedState(SpeechModelRepository::whisper));
    if (whisperModelInUse() != before)
        asrRuntime().markNeedsReload();
    Q_EMIT changed();
}

QCoro::Task<> OnDeviceSpeechService::deleteWhisperModel(QString name)
{
    // The chosen model has a stored state that must be reset too, so the overload without a name
    // handles it.
    if (name == SpeechModelCatalog::whisperModelName()) {
        QCoro::Task<> removing = deleteWhisperModel();
        co_await removing;
        co_return;
    }
    if (!canDeleteModels() || m_currentWhisperDownloadTask)
        throw LocalModelRuntimeError::busy();
    const QString folder = whisperFolder(name);
    // Looked up before the removal, since afterwards another model would be reported as in use. A
    // model that is not in use can go without unloading the recognizer.
    const bool loaded = whisperModelInUse() == name;
    const auto remove = [this, folder] {
        if (QFileInfo::exists(folder))
            removeItem(folder);
    };
    const auto settle = [this] {
        refreshModelStates();
        applyKeepWarm();
        Q_EMIT changed();
    };
    if (!loaded) {
        remove();
        settle();
        co_return;
    }
    QCoro::Task<> removing = removeWhileUnloaded(asrRuntime(), remove, settle);
    co_await removing;
}

QCoro::Task<> OnDeviceSpeechService::deleteWhisperModel()
{
    if (!canDeleteModels())
        throw LocalModelRuntimeError::busy();
    QCoro::Task<> removing = removeWhileUnloaded(
        asrRuntime(), [this] { removeRepository(SpeechModelRepository::whisper); },
        [this] {
            // Clears a failed state first, because refreshModelStates would otherwise preserve it.
            // The refresh then reads the disk, so if the removal failed and the model is still
            // there, its real state comes back.
            setState(m_whisperModelState, OnDeviceModelState::notDownloaded());
            refreshModelStates();
            applyKeepWarm();
        });
    co_await removing;
}

} // namespace corvane
