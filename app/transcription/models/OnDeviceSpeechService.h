#pragma once

#include "app/settings/Setting.h"
#include "app/transcription/models/LiveRecognition.h"
#include "app/transcription/models/LocalModelRuntime.h"
#include "app/transcription/models/LocalTranscriptionResult.h"
#include "app/transcription/models/OnDeviceModelState.h"
#include "app/transcription/models/SpeakerDiarizer.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "app/transcription/models/SpeechRecognizer.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AnalyticsService;
class ModelHubDownloader;
class TranscriptionSettings;
class UserDefaults;

// The application's one owner of the on-device speech models: their states
// on disk, downloads with progress and speeds, deletion, and the two runtimes
// that load and lend them. Keeps the models loaded while the settings choose
// on-device transcription. Main thread only; `changed` fires after any
// published value changes (states, speeds, download tasks, runtimes).
class OnDeviceSpeechService final : public QObject {
    Q_OBJECT
public:
    struct ASRResource {
        QString models; // the repository folder the decoder was built from
        std::shared_ptr<SpeechRecognizer> manager;
    };
    struct DiarizationResource {
        DiarizerConfiguration models;
        std::shared_ptr<SpeakerDiarizer> manager;
    };
    using ASRRuntime = LocalModelRuntime<ASRResource>;
    using DiarizationRuntime = LocalModelRuntime<DiarizationResource>;

    // Free bytes on the volume of a path; none when the volume does not say.
    // Throws when the volume cannot be read.
    using FreeSpace = std::function<std::optional<qint64>(const QString& path)>;

    struct Services {
        TranscriptionSettings& settings;
        UserDefaults& defaults;
        AnalyticsService& analytics;
        ModelHubDownloader& downloader;
        Clock& clock;
        FreeSpace freeSpace; // QStorageInfo when empty
        QString modelsDirectory; // the user's when empty
        // A transcription that finds the whisper model missing starts its
        // download (the application's service does; tests choose).
        bool fetchWhisperWhenMissing = false;
    };

    // What a download needs free on the models' volume: its files, the
    // engine's file made from them and a margin; `asr` is the full download.
    static qint64 requiredFreeSpace(SpeechModelRepository repository);

    static OnDeviceSpeechService& shared();

    explicit OnDeviceSpeechService(Services services, QObject* parent = nullptr);
    ~OnDeviceSpeechService() override;

    // Published state.
    const OnDeviceModelState& asrModelState() const { return m_asrModelState; }
    const OnDeviceModelState& vadModelState() const { return m_vadModelState; }
    // Speaker separation is our own MFCC clustering: no files, always ready.
    const OnDeviceModelState& diarizationModelState() const { return m_diarizationModelState; }
    // The whisper model from the hub. Until it is ready, recognition runs on
    // Debian's pocketsphinx model.
    const OnDeviceModelState& whisperModelState() const { return m_whisperModelState; }
    // The same for any of the catalog's whisper models: the chosen one's as
    // above, another's from its folder.
    OnDeviceModelState whisperModelState(const QString& name) const;
    // The whisper model the runtime loads: the chosen one once it is in
    // place, else the largest other one in place (so dictation keeps its
    // model while a bigger one downloads); empty when none is, and
    // pocketsphinx serves.
    QString whisperModelInUse() const;
    // Makes `name` the model dictation and transcription use, stored in the
    // settings; the runtime loads it at its next lease. Busy while a whisper
    // download runs; a name the catalog lacks is refused.
    void chooseWhisperModel(const QString& name);
    // Said of the last whisper download that had to take the hub's current
    // files because the pinned revision was gone; empty otherwise.
    const QString& whisperNotice() const { return m_whisperNotice; }
    bool hasCurrentWhisperDownloadTask() const { return m_currentWhisperDownloadTask.has_value(); }
    double downloadSpeed() const { return m_downloadSpeed; }
    double asrDownloadSpeed() const { return m_asrDownloadSpeed; }
    bool hasCurrentDownloadTask() const { return m_currentDownloadTask.has_value(); }

    bool isDownloading() const;
    double asrProgress() const;
    double combinedProgress() const;
    // "Starting...", "37%", "42% · 3 min left". `key` names the download whose
    // time left is kept: "asr", "whisper" or "combined".
    QString progressText(const QString& key, double fraction, double speed);
    static QString formatTimeRemaining(double seconds);

    // $XDG_DATA_HOME/Corvane/OnDeviceSpeech/Models; each repository lives
    // beside it, in the OnDeviceSpeech folder.
    const QString& modelsDirectory() const { return m_modelsDirectory; }
    static QString defaultModelsDirectory();
    QString repositoryFolder(SpeechModelRepository repository) const;

