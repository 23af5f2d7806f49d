/*
 * Speaks a text by cutting it into sentence chunks, posting them to the synthesis endpoint and
 * playing the returned audio in order. startReading launches playChunk, which takes prefetched
 * audio or calls synthesize, then hands the bytes to playAudio; the player's callback reaches
 * chunkDidFinish, which starts the next chunk or ends the reading. A generation number, raised
 * whenever a reading starts or ends, lets resumed coroutines and callbacks recognise that their
 * reading is over. The shared m_alive flag covers destruction, and has to be tested before the
 * generation because the generation lives in the object itself.
 */
#include "app/readaloud/TTSCoordinator.h"

#include "app/diagnostics/AppLogs.h"
#include "app/readaloud/ReadAloudPill.h"
#include "app/server/HTTPClient.h"
#include "app/server/generated/APIConfiguration.h"
#include "app/server/generated/APITranscription.h"
#include "core/async/Clock.h"
#include "core/json/JSONCodec.h"
#include "core/net/HttpCall.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/Graphemes.h"
#include "core/util/ResponseDiagnostics.h"
#include "platform/defaults/UserDefaults.h"

#include <QLocale>
#include <QUrl>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvane {

namespace {

// Returns a reference to the static pointer, so setInstance and the destructor can assign through
// it.
TTSCoordinator*& current()
{
    static TTSCoordinator* coordinator = nullptr;
    return coordinator;
}

const char* caseName(TTSError::Case value)
{
    switch (value) {
    case TTSError::Case::serverError:
        return "serverError";
    case TTSError::Case::networkError:
        return "networkError";
    case TTSError::Case::rateLimited:
        return "rateLimited";
    }
    return "unknown";
}

QString describe(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Sentences as ICU finds them for the user's locale, trimmed, blanks dropped.
QStringList sentencesOf(const QString& text)
{
    // ICU boundaries are UTF-16 offsets, the same unit QString indexes by, so they go straight
    // into mid(). If no iterator can be made for the locale, the whole trimmed text counts as one
    // sentence.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createSentenceInstance(icu::Locale(QLocale().name().toUtf8().constData()), status));
    if (U_FAILURE(status) || !iterator) {
        const QString whole = text.trimmed();
        return whole.isEmpty() ? QStringList() : QStringList { whole };
    }
    iterator->setText(icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size())));
    QStringList sentences;
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        const QString sentence = text.mid(start, end - start).trimmed();
        if (!sentence.isEmpty())
            sentences << sentence;
    }
    return sentences;
}

} // namespace

// The message carries the status for serverError alone: serverError with 503 reads
// "serverError(503)", while rateLimited reads just "rateLimited".
TTSError::TTSError(Case value, int status)
    : std::runtime_error(value == Case::serverError ? std::string(caseName(value)) + "(" + std::to_string(status) + ")"
                                                    : std::string(caseName(value)))
    , value(value)
    , status(status)
{
}

// m_deps is declared ahead of the reference members, so it is already filled when they bind
// through it. Objects passed in by pointer are not owned and must outlive the coordinator.
TTSCoordinator::TTSCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_network(m_deps.network ? *m_deps.network : API::network())
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
    , m_defaults(m_deps.defaults ? *m_deps.defaults : UserDefaults::standard())
    , m_remote(m_deps.remoteLogger ? *m_deps.remoteLogger : RemoteLogger::shared())
{
    // These four callables get defaults because later code calls them untested. The overlay and
    // the dictation, extraction and beep hooks may stay empty and are tested at each use.
    if (!m_deps.baseURL)
        m_deps.baseURL = [] { return HTTPClient::baseURL(); };
    if (!m_deps.accessToken)
        m_deps.accessToken = [] { return HTTPClient::shared().accessToken(); };
    if (!m_deps.refreshToken)
        m_deps.refreshToken = [] { return AuthDelegate::shared().refreshTokenAndWait(); };
    if (!m_deps.makePlayer)
        m_deps.makePlayer = &TTSPlayback::decode;
}

