#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

class Clock;
class RemoteLogger;
class UserDefaults;

// One dictation in the history; a failed one keeps its error as text and
// points at its audio in the recovery folder.
struct DictationRecord {
    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<QString> audioFilePath;
    QDateTime createdAt;
    bool wasInjected = false;
    std::optional<QString> targetApp;
    std::optional<QString> provider;
    std::optional<qint64> transcriptionLatencyMs;
    std::optional<qint64> totalLatencyWithLLMMs;
    std::optional<double> audioDurationSec;
    std::optional<QString> errorMessage;

    // A failed dictation: its error stands as its text, its audio kept for a retry.
    static DictationRecord failed(const QString& errorMessage, const QString& audioFilePath, const QDateTime& at,
        const std::optional<QString>& targetApp, const std::optional<QString>& provider)
    {
        DictationRecord record;
        record.text = errorMessage;
        record.errorMessage = errorMessage;
        record.audioFilePath = audioFilePath;
        record.createdAt = at;
        record.targetApp = targetApp;
        record.provider = provider;
        return record;
    }

    friend bool operator==(const DictationRecord&, const DictationRecord&) = default;
};

// The dictation history (the newest 100, in the defaults as JSON), the count
// of successful dictations, and the audio of failed dictations kept for a
// retry for seven days. Main thread.
class DictationService final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        UserDefaults* defaults = nullptr; // default: the standard defaults
        Clock* clock = nullptr; // default: the system clock
        RemoteLogger* remoteLogger = nullptr; // default: the shared logger
        QString recoveryDirectory; // default: recoveryDirectory()
    };

    static constexpr const char* historyKey = "dictation.history";
    static constexpr const char* successfulCountKey = "dictation.successful_count";
    static constexpr int maxHistoryItems = 100;

    explicit DictationService(Dependencies dependencies, QObject* parent = nullptr);
    static DictationService& shared();

    // Where dictation audio waits until its text is safely inserted:
    // <Application Support>/Corvane/DictationRecovery, or the temporary
    // folder's "DictationRecovery" without an Application Support folder.
    // Asking does not create it.
    static QString recoveryDirectory();
    const QString& recoveryFolder() const { return m_recoveryDirectory; }
    // Whether `path` names a file inside the recovery folder.
    bool isInRecoveryFolder(const QString& path) const;

    const QList<DictationRecord>& history() const { return m_history; }
    qint64 successfulDictationCount() const { return m_successfulDictationCount; }

    // Puts `record` first and saves.
    void addRecord(const DictationRecord& record);
    // Counts one more successful dictation and stores the count.
    void incrementSuccessfulCount();
    // Keeps the newest 100 and stores them.
    void saveHistory();
    // Moves the audio into the recovery folder and records the failure;
    // the new location, or nothing when the move failed.
    std::optional<QString> saveFailedDictation(const QString& audioFile, const QString& errorMessage,
        const std::optional<QString>& targetApp, const std::optional<QString>& provider);
    void markInjected(const QUuid& id);
    void deleteRecord(const QUuid& id);
    // Throws std::runtime_error when the recovery folder cannot be removed.
    void clearHistory();
    void logCompletion(qint64 transcriptionMs, const std::optional<QString>& provider,
        std::optional<qint64> totalMsWithLLM, std::optional<double> audioDurationSeconds);

Q_SIGNALS:
    void historyChanged();
    void successfulDictationCountChanged();

private:
    void loadHistory();
    void loadSuccessfulCount();
    void cleanupExpiredRecoveryFiles();
    // Removes a record's audio, only when it lies in the recovery folder.
    void removeRecoveryAudio(const DictationRecord& record) const;

    UserDefaults& m_defaults;
    Clock& m_clock;
    RemoteLogger& m_remote;
    QString m_recoveryDirectory;
    QList<DictationRecord> m_history;
    qint64 m_successfulDictationCount = 0;
};

} // namespace corvane