    ASRRuntime& asrRuntime();
    DiarizationRuntime& diarizationRuntime();

    bool canDeleteModels();
    void applyKeepWarm();
    bool keepASRWarm() const { return m_keepASRWarm; }
    bool keepDiarizationWarm() const { return m_keepDiarizationWarm; }

    // Joins the running full download or starts one. Busy while the speech
    // runtime is suspended for a deletion. `token` cancels only this
    // caller's wait, never the download.
    QCoro::Task<> ensureModelsDownloaded(CancellationToken token = {});
    // The whisper model alone: joins the running download of it or starts
    // one (busy while another download runs or the runtime is suspended).
    // Once in place the speech runtime reloads with it. `token` cancels only
    // this caller's wait; cancelDownloads stops the download.
    QCoro::Task<> ensureWhisperModelDownloaded(CancellationToken token = {});
    QCoro::Task<> deleteWhisperModel();
    // Removes the named whisper model's folder; busy as deleteWhisperModel.
    QCoro::Task<> deleteWhisperModel(QString name);
    void cancelDownloads();
    QCoro::Task<> deleteModels();
    // Derives the three states from disk; links Debian's installed model in
    // when no speech-recognition repository exists.
    void refreshModelStates();

    // Transcribes a file with the speech-recognition models. `padShortAudio`
    // (dictation) extends a clip under one second with silence; `onModelReady`
    // runs once the models are in hand; `onProgress` hears, on this thread
    // and a few times a second at most, the share of the audio recognised.
    QCoro::Task<LocalTranscriptionResult> transcribe(QString path, std::optional<QString> language,
        bool padShortAudio = false, std::function<void()> onModelReady = {}, CancellationToken token = {},
        std::function<void(double)> onProgress = {});
    // Recognises speech while it is spoken (dictation): leases the
    // speech-recognition runtime at once and decodes `audio` as it arrives,
    // so that when it finishes only its last moment is left. Nothing when
    // the utterance was cancelled, given up or too short to recognise live;
    // the caller then transcribes the recorded file.
    // `language` as for `transcribe`.
    QCoro::Task<std::optional<LocalTranscriptionResult>> transcribeLive(std::shared_ptr<LiveRecognition> audio,
        std::function<void()> onModelReady = {}, CancellationToken token = {}, std::optional<QString> language = {});
    // The language dictation is recognised in: the speech language of the
    // settings when it names one that on-device recognition knows; none
    // (the engine detects it) for automatic detection.
    std::optional<QString> dictationLanguage() const;
    // Whether on-device recognition takes `code` (none and "auto": detected):
    // the whisper model in use knows its own languages (an English-only one
    // English alone); pocketsphinx knows the catalog's.
    bool recognisesLanguage(const std::optional<QString>& code) const;
    // The same for a named whisper model.
    static bool whisperRecognises(const QString& model, const QString& code);
    // The language codes recognisesLanguage() takes, the catalog's first and
    // then, with a whisper model in use, those of the speech languages it knows.
    QStringList recognisedLanguages() const;
    // The same with speakers, from the diarizer and the merger.
    QCoro::Task<LocalTranscriptionResult> transcribeWithDiarization(QString path, std::optional<QString> language,
        CancellationToken token = {}, std::function<void(double)> onProgress = {});
    // The words with "[0.6]" after each whose mean confidence, to one
    // decimal, is below `threshold`.
    static QString annotateLowConfidenceWords(const std::vector<RecognizedToken>& tokens, float threshold = 0.7f);

    // Ogg audio is converted to M4A in the private temporary folder first;
    // `cleanup` removes what was made.
    struct PreparedAudio {
        QString path;
        std::function<void()> cleanup;
    };
    static PreparedAudio prepareAudioForTranscription(const QString& path);
    // The same on the recognizer's thread: converting an hour of Ogg takes
    // seconds, which the window's thread must not wait for.
    static QCoro::Task<PreparedAudio> prepareOn(SpeechRecognizer& recognizer, QString path);

    // The marker keys in the user defaults.
    static const QString asrDownloadedKey;
    static const QString diarizerDownloadedKey;
    static const QString asrDownloadingKey;
    static const QString diarizerDownloadingKey;

Q_SIGNALS:
    void changed();

private:
    // Throws the unsupported language error for a code it does not take.
    void checkLanguage(const std::optional<QString>& language) const;
    struct DownloadTask {
        Promise<> finished;
        CancellationToken token;
    };