TTSCoordinator::~TTSCoordinator()
{
    // Work still in flight finds the coordinator gone and ends quietly.
    *m_alive = false;
    // A coordinator that has already been replaced as the instance must not clear its successor's
    // registration.
    if (current() == this)
        current() = nullptr;
    // cancelWork rather than resetReading: destruction then emits no stateChanged and leaves the
    // pill alone.
    cancelWork();
}

TTSCoordinator* TTSCoordinator::instance() { return current(); }

void TTSCoordinator::setInstance(TTSCoordinator* coordinator) { current() = coordinator; }

QString TTSCoordinator::toRaw(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::extracting:
        return QStringLiteral("extracting");
    case State::synthesizing:
        return QStringLiteral("synthesizing");
    case State::playing:
        return QStringLiteral("playing");
    }
    return {};
}

// Stores the state before telling the pill and the listeners, so a slot that asks state() sees the
// new value. Equal states are not filtered: stateChanged(playing) is emitted again for each chunk
// that starts.
void TTSCoordinator::setState(State state)
{
    m_state = state;
    if (ReadAloudPill* overlay = m_deps.overlay) {
        switch (state) {
        case State::extracting:
        case State::synthesizing:
            overlay->beginReadAloud();
            break;
        case State::playing:
            overlay->showReadAloudPlaying();
            break;
        case State::idle:
            overlay->endReadAloud();
            break;
        }
    }
    Q_EMIT stateChanged(state);
}

void TTSCoordinator::toggle()
{
    if (m_state != State::idle) {
        stop();
        return;
    }
    // A QCoro task starts running at once and carries on when its Task object is dropped, so
    // nothing has to hold it here.
    [[maybe_unused]] QCoro::Task<> reading = readSelectedText();
}

void TTSCoordinator::stop()
{
    // Logged before the reset, which zeroes the index and empties the chunk list.
    qCInfo(AppLogs::app(), "TTS cancelled at chunk %lld/%lld", m_currentChunkIndex + 1, qint64(m_chunks.size()));
    resetReading();
}

// Cancels requests, silences the player and drops prefetched audio, but leaves generation, chunks
// and state to the caller. Callers that go on living raise the generation first, so work that
// resumes because of the cancelling already finds itself outdated.
void TTSCoordinator::cancelWork()
{
    if (m_synthesisTask)
        m_synthesisTask->cancel();
    m_synthesisTask.reset();
    for (auto& [index, token] : m_prefetchTasks)
        token.cancel();
    m_prefetchTasks.clear();
    if (m_audioPlayer)
        m_audioPlayer->stop();
    m_audioPlayer.reset();
    m_prefetchedAudio.clear();
}

void TTSCoordinator::resetReading()
{
    ++m_generation;
    cancelWork();
    m_chunks.clear();
    m_currentChunkIndex = 0;
    setState(State::idle);
}

QCoro::Task<> TTSCoordinator::readSelectedText()
{
    // Signed-in first: a reading that cannot start must not end a dictation.
    if (!m_deps.accessToken())
        co_return;
    if (m_deps.isDictating && m_deps.isDictating()) {
        qCInfo(AppLogs::app(), "TTS: stopping active dictation first");
        if (m_deps.cancelDictation)
            m_deps.cancelDictation();
    }
    // The number is read here, not raised; startReading raises it. The exit without text returns
    // to idle at the same number, which is why the check after the wait compares the state as
    // well.
    const quint64 g = m_generation;
    setState(State::extracting);
    std::optional<QString> text;
    if (m_deps.extractSelectedText) {
        // The coroutine frame keeps its own share of the flag, so it can be read after the wait
        // even if the coordinator has been destroyed.
        const std::shared_ptr<bool> alive = m_alive;
        QCoro::Task<std::optional<QString>> extracting = m_deps.extractSelectedText();
        text = co_await std::move(extracting);
        // Stopped or replaced by another reading meanwhile.
        if (!*alive || g != m_generation || m_state != State::extracting)
            co_return;
    }
    // -1 stands for no result and 0 for an empty one; both end in the beep.
    qCInfo(AppLogs::app(), "TTS extractSelectedText result: %lld chars", text ? qint64(graphemeCount(*text)) : -1);
    if (text && !text->isEmpty()) {
        startReading(*text);
        co_return;
    }
    qCCritical(AppLogs::app(), "TTS: no text extracted, beeping");
    if (m_deps.beep)
        m_deps.beep();
    setState(State::idle);
}

