#pragma once

#include "core/ai/AIStreamEvent.h"
#include "core/async/CancellationToken.h"
#include "core/async/StreamChannel.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AIService;
class AnalyticsService;
class DevLogService;
class ModelContext;
class Note;
class RemoteLogger;

// One event of a summary generation, as the Summary tab hands it to its page.
struct SummaryStreamEvent {
    enum class Kind {
        catchup, // the whole text so far: replace what is shown
        chunk, // the next piece: append it
        complete, // the finished text, possibly empty
        error, // a failure text
    };
    Kind kind = Kind::complete;
    QString text;

    static SummaryStreamEvent catchup(QString text) { return { Kind::catchup, std::move(text) }; }
    static SummaryStreamEvent chunk(QString text) { return { Kind::chunk, std::move(text) }; }
    static SummaryStreamEvent complete(QString text) { return { Kind::complete, std::move(text) }; }
    static SummaryStreamEvent error(QString text) { return { Kind::error, std::move(text) }; }

    bool operator==(const SummaryStreamEvent&) const = default;
};

using SummaryEventStream = EventStream<SummaryStreamEvent>;

// What the generation uses of the rest of the application; empty entries
// fall back to the process-wide services.
struct SummaryServices {
    AIService* ai = nullptr; // and, through it, the core AI client
    // Syncs the note for AI requests: note, context, time-out and poll
    // interval in seconds. The answer is not used.
    std::function<QCoro::Task<bool>(std::shared_ptr<Note>, ModelContext&, double, double)> syncForAI;
    // Opens the summary's event stream: note id and style. Default: the AI
    // client's own.
    std::function<AIEventStream(const QUuid&, const std::optional<QString>&)> streamSummary;
    AnalyticsService* analytics = nullptr;
    RemoteLogger* remoteLogger = nullptr;
    DevLogService* devLog = nullptr;

    SummaryServices resolved() const;
};

// The summary generation of one Summary tab: syncing the note when needed,
// starting the job, catching up with a job still running on the server, and
// reading its event stream into observable state and a stream of events for
// the page. Writes nothing to the store; finished texts go to the caller's
// completion. Main thread.
//
// Streams are numbered; a new one cancels the one before, and only the
// newest may clear `isGenerating` when it ends. Work still running when the
// logic is destroyed ends silently.
class SummaryGenerationLogic final : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString&)>;

    static constexpr double syncTimeoutSeconds = 30;
    static constexpr double syncPollSeconds = 0.5;

    explicit SummaryGenerationLogic(SummaryServices services = {}, QObject* parent = nullptr);
    ~SummaryGenerationLogic() override;

    bool isGenerating() const { return m_isGenerating; }
    const QString& streamingText() const { return m_streamingText; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    qint64 streamToken() const { return m_streamToken; }
    // A stream task has been made (it stays set after it ends), and whether
    // it is still reading.
    bool hasStreamTask() const { return m_streamTask.has_value(); }
    bool isStreamTaskRunning() const { return m_streamTask && m_streamTask->running; }

    // The tab writes these directly too; equal values do not notify.
    void setIsGenerating(bool value);
    void setStreamingText(const QString& text);
    void setErrorMessage(const std::optional<QString>& message);
    // Stops the current stream at its next event; it reports nothing more.
    void cancelStreamTask();

    // Finishes the stream handed out before and gives a new one, buffered
    // without bound. Until the first, events are dropped.
    SummaryEventStream makeEventStream();
    // Hands `event` to the current event stream, if any.
    void yield(SummaryStreamEvent event);

    // Syncs a blocked note first, starts the job and takes its result or
    // streams it. Not cancellable: a later result still reaches `onComplete`,
    // which only ever receives a non-empty text.
    QCoro::Task<> generate(std::shared_ptr<Note> note, ModelContext& context, QUuid noteID, bool isRegenerate,
        std::optional<QString> language, std::optional<QString> style, Completion onComplete);
    // Catches up with a job of the note that is still running or has just
    // finished. `wasGenerating` is `isGenerating` as the caller starts it.
    QCoro::Task<> resumeActiveJob(
        QUuid noteID, std::optional<QString> style, bool wasGenerating, Completion onComplete = {});

    // Cancels the running stream and reads a new one in a task of its own.
    void startStreaming(QUuid noteID, std::optional<QString> style, Completion onComplete = {});
    // The next stream's token; marks the logic generating.
    qint64 beginStream();
    // Clears `isGenerating` only for the newest stream.
    void endStream(qint64 token);

Q_SIGNALS:
    void isGeneratingChanged();
    void streamingTextChanged();
    void errorMessageChanged();
    void streamTokenChanged();
    void streamTaskChanged();

private:
    struct StreamTask {
        qint64 token = 0;
        CancellationToken cancellation;
        bool running = true;
    };

    QCoro::Task<> consumeStream(qint64 token, CancellationToken cancellation, QUuid noteID,
        std::optional<QString> style, Completion onComplete);
    void appendStreamingText(const QString& text);
    void trackCompleted(const QUuid& noteID, const QString& text);
    // Hands a finished summary over and ends the run: the text to
    // `onComplete` (unless empty), the flag, the record and the event. False
    // when the logic went away inside `onComplete`.
    bool finish(const QUuid& noteID, const QString& text, const Completion& onComplete);
    void trackError(const QUuid& noteID, const QString& text);
    void failCatchUp(const QUuid& noteID, bool wasGenerating, const QString& description);

    SummaryServices m_services;
    bool m_isGenerating = false;
    QString m_streamingText;
    std::optional<QString> m_errorMessage;
    std::optional<StreamTask> m_streamTask;
    qint64 m_streamToken = 0;
    std::shared_ptr<StreamChannel<SummaryStreamEvent>> m_events;
};

} // namespace corvane
