#pragma once

#include "app/readaloud/TTSPlayback.h"
#include "core/async/CancellationToken.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace corvane {

class Clock;
class ReadAloudPill;
class RemoteLogger;
class UserDefaults;

// A failed synthesis request.
class TTSError : public std::runtime_error {
public:
    enum class Case { serverError, networkError, rateLimited };
    TTSError(Case value, int status = 0);
    Case value;
    int status; // serverError
};

// Reads text aloud: cuts it into chunks of whole sentences, has the server
// synthesize one chunk at a time (up to three ahead while one plays), plays
// them in turn, and shows its progress in the dictation pill. One reading at
// a time; `generation` makes every late piece of an earlier reading do
// nothing. Main thread.
class TTSCoordinator final : public QObject {
    Q_OBJECT
public:
    enum class State { idle, extracting, synthesizing, playing };
    Q_ENUM(State)

    using PlayerFactory = std::function<std::unique_ptr<TTSPlayback>(const QByteArray& audio)>;

    struct Dependencies {
        QNetworkAccessManager* network = nullptr; // default: the REST client's
        Clock* clock = nullptr; // default: the system clock
        UserDefaults* defaults = nullptr; // default: the standard defaults
        RemoteLogger* remoteLogger = nullptr; // default: the shared logger
        ReadAloudPill* overlay = nullptr; // none: no pill
        std::function<QString()> baseURL; // default: the server's
        std::function<std::optional<QString>()> accessToken; // default: the signed-in user's
        std::function<QCoro::Task<bool>()> refreshToken; // default: the REST client's single refresh
        PlayerFactory makePlayer; // default: TTSPlayback::decode
        // The selection of the focused application, trimmed; none: nothing.
        std::function<QCoro::Task<std::optional<QString>>()> extractSelectedText;
        std::function<bool()> isDictating;
        std::function<void()> cancelDictation;
        std::function<void()> beep;
    };

    static constexpr int prefetchDepth = 3;
    static constexpr const char* voiceIdKey = "io.velbor.corvane.ttsVoiceId";
    static constexpr const char* defaultVoiceId = "nova";
    static constexpr qint64 requestTimeoutMs = 60000;
    static constexpr qint64 prefetchDelayMs = 2000;
    static constexpr int chunkCloseLength = 259;

    explicit TTSCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~TTSCoordinator() override;

    // The process's coordinator once start-up made it; null before.
    static TTSCoordinator* instance();
    static void setInstance(TTSCoordinator* coordinator);

    State state() const { return m_state; }
    quint64 generation() const { return m_generation; }
    const QStringList& chunks() const { return m_chunks; }
    qint64 currentChunkIndex() const { return m_currentChunkIndex; }
    int prefetchesInFlight() const { return int(m_prefetchTasks.size()); }
    int prefetchedCount() const { return int(m_prefetchedAudio.size()); }

    void toggle();
    void stop();
    QCoro::Task<> readSelectedText();
    void readText(const QString& text);

    // Sentences of `text` joined into chunks that close once longer than
    // 259 characters; a text with no sentence is one chunk as it is.
    static QStringList chunkText(const QString& text);
    static QString toRaw(State state);

Q_SIGNALS:
    void stateChanged(corvane::TTSCoordinator::State state);

private:
    void setState(State state);
    void cancelWork();
    void resetReading();
    void startReading(const QString& text);
    QString voice() const;
    QCoro::Task<> playChunk(qint64 index, quint64 g, CancellationToken token);
    QCoro::Task<QByteArray> synthesize(QString text, CancellationToken token);
    void playAudio(const QByteArray& audio, quint64 g);
    void chunkDidFinish(quint64 g);
    void prefetchChunks(qint64 from, quint64 g);
    QCoro::Task<> prefetchChunk(qint64 index, QString text, quint64 g, CancellationToken token);
    QCoro::Task<> prefetchLater(quint64 g);
    void reportChunkFailure(qint64 index, const QString& description);
    void finishReading();

    Dependencies m_deps;
    QNetworkAccessManager& m_network;
    Clock& m_clock;
    UserDefaults& m_defaults;
    RemoteLogger& m_remote;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    State m_state = State::idle;
    std::unique_ptr<TTSPlayback> m_audioPlayer;
    QStringList m_chunks;
    qint64 m_currentChunkIndex = 0;
    std::map<qint64, QByteArray> m_prefetchedAudio;
    std::map<qint64, CancellationToken> m_prefetchTasks;
    std::optional<CancellationToken> m_synthesisTask;
    quint64 m_generation = 0;
};

} // namespace corvane