void TTSCoordinator::readText(const QString& text)
{
    qCInfo(AppLogs::app(), "TTS readText called, state=%s, textLen=%lld", qPrintable(toRaw(m_state)),
        qint64(graphemeCount(text)));
    // An active reading ends here even if the token check below then refuses the new one.
    if (m_state != State::idle)
        resetReading();
    if (!m_deps.accessToken()) {
        qCCritical(AppLogs::app(), "TTS skipped: not logged in");
        return;
    }
    if (m_deps.isDictating && m_deps.isDictating()) {
        qCInfo(AppLogs::app(), "TTS: stopping active dictation first");
        if (m_deps.cancelDictation)
            m_deps.cancelDictation();
    }
    startReading(text);
}

// synthesize asks for the voice on every request, so a changed setting applies from the next
// request, even within a reading. Audio already prefetched keeps the earlier voice.
QString TTSCoordinator::voice() const
{
    return m_defaults.string(QString::fromLatin1(voiceIdKey)).value_or(QString::fromLatin1(defaultVoiceId));
}

void TTSCoordinator::startReading(const QString& text)
{
    // Raised before cancelWork so that anything the cancelling wakes belongs to an old generation.
    // The g passed on below is the new number.
    ++m_generation;
    cancelWork();
    const quint64 g = m_generation;
    m_chunks = chunkText(text);
    m_currentChunkIndex = 0;
    const QString voiceId = voice();
    qCInfo(AppLogs::app(), "TTS gen=%llu starting: %lld chunks, voice=%s", g, qint64(m_chunks.size()),
        qPrintable(voiceId));
    m_remote.log(QStringLiteral("TTS start: %1 chars → %2 chunks, voice=%3")
                     .arg(graphemeCount(text))
                     .arg(m_chunks.size())
                     .arg(voiceId),
        RemoteLogger::Level::info, RemoteLogger::Category::ai);
    setState(State::synthesizing);
    CancellationToken token;
    // Stored before playChunk is called, because the coroutine runs immediately up to its first
    // suspension and may reach finishReading, which clears this member.
    m_synthesisTask = token;
    [[maybe_unused]] QCoro::Task<> playing = playChunk(0, g, token);
}

// Joins sentences greedily and never cuts one, so a single long sentence makes a chunk of any
// length. The result is never empty: text without sentences comes back untrimmed as one chunk,
// which keeps playChunk(0) within range.
QStringList TTSCoordinator::chunkText(const QString& text)
{
    const QStringList sentences = sentencesOf(text);
    if (sentences.isEmpty())
        return { text };
    qCInfo(AppLogs::app(), "TTS chunking: %lld sentences from %lld chars", qint64(sentences.size()),
        qint64(graphemeCount(text)));
    QStringList chunks;
    QString current;
    // Counted in graphemes and kept as a running sum, which avoids recounting the joined text for
    // each sentence.
    qsizetype currentLength = 0;
    for (const QString& sentence : sentences) {
        const qsizetype length = graphemeCount(sentence);
        if (current.isEmpty()) {
            current = sentence;
            // The length is tested before joining, so a chunk may well exceed the limit. Sentences
            // of 200, 58 and 30 give 200, then 200 + 1 + 58 = 259, which is not over 259, then 259
            // + 1 + 30 = 290; the fourth sentence opens a new chunk.
            currentLength = length;
        } else if (currentLength > chunkCloseLength) {
            chunks << current;
            current = sentence;
            currentLength = length;
        } else {
            current += QLatin1Char(' ') + sentence;
            currentLength += 1 + length;
        }
    }
    if (!current.isEmpty())
        chunks << current;
    // Lengths only: the text itself stays out of the logs.
    for (qsizetype i = 0; i < chunks.size(); ++i)
        qCInfo(AppLogs::app(), "TTS chunk[%lld/%lld]: %lld chars", qint64(i + 1), qint64(chunks.size()),
            qint64(graphemeCount(chunks[i])));
    return chunks;
}

