/*
 * Takes a note's summary from request to finished text and reports it two ways: as state with
 * change signals, and as events on the channel from makeEventStream. generate starts a job, while
 * resumeActiveJob looks for one already running or done; both hand an unfinished job to
 * startStreaming. consumeStream then reads the answer event by event, and finish or endStream
 * settles the state. m_streamToken rises with each new stream, so a replaced reader cannot end its
 * successor. The coroutines check a QPointer to the object after waiting, as it may be gone by
 * then.
 */
#include "app/ai/SummaryGenerationLogic.h"

#include "app/diagnostics/DevLogService.h"
#include "app/server/AIService.h"
#include "core/ai/CoreAIService.h"
#include "core/model/Note.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Graphemes.h"
#include "core/util/LocalizedText.h"
#include "core/util/UuidString.h"

#include <QPointer>

namespace corvane {

namespace {

constexpr qsizetype kErrorTypeLength = 100; // user-perceived characters

// Waiting jobs count as running too, so a catch-up attaches to a job that has not produced any
// text yet.
bool summaryIsRunning(const QString& status)
{
    return status == QLatin1String("pending") || status == QLatin1String("processing")
        || status == QLatin1String("queued");
}

bool summaryIsCompleted(const QString& status) { return status == QLatin1String("completed"); }

QString summarySyncFailedText()
{
    return localizedKey("ai.failed_to_sync_note_please_try_again", "Failed to sync note. Please try again.");
}

} // namespace

// Entries that are already set are kept. The AI service must be settled before streamSummary,
// whose default reads from that service's core: a caller that replaces only `ai` gets its streams
// from the replacement as well. That default holds a plain pointer to the core, which therefore
// has to outlive every copy of it.
SummaryServices SummaryServices::resolved() const
{
    SummaryServices s = *this;
    if (!s.ai)
        s.ai = &AIService::shared();
    if (!s.syncForAI)
        s.syncForAI = [](std::shared_ptr<Note> note, ModelContext& context, double timeout, double poll) {
            return SyncClient::shared().syncForAI(std::move(note), context, timeout, poll);
        };
    if (!s.streamSummary) {
        CoreAIService* core = &s.ai->core();
        s.streamSummary = [core](const QUuid& noteId, const std::optional<QString>& style) {
            return core->streamSummary(noteId, style);
        };
    }
    if (!s.analytics)
        s.analytics = &AnalyticsService::shared();
    if (!s.remoteLogger)
        s.remoteLogger = &RemoteLogger::shared();
    if (!s.devLog)
        s.devLog = &DevLogService::shared();
    return s;
}

SummaryGenerationLogic::SummaryGenerationLogic(SummaryServices services, QObject* parent)
    : QObject(parent)
    , m_services(services.resolved())
{
}

SummaryGenerationLogic::~SummaryGenerationLogic()
{
    // Cancelling drops the stream a reader may be waiting on, and finishing the channel tells a
    // listener that no more events will come.
    if (m_streamTask)
        m_streamTask->cancellation.cancel();
    if (m_events)
        m_events->finish();
}

// State ---------------------------------------------------------------------

void SummaryGenerationLogic::setIsGenerating(bool value)
{
    if (m_isGenerating == value)
        return;
    m_isGenerating = value;
    Q_EMIT isGeneratingChanged();
}

void SummaryGenerationLogic::setStreamingText(const QString& text)
{
    if (m_streamingText == text)
        return;
    m_streamingText = text;
    Q_EMIT streamingTextChanged();
}

// In place: a long stream must not copy the whole text for every chunk.
void SummaryGenerationLogic::appendStreamingText(const QString& text)
{
    // An empty chunk changes nothing, so it raises no signal.
    if (text.isEmpty())
        return;
    m_streamingText += text;
    Q_EMIT streamingTextChanged();
}

void SummaryGenerationLogic::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

// Only asks the reader to stop. The task stays set, and its `running` flag falls when the reader
// reaches endStream.
void SummaryGenerationLogic::cancelStreamTask()
{
    if (m_streamTask)
        m_streamTask->cancellation.cancel();
}

// Events --------------------------------------------------------------------

SummaryEventStream SummaryGenerationLogic::makeEventStream()
{
    // There is one listener at a time: the earlier channel is finished before the new one takes
    // its place. Events yielded before this call are not repeated on the new channel.
    if (m_events)
        m_events->finish();
    m_events = std::make_shared<StreamChannel<SummaryStreamEvent>>();
    return SummaryEventStream(m_events);
}

void SummaryGenerationLogic::yield(SummaryStreamEvent event)
{
    // With no channel made, events are dropped; the state and its signals still carry the result.
    if (m_events)
        m_events->yield(std::move(event));
}

// Settles a completed answer. The result is false when `onComplete` destroyed this object, and the
// caller must then return without touching a member. An empty text skips the callback but is still
// tracked and yielded as complete, so listeners are not left waiting.
bool SummaryGenerationLogic::finish(const QUuid& noteID, const QString& text, const Completion& onComplete)
{
    QPointer<SummaryGenerationLogic> self(this);
    // An empty answer must never replace a stored summary.
    if (!text.isEmpty() && onComplete) {
        onComplete(text);
        if (!self)
            return false;
    }
    // The flag falls before the event goes out, so a listener that handles the completion already
    // sees generation as over.
    setIsGenerating(false);
    trackCompleted(noteID, text);
    yield(SummaryStreamEvent::complete(text));
    return true;
}

void SummaryGenerationLogic::trackCompleted(const QUuid& noteID, const QString& text)
{
    m_services.analytics->track(AIEvents::SummaryCompleted(uuidString(noteID), qint64(graphemeCount(text))));
}

void SummaryGenerationLogic::trackError(const QUuid& noteID, const QString& text)
{
    // Only the tracked copy is shortened: of a 250-character message the first 100 characters are
    // sent, while the error message shown keeps them all.
    m_services.analytics->track(AIEvents::SummaryError(uuidString(noteID), graphemePrefix(text, kErrorTypeLength)));
}

// Generation ----------------------------------------------------------------

QCoro::Task<> SummaryGenerationLogic::generate(std::shared_ptr<Note> note, ModelContext& context, QUuid noteID,
    bool isRegenerate, std::optional<QString> language, std::optional<QString> style, Completion onComplete)
{
    // Becomes null when the object is destroyed. After a wait it has to be checked before any
    // member is used.
    QPointer<SummaryGenerationLogic> self(this);
    if (note->aiRequestSyncBlocker()) {
        QCoro::Task<bool> syncing = m_services.syncForAI(note, context, syncTimeoutSeconds, syncPollSeconds);
        co_await syncing;
        if (!self)
            co_return;
    }
    // The sync's own result is not used. The note is asked again, and what it answers now decides
    // whether the request may go out.
    if (note->aiRequestSyncBlocker()) {
        const auto blocker = note->aiRequestSyncBlocker();
        setErrorMessage(blocker ? userMessage(*blocker) : summarySyncFailedText());
        setIsGenerating(false);
        yield(SummaryStreamEvent::error(m_errorMessage.value_or(QString())));
        co_return;
    }

    AISummaryJobResponse response;
    try {
        QCoro::Task<AISummaryJobResponse> starting
            = m_services.ai->core().startSummary(noteID, isRegenerate, language, style);
        response = co_await starting;
    } catch (...) {
        // The description is taken first because it needs only the exception; everything after the
        // check uses members.
        const QString description = localizedDescription(std::current_exception());
        if (!self)
            co_return;
        setIsGenerating(false);
        setErrorMessage(description);
        trackError(noteID, description);
        m_services.remoteLogger->error(QStringLiteral("Summary generation failed"), RemoteLogger::Category::ai,
            { { QStringLiteral("note_id"), uuidString(noteID) }, { QStringLiteral("error"), description },
                { QStringLiteral("regenerate"), isRegenerate ? QStringLiteral("true") : QStringLiteral("false") } });
        yield(SummaryStreamEvent::error(description));
        co_return;
    }
    if (!self)
        co_return;

    // The service can answer the start with a finished summary, and then no stream is opened. The
    // text reaches the caller through the callback and the complete event; the streaming text is
    // not set on this path.
    if (summaryIsCompleted(response.status) && response.summary) {
        finish(noteID, *response.summary, onComplete);
        co_return;
    }
    // The language only matters when the job starts.
    startStreaming(noteID, std::move(style), std::move(onComplete));
}

// Catch-up ------------------------------------------------------------------

void SummaryGenerationLogic::failCatchUp(const QUuid& noteID, bool wasGenerating, const QString& description)
{
    // Puts back the state the caller had before the check. The failure goes to the logs alone: no
    // error message is set and no event is yielded.
    setIsGenerating(wasGenerating);
    QPointer<DevLogService> devLog(m_services.devLog);
    const QString message = QStringLiteral("Failed to check active summary jobs: ") + description;
    // Queued, so the entry is added later from the log's own event loop rather than inside this
    // call. The lambda therefore owns its message and checks that the log still exists.
    QMetaObject::invokeMethod(
        m_services.devLog,
        [devLog, message] {
            if (devLog)
                devLog->add(message, DevLogService::LogEntry::LogLevel::error, QStringLiteral("Summary"));
        },
        Qt::QueuedConnection);
    m_services.remoteLogger->warning(QStringLiteral("Summary active job check failed"), RemoteLogger::Category::ai,
        { { QStringLiteral("note_id"), uuidString(noteID) }, { QStringLiteral("error"), description } });
}

// Looks for work already under way in up to two steps: the list of active jobs, then the status of
// this summary. A request with a style skips the first step. A status that is neither running nor
// completed changes nothing.
QCoro::Task<> SummaryGenerationLogic::resumeActiveJob(
    QUuid noteID, std::optional<QString> style, bool wasGenerating, Completion onComplete)
{
    QPointer<SummaryGenerationLogic> self(this);
    // Only the note's own summary shows among the active jobs.
    if (!style) {
        QList<AIService::ActiveJob> jobs;
        try {
            QCoro::Task<QList<AIService::ActiveJob>> asking = m_services.ai->getActiveJobs(AIService::JobKind::summary);
            jobs = co_await asking;
        } catch (...) {
            const QString description = localizedDescription(std::current_exception());
            if (self)
                failCatchUp(noteID, wasGenerating, description);
            co_return;
        }
        if (!self)
            co_return;
        for (const AIService::ActiveJob& job : std::as_const(jobs)) {
            if (job.noteID != noteID)
                continue;
            setIsGenerating(true);
            if (job.partialText && !job.partialText->isEmpty()) {
                // Shows what the job has written so far before the stream opens. A catch-up event
                // from the stream replaces this text, so it is not shown twice.
                setStreamingText(*job.partialText);
                yield(SummaryStreamEvent::catchup(*job.partialText));
            }
            // The style is empty on this path, so none is passed on. The first job that matches
            // the note is taken and the status is not asked for.
            startStreaming(noteID, std::nullopt, std::move(onComplete));
            co_return;
        }
    }

    AISummaryStatusResponse status;
    try {
        QCoro::Task<AISummaryStatusResponse> asking = m_services.ai->core().summaryStatus(noteID, style);
        status = co_await asking;
    } catch (...) {
        const QString description = localizedDescription(std::current_exception());
        if (self)
            failCatchUp(noteID, wasGenerating, description);
        co_return;
    }
    if (!self)
        co_return;

    if (summaryIsRunning(status.status)) {
        setIsGenerating(true);
        if (status.partialText && !status.partialText->isEmpty()) {
            setStreamingText(*status.partialText);
            yield(SummaryStreamEvent::catchup(*status.partialText));
        }
        startStreaming(noteID, std::move(style), std::move(onComplete));
        co_return;
    }
    if (summaryIsCompleted(status.status)) {
        // A generation started while this check was out is left alone.
        if (!wasGenerating && m_isGenerating)
            co_return;
        if (!status.summary || status.summary->isEmpty())
            co_return;
        // Does the closing steps itself instead of calling finish, which would also track a
        // completion for a summary that was merely found.
        const QString summary = *status.summary;
        setStreamingText(summary);
        if (onComplete) {
            // Runs before the flag and the event, so whoever hears of the completion finds the
            // callback's work done. It may destroy this object, hence the check after it.
            onComplete(summary);
            if (!self)
                co_return;
        }
        setIsGenerating(false);
        yield(SummaryStreamEvent::complete(summary));
    }
}

// Streams -------------------------------------------------------------------

void SummaryGenerationLogic::startStreaming(QUuid noteID, std::optional<QString> style, Completion onComplete)
{
    // The old reader is cancelled before the new token is drawn. If it ends later, its token no
    // longer matches and endStream leaves the new stream alone.
    cancelStreamTask();
    const qint64 token = beginStream();
    // Must be set before consumeStream is called: a QCoro task runs at once up to its first wait,
    // and endStream compares against this entry.
    m_streamTask = StreamTask { token, CancellationToken(), true };
    Q_EMIT streamTaskChanged();
    QCoro::connect(
        consumeStream(token, m_streamTask->cancellation, noteID, std::move(style), std::move(onComplete)), this, [] {});
}

qint64 SummaryGenerationLogic::beginStream()
{
    ++m_streamToken;
    Q_EMIT streamTokenChanged();
    setIsGenerating(true);
    return m_streamToken;
}

void SummaryGenerationLogic::endStream(qint64 token)
{
    // Example: stream 2 replaces stream 1. When reader 1 ends it passes 1, but the task and the
    // current token both say 2, so neither `running` nor the generating flag changes. When reader
    // 2 ends, both match and are cleared.
    if (m_streamTask && m_streamTask->token == token && m_streamTask->running) {
        m_streamTask->running = false;
        Q_EMIT streamTaskChanged();
    }
    if (token == m_streamToken && m_isGenerating)
        setIsGenerating(false);
}

QCoro::Task<> SummaryGenerationLogic::consumeStream(
    qint64 token, CancellationToken cancellation, QUuid noteID, std::optional<QString> style, Completion onComplete)
{
    QPointer<SummaryGenerationLogic> self(this);
    // Cancelling drops the stream, which closes its connection at once and
    // wakes the read below.
    auto stream = std::make_shared<AIEventStream>(m_services.streamSummary(noteID, style));
    CancellationRegistration dropOnCancel(cancellation, [stream] { *stream = AIEventStream(nullptr); });
    try {
        while (true) {
            QCoro::Task<std::optional<AIStreamEvent>> reading = stream->next();
            const std::optional<AIStreamEvent> event = co_await reading;
            if (!self)
                co_return;
            // No event means the stream has ended. Cancellation is tested first, so an event that
            // arrives with it is not applied.
            if (cancellation.isCancelled() || !event)
                break;
            switch (event->kind) {
            case AIStreamEvent::Kind::meta:
                break;
            case AIStreamEvent::Kind::catchup:
                // A catch-up replaces the text and a chunk extends it: after "Hel" as catch-up and
                // "lo" as chunk the text is "Hello".
                setStreamingText(event->text);
                yield(SummaryStreamEvent::catchup(event->text));
                break;
            case AIStreamEvent::Kind::chunk:
                appendStreamingText(event->text);
                yield(SummaryStreamEvent::chunk(event->text));
                break;
            case AIStreamEvent::Kind::error:
                // The service ends its stream after an error; reading goes on
                // until it does.
                setErrorMessage(event->text);
                // Cleared at once, as the stream may stay open for a while after the error;
                // endStream then finds nothing left to clear.
                setIsGenerating(false);
                trackError(noteID, event->text);
                yield(SummaryStreamEvent::error(event->text));
                break;
            case AIStreamEvent::Kind::done: {
                // The text gathered so far is the answer. The service is asked for the stored
                // summary only when that is empty.
                QString finalText = m_streamingText;
                if (finalText.isEmpty()) {
                    // Nothing streamed: the finished job may still hold the text.
                    try {
                        QCoro::Task<AISummaryStatusResponse> asking
                            = m_services.ai->core().summaryStatus(noteID, style);
                        const AISummaryStatusResponse status = co_await asking;
                        if (self && summaryIsCompleted(status.status) && status.summary && !status.summary->isEmpty()) {
                            setStreamingText(*status.summary);
                            finalText = *status.summary;
                        }
                    } catch (...) {
                        // Keeps the empty text: the stream still completes.
                    }
                    if (!self)
                        co_return;
                    // This break leaves only the switch; the same test below it then leaves the
                    // loop, and finish is not called for a cancelled stream.
                    if (cancellation.isCancelled())
                        break;
                }
                if (!finish(noteID, finalText, onComplete))
                    co_return;
                break;
            }
            }
            if (cancellation.isCancelled())
                break;
        }
    } catch (...) {
        const QString description = localizedDescription(std::current_exception());
        if (!self)
            co_return;
        // Once cancelled, a failed read is the expected result of dropping the stream, so it is
        // not reported as an error.
        if (!cancellation.isCancelled()) {
            setErrorMessage(description);
            setIsGenerating(false);
            trackError(noteID, description);
            m_services.remoteLogger->error(QStringLiteral("Summary stream failed"), RemoteLogger::Category::ai,
                { { QStringLiteral("note_id"), uuidString(noteID) }, { QStringLiteral("error"), description } });
            yield(SummaryStreamEvent::error(description));
        }
    }
    // Reached after a normal end, a cancellation or a failure alike. It also clears the generating
    // flag when a stream closes without sending done or error.
    endStream(token);
}

} // namespace corvane