    QCoro::Task<> join(DownloadTask task, CancellationToken caller);
    QCoro::Task<> runDownload(DownloadTask task);
    QCoro::Task<> downloadModels(CancellationToken token);
    QCoro::Task<> downloadWhisperModel(DownloadTask task);
    // A transcription found the whisper model missing: fetch it behind the
    // scenes; the model in hand serves meanwhile.
    void fetchWhisperModelInBackground();
    QCoro::Task<> downloadRepository(SpeechModelRepository repository, QString base,
        std::function<void(const QString&, qint64, qint64)> progress, CancellationToken token,
        OnDeviceModelState& failedState, QString failureLog, bool required);
    void finishDownload();
    void resumeRuntimes();
    void checkDiskSpace(qint64 required);
    // What every download does first: its folder, the free-space check
    // (which throws before anything changes), its state and marker (none
    // when empty), speeds and the time-left estimate from zero, and the
    // started event.
    void beginDownload(
        SpeechModelRepository repository, OnDeviceModelState& state, const QString& key, const QString& marker);
    void completeDownload(SpeechModelRepository repository);
    // A cancellation leaves `state` at `whenCancelled`; any other failure is
    // shown on it with its reason and logged after `what`.
    void showFailure(OnDeviceModelState& state, const std::exception_ptr& error, OnDeviceModelState whenCancelled,
        const QString& what);
    void updateDownloadSpeed(const QString& key, qint64 bytes);
    OnDeviceModelState installedState(SpeechModelRepository repository) const;
    OnDeviceModelState installedState(const SpeechModelRepositoryInfo& info, const QString& folder) const;
    QString whisperFolder(const QString& name) const;
    // The stored choice, or for a profile from before the choice existed
    // the model it had downloaded, or the default.
    void adoptStoredWhisperChoice();
    void linkInstalledModelIfAbsent();
    void updateKeepWarm();
    void diarizationParametersChanged();

    QCoro::Task<LocalTranscriptionResult> transcribeFile(QString path, std::optional<QString> language,
        bool padShortAudio, std::shared_ptr<SpeechRecognizer> recognizer, CancellationToken token,
        std::function<void(double)> onProgress);
    static QCoro::Task<std::optional<LocalTranscriptionResult>> recognizeLive(
        std::shared_ptr<SpeechRecognizer> recognizer, std::shared_ptr<LiveRecognition> audio,
        std::optional<QString> language);
    static LocalTranscriptionResult resultOf(const RecognitionResult& recognized, std::optional<QString> language);
    QCoro::Task<LocalTranscriptionResult> recognize(QString path, std::shared_ptr<SpeechRecognizer> recognizer,
        bool padShortAudio, std::optional<QString> language, CancellationToken token, RecognitionProgress progress);
    QCoro::Task<LocalTranscriptionResult> runDiarizedTranscription(QString path, std::optional<QString> language,
        ASRResource asr, DiarizationResource diarization, CancellationToken token,
        std::function<void(double)> onProgress);
    // The words of a recognition joined with the speakers' spans.
    static LocalTranscriptionResult withSpeakers(const RecognitionResult& recognized,
        const std::vector<DiarizedSegment>& speakers, double duration, const QString& fileName);

    QCoro::Task<ASRResource> loadASRResource();
    QCoro::Task<> unloadASRResource(ASRResource resource);
    QCoro::Task<DiarizationResource> loadDiarizationResource();
    QCoro::Task<> unloadDiarizationResource(DiarizationResource resource);

    void setState(OnDeviceModelState& field, OnDeviceModelState value);
    void setSpeed(double& field, double value);
    void removeItem(const QString& path) const;
    // Removes a repository's folder (or link) when it is there.
    void removeRepository(SpeechModelRepository repository) const;

    Services m_services;
    QString m_modelsDirectory;

    OnDeviceModelState m_asrModelState;
    OnDeviceModelState m_vadModelState;
    OnDeviceModelState m_diarizationModelState;
    OnDeviceModelState m_whisperModelState;
    QString m_whisperNotice;
    std::optional<DownloadTask> m_currentWhisperDownloadTask;
    double m_downloadSpeed = 0;
    double m_asrDownloadSpeed = 0;
    std::map<QString, qint64> m_lastBytes;
    std::map<QString, qint64> m_lastSpeedUpdateMs; // monotonic
    qint64 m_downloadStartMs = 0; // monotonic
    std::optional<qint64> m_lastETAUpdateMs; // none: the distant past
    std::map<QString, QString> m_cachedETAString;
    std::optional<DownloadTask> m_currentDownloadTask;
    std::unique_ptr<ASRRuntime> m_asrRuntime;
    std::unique_ptr<DiarizationRuntime> m_diarizationRuntime;
    std::vector<SettingSubscription> m_subscriptions;
    bool m_keepASRWarm = false;
    bool m_keepDiarizationWarm = false;
};

} // namespace corvane