// Obtains the audio for one chunk, starts it and arranges the prefetching behind it. Text and
// token live in the coroutine frame, since m_chunks may be emptied during the wait.
QCoro::Task<> TTSCoordinator::playChunk(qint64 index, quint64 g, CancellationToken token)
{
    // An index past the end finishes a current reading; an outdated call must leave the newer
    // reading untouched.
    if (g != m_generation || index >= m_chunks.size()) {
        if (g == m_generation)
            finishReading();
        co_return;
    }
    const QString text = m_chunks[index];
    qCInfo(AppLogs::app(), "TTS gen=%llu chunk %lld/%lld: %lld chars", g, index + 1, qint64(m_chunks.size()),
        qint64(graphemeCount(text)));
    QByteArray audio;
    if (auto found = m_prefetchedAudio.find(index); found != m_prefetchedAudio.end()) {
        audio = std::move(found->second);
        m_prefetchedAudio.erase(found);
    } else {
        const std::shared_ptr<bool> alive = m_alive;
        // The handler merely records the message. Reporting and finishing touch members, so they
        // wait until the alive flag has been tested.
        std::optional<QString> failure;
        try {
            QCoro::Task<QByteArray> synthesizing = synthesize(text, token);
            audio = co_await std::move(synthesizing);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (!*alive)
            co_return;
        if (failure) {
            // A failure from an outdated reading is dropped without a log entry, as cancelling may
            // be what caused it.
            if (g == m_generation) {
                reportChunkFailure(index, *failure);
                finishReading();
            }
            co_return;
        }
    }
    if (g != m_generation)
        co_return;
    qCInfo(AppLogs::app(), "TTS gen=%llu chunk %lld ready: %lld bytes", g, index + 1, qint64(audio.size()));
    // Later chunks prefetch at once: when index 1 is ready, 2, 3 and 4 are requested. The first
    // chunk goes through a delay, so a reading stopped early has cost one request.
    if (index != 0) {
        prefetchChunks(index + 1, g);
    } else {
        [[maybe_unused]] QCoro::Task<> later = prefetchLater(g);
    }
    // Set before playback starts, because the player's callback takes both the failed chunk's
    // number and the next index from this member.
    m_currentChunkIndex = index;
    // Making the player can throw when the bytes cannot be decoded. Finishing then also cancels
    // the prefetches started just above.
    try {
        playAudio(audio, g);
    } catch (const std::exception& error) {
        if (g == m_generation) {
            reportChunkFailure(index, describe(error));
            finishReading();
        }
        co_return;
    }
    // Relies on the player reporting its end from the event loop rather than inside play(). A
    // report made during play() would set idle, and this line would then overwrite it with
    // playing.
    setState(State::playing);
}

// No token covers this wait. If the reading ends within the 2000 ms, the sleep runs out and the
// generation check discards it.
QCoro::Task<> TTSCoordinator::prefetchLater(quint64 g)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<> waiting = m_clock.sleep(prefetchDelayMs);
    co_await std::move(waiting);
    if (*alive && g == m_generation)
        prefetchChunks(1, g);
}

