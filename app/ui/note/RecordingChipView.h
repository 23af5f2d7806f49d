#pragma once

#include "app/audio/AudioPlayerManager.h"
#include "app/diagnostics/RemoteLogSink.h"
#include "app/look/Theme.h"
#include "app/recording/StorageManager.h"
#include "core/transcription-types/APIError.h"
#include "platform/persistence/PersistentModel.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class ModelContext;
class NoteRecording;

// What a recording chip asks of the rest of the application. Each empty
// entry falls back to the process-wide service.
struct RecordingChipServices {
    std::function<void(const std::shared_ptr<NoteRecording>&, ModelContext&)> transcribe;
    std::function<RecordingFileAvailability(const QString& path)> fileAvailability;
    // Throws StorageError when the download cannot start.
    std::function<void(const QString& path)> startDownloading;
    std::function<bool()> isICloudStorageSelected;
    std::function<void(const APIError&)> showError;
    RemoteLogSink remoteLog;
    // The save panel: the chosen path, or none when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& suggestedName)> askSaveLocation;
    MediaPlayerFactory playerFactory;
    Clock* clock = nullptr;
    std::optional<bool> screenshotMode;
};

// What the chip shows, worked out whenever the recording or its
// transcription changes.
struct RecordingChipState {
    enum class Play { hidden, spinner, unavailableLocally, unavailable, download, play };
    enum class AudioProblem { none, fileNotFound, saving };
    enum class Transcription { none, start, pending, inProgress, enhancing, completed, enhanced, failed };

    Play play = Play::hidden;
    QString playSymbol; // "play.fill", "pause.fill" or "play.slash.fill"
    QString playTooltip;
    std::optional<QString> availablePath; // the file the play or download button acts on
    QString timeText;
    QString lengthText;
    AudioProblem audioProblem = AudioProblem::none;
    Transcription transcription = Transcription::none;
    QString transcriptionText; // the status name beside the spinner
    QString transcriptionTooltip;
    QString transcriptionSymbol;
    bool trimmed = false;

    friend bool operator==(const RecordingChipState&, const RecordingChipState&) = default;
};

struct RecordingChipMenuItem {
    enum class Action { retranscribe, saveAudio, trim, restore, remove };
    Action action;
    QString title;
    QString symbol;
    bool destructive = false;
    bool dividerBefore = false;
};

// One recording of a note as a capsule: playback, availability, length,
// transcription state and the menu. It holds only its player and whether a
// download it started runs; the section decides what trim, restore and delete
// do. Main thread only.
class RecordingChipView : public QObject {
    Q_OBJECT
public:
    using RecordingAction = std::function<void(const std::shared_ptr<NoteRecording>&)>;

    static constexpr int downloadChecks = 60;
    static constexpr qint64 downloadCheckMs = 1000;
    static constexpr qint64 cloudWaitStepMs = 300;
    static constexpr double cloudWaitSeconds = 120;
    static inline const QString cloudErrorDomain = QStringLiteral("CorvaneICloud");

    RecordingChipView(std::shared_ptr<NoteRecording> recording, ModelContext& context, RecordingAction onTrim,
        RecordingAction onRestore, std::function<void()> onDelete, RecordingChipServices services = {},
        QObject* parent = nullptr);
    ~RecordingChipView() override;

    const std::shared_ptr<NoteRecording>& recording() const { return m_recording; }
    AudioPlayerManager& player() { return m_player; }
    bool isDownloading() const { return m_isDownloading; }
    const RecordingChipState& state() const { return m_state; }
    QList<RecordingChipMenuItem> menuItems() const;
    bool isScreenshotMode() const;

    static QColor blue(ColorScheme scheme);
    static QColor amber(ColorScheme scheme);
    static QColor green(ColorScheme scheme);
    static QColor purple(ColorScheme scheme);
    static QColor red(ColorScheme scheme);
    static QString failureSymbol(const std::optional<QString>& errorMessage);
    static QString failureTooltip(const std::optional<QString>& errorMessage);

    // Works the state out again; the chip does so itself on every change of
    // its recording, its transcription or its player.
    void refresh();

    void togglePlayback();
    void downloadAndPlay(const QString& path);
    void startTranscription(const char* message);
    void runMenuAction(RecordingChipMenuItem::Action action);

    // Re-transcription and saving the audio.
    void retranscribe();
    void reportMissingAudio();
    void downloadThenRetranscribe(const QString& path);
    QCoro::Task<> waitForICloudDownload(QString path, double timeoutSeconds);
    void saveAudio();
    // The name the save panel suggests.
    QString suggestedSaveName(const QString& audioPath) const;
    // Replaces `target` with a copy of `source` only once the copy is whole.
    static std::optional<QString> copyReplacing(const QString& source, const QString& target);

Q_SIGNALS:
    void stateChanged();

private:
    void observeRecording();
    RecordingChipState computeState() const;
    RecordingFileAvailability availability(const QString& path) const;
    void setDownloading(bool value);
    void transcribeNow();
    void saveContext();
    void remote(const QString& message, RemoteLogger::Level level, const RemoteLogger::Metadata& metadata) const;
    QCoro::Task<> runDownloadAndPlay(QString path);
    QCoro::Task<> runCloudWaitThenTranscribe(QString path);
    Clock& clock() const;

    std::shared_ptr<NoteRecording> m_recording;
    ModelContext& m_context;
    RecordingAction m_onTrim;
    RecordingAction m_onRestore;
    std::function<void()> m_onDelete;
    RecordingChipServices m_services;
    AudioPlayerManager m_player;
    bool m_isDownloading = false;
    RecordingChipState m_state;
    ObservationToken m_recordingObservation;
    ObservationToken m_transcriptionObservation;
};

} // namespace corvane