// Has to run before finishReading, which empties the list that the total is taken from. Numbers
// are one-based in the logs, so index 0 is chunk 1.
void TTSCoordinator::reportChunkFailure(qint64 index, const QString& description)
{
    qCCritical(AppLogs::app(), "TTS chunk %lld failed: %s", index + 1, qPrintable(description));
    m_remote.error(QStringLiteral("TTS chunk %1/%2 failed: %3").arg(index + 1).arg(m_chunks.size()).arg(description),
        RemoteLogger::Category::ai);
}

// Fetches the audio for one text, or throws TTSError. The text is taken by value because the frame
// outlives the caller's argument.
QCoro::Task<QByteArray> TTSCoordinator::synthesize(QString text, CancellationToken token)
{
    const QUrl url(m_deps.baseURL() + QStringLiteral("/tts/synthesize"), QUrl::StrictMode);
    // QUrl accepts a relative URL as valid, so scheme and host are tested separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw TTSError(TTSError::Case::networkError);
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.timeoutMs = requestTimeoutMs;
    // A long sentence is never split, so its audio may be large.
    request.maxResponseBytes = qint64(64) * 1024 * 1024;
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Authorization", "Bearer " + m_deps.accessToken().value_or(QString()).toUtf8());
    request.body = writeJSON(APISynthesizeDto { text, voice() }.encode());

    QCoro::Task<HttpResponse> sending = sendHttp(m_network, request, m_clock, token);
    HttpResponse response = co_await std::move(sending);
    if (!response.isHttp())
        throw TTSError(TTSError::Case::networkError);
    if (response.statusCode >= 200 && response.statusCode < 300)
        co_return std::move(response.body);
    // One refresh and one retry, without a loop. The request is reused with just its Authorization
    // header replaced, and whatever the retry returns outside 2xx, a 429 or 500 included, becomes
    // networkError.
    if (response.statusCode == 401) {
        QCoro::Task<bool> refreshing = m_deps.refreshToken();
        const bool refreshed = co_await std::move(refreshing);
        if (!refreshed)
            throw TTSError(TTSError::Case::networkError);
        request.setHeader("Authorization", "Bearer " + m_deps.accessToken().value_or(QString()).toUtf8());
        QCoro::Task<HttpResponse> resending = sendHttp(m_network, request, m_clock, token);
        HttpResponse again = co_await std::move(resending);
        if (again.isHttp() && again.statusCode >= 200 && again.statusCode < 300)
            co_return std::move(again.body);
        throw TTSError(TTSError::Case::networkError);
    }
    // Kept apart from serverError and logged as a warning. For the chunk due to play it still ends
    // the reading; for a prefetch it costs that prefetch alone.
    if (response.statusCode == 429) {
        m_remote.warning(QStringLiteral("TTS 429: rate limited"), RemoteLogger::Category::ai);
        throw TTSError(TTSError::Case::rateLimited);
    }
    // The body's shape, not its text: an error page may echo what was read.
    const QString summary = ResponseDiagnostics::summarize(response.body).text();
    qCCritical(AppLogs::app(), "TTS HTTP %d: %s", response.statusCode, qPrintable(summary));
    m_remote.error(QStringLiteral("TTS HTTP %1: %2").arg(response.statusCode).arg(summary), RemoteLogger::Category::ai);
    throw TTSError(TTSError::Case::serverError, response.statusCode);
}

void TTSCoordinator::playAudio(const QByteArray& audio, quint64 g)
{
    // Stopping the previous player drops its callback before it is replaced.
    if (m_audioPlayer)
        m_audioPlayer->stop();
    // If this throws, m_audioPlayer still holds the previous, stopped player, and playChunk's
    // handler clears it.
    std::unique_ptr<TTSPlayback> player = m_deps.makePlayer(audio);
    m_audioPlayer = std::move(player);
    const std::shared_ptr<bool> alive = m_alive;
    m_audioPlayer->play([this, alive, g](std::optional<QString> error) {
        if (!*alive || g != m_generation)
            return;
        if (!error) {
            chunkDidFinish(g);
            return;
        }
        // A decode failure while playing ends the reading like any failed chunk.
        reportChunkFailure(m_currentChunkIndex, *error);
        finishReading();
    });
}

// Moves on to the next chunk. The state stays playing meanwhile, even if that chunk must first be
// synthesized. With three chunks, the end of index 2 gives next = 3, which is not below 3, so the
// reading finishes.
void TTSCoordinator::chunkDidFinish(quint64 g)
{
    if (g != m_generation)
        return;
    const qint64 next = m_currentChunkIndex + 1;
    if (next < m_chunks.size()) {
        CancellationToken token;
        m_synthesisTask = token;
        [[maybe_unused]] QCoro::Task<> playing = playChunk(next, g, token);
        return;
    }
    qCInfo(AppLogs::app(), "TTS gen=%llu finished all %lld chunks", g, qint64(m_chunks.size()));
    finishReading();
}

void TTSCoordinator::prefetchChunks(qint64 from, quint64 g)
{
    if (from < 0 || from >= m_chunks.size())
        return;
    // Clipped at the last chunk: with 6 chunks and from = 4, end is min(6, 7) = 6, so 4 and 5 are
    // requested.
    const qint64 end = std::min<qint64>(m_chunks.size(), from + prefetchDepth);
    for (qint64 i = from; i < end; ++i) {
        // Consecutive windows overlap, so chunks already fetched or under way are skipped.
        if (m_prefetchedAudio.count(i) || m_prefetchTasks.count(i))
            continue;
        CancellationToken token;
        // Entered before the coroutine starts, since prefetchChunk removes its own entry when it
        // ends.
        m_prefetchTasks[i] = token;
        [[maybe_unused]] QCoro::Task<> prefetching = prefetchChunk(i, m_chunks[i], g, token);
    }
}

QCoro::Task<> TTSCoordinator::prefetchChunk(qint64 index, QString text, quint64 g, CancellationToken token)
{
    if (g != m_generation)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> failure;
    QByteArray audio;
    try {
        QCoro::Task<QByteArray> synthesizing = synthesize(text, token);
        audio = co_await std::move(synthesizing);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!*alive)
        co_return;
    // A failed prefetch does not end the reading. With its entry gone from both maps, the chunk
    // can be prefetched again, or playChunk requests it when its turn comes.
    if (failure) {
        qCCritical(AppLogs::app(), "TTS prefetch chunk %lld failed: %s", index + 1, qPrintable(*failure));
        m_remote.error(QStringLiteral("TTS prefetch chunk %1 failed: %2").arg(index + 1).arg(*failure),
            RemoteLogger::Category::ai);
        // A later reading's request for the same index stays in its map.
        if (g == m_generation)
            m_prefetchTasks.erase(index);
        co_return;
    }
    // Indexes repeat between readings; without this check, old audio would be stored under an
    // index of the new text.
    if (g != m_generation)
        co_return;
    qCInfo(AppLogs::app(), "TTS prefetch chunk %lld ready: %lld bytes", index + 1, qint64(audio.size()));
    m_prefetchedAudio[index] = std::move(audio);
    m_prefetchTasks.erase(index);
}

// Ends a reading that has run out or failed. The synthesis token is dropped without cancelling,
// because callers get here after that request has returned or without having made one; prefetches
// may still be running and are cancelled.
void TTSCoordinator::finishReading()
{
    ++m_generation;
    // Ended or never started; it may be the caller of this step.
    m_audioPlayer.reset();
    m_synthesisTask.reset();
    for (auto& [index, token] : m_prefetchTasks)
        token.cancel();
    m_prefetchTasks.clear();
    m_prefetchedAudio.clear();
    m_chunks.clear();
    m_currentChunkIndex = 0;
    setState(State::idle);
}

} // namespace corvane
