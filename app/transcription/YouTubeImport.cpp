/*
 * Turns a video id into transcript data and, as a separate step, transcript data into a stored
 * note. `startTranscription` cancels the run before, gives the new one its own token and launches
 * `fetch`, which outlives the call. After its single wait `fetch` checks that the coordinator
 * still exists and its token is uncancelled, then shows an alert or emits the data on the
 * navigation object. `createNote` takes such data with a model context and cleans, inserts, saves
 * and syncs it. The busy flag is shared by successive runs, so a run found cancelled after its
 * wait leaves it alone.
 */
#include "app/transcription/YouTubeImport.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/NavigationCoordinator.h"
#include "app/server/APIService.h"
#include "app/server/YouTubeService.h"
#include "core/async/CancellationError.h"
#include "core/model/Note.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "platform/persistence/ModelContext.h"

#include <cmath>

namespace corvane {

namespace {

QString rateLimitText()
{
    return localized("youtube.error_rate_limit", "Too many requests to YouTube. Please wait a minute and try again.");
}
QString timeoutText()
{
    return localized("youtube.error_timeout",
        "YouTube took too long to respond. This can happen with very long videos. Please try again.");
}
QString noTranscriptText()
{
    return localized("youtube.error_no_transcript",
        "This video doesn't have a transcript. The creator may not have enabled captions, or the video may be private "
        "or restricted. Try a different video.");
}
QString serverText()
{
    return localized("youtube.error_server", "YouTube service is temporarily unavailable. Please try again later.");
}

} // namespace

QString YouTubeImportService::cleanTranscript(const QString& transcript)
{
    QString text = transcript;
    // The spaced form goes first so that its blanks vanish with the marker: "Hi. >> Hello" becomes
    // "Hi.", an empty line and "Hello". The bare form then catches markers at the very start or
    // against a word; run first, it would leave stray blanks around each break.
    text.replace(QStringLiteral(" >> "), QStringLiteral("\n\n"));
    text.replace(QStringLiteral(">>"), QStringLiteral("\n\n"));
    // Trimming removes the break left by a leading marker, and reduces a transcript of nothing but
    // markers to an empty string, which `createNote` turns away.
    return text.trimmed();
}

std::shared_ptr<Note> YouTubeImportService::createNote(
    const TranscriptData& data, ModelContext& context, const Dependencies& dependencies)
{
    AnalyticsService& analytics = dependencies.analytics ? *dependencies.analytics : AnalyticsService::shared();
    std::optional<int> seconds;
    // Part seconds are dropped: 212.9 is tracked as 212, and an unknown duration stays absent.
    if (data.duration)
        seconds = int(std::trunc(*data.duration));
    // Tracked ahead of the empty check, so an import that is turned away has a start event but no
    // completion event.
    analytics.track(ImportEvents::YouTubeStarted(data.videoId, seconds));
    const QString cleaned = cleanTranscript(data.transcript);
    if (cleaned.isEmpty()) {
        qCCritical(AppLogs::youtube, "YouTube transcript is empty for video %s — skipping note creation",
            qPrintable(data.videoId));
        return nullptr;
    }
    auto note = std::make_shared<Note>(data.title, QString(), std::nullopt, cleaned, std::nullopt, std::nullopt,
        std::nullopt, NoteScope::personal, NoteVisibility::private_);
    note->setYoutubeVideoId(data.videoId);
    context.insert(note);
    // Saving and syncing share one block: a save that throws skips the sync, while the note stays
    // inserted in the context and is still returned.
    try {
        context.save();
        if (dependencies.syncPersonal)
            dependencies.syncPersonal(context);
        else
            SyncClient::shared().syncNow(context, SyncTarget::personal());
    } catch (const std::exception& error) {
        qCCritical(AppLogs::youtube, "Failed to save YouTube note: %s", qPrintable(localizedDescription(error)));
    }
    analytics.track(ImportEvents::YouTubeCompleted(data.videoId, int(graphemeCount(cleaned))));
    return note;
}

YouTubeImportCoordinator::YouTubeImportCoordinator(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Gaps are filled once here, so the other methods use the services without null checks. The
    // default sign-in test is a function and is asked again at every start.
    if (!m_services.isAuthenticated)
        m_services.isAuthenticated = [] { return APIService::shared().isAuthenticated(); };
    if (!m_services.youtube)
        m_services.youtube = &APIService::shared().youtube();
    if (!m_services.alerts)
        m_services.alerts = &ErrorAlertState::shared();
    if (!m_services.navigation)
        m_services.navigation = &NavigationCoordinator::shared();
}

YouTubeImportCoordinator::~YouTubeImportCoordinator()
{
    // Stops a fetch still waiting. `m_alive` goes with the members, and its expiry is what tells
    // the coroutine that `this` is gone.
    if (m_transcriptionTask)
        m_transcriptionTask->cancel();
}

void YouTubeImportCoordinator::setTranscribing(bool value)
{
    // Listeners hear real changes only; replacing a running fetch keeps the flag true and emits
    // nothing.
    if (m_isTranscribing == value)
        return;
    m_isTranscribing = value;
    Q_EMIT isTranscribingYouTubeChanged(value);
}

void YouTubeImportCoordinator::startTranscription(const QString& videoId)
{
    // Signed out is said as such: "Invalid email or password." would send
    // the user looking for a typing error.
    if (!m_services.isAuthenticated()) {
        m_services.alerts->show(APIError::notAuthenticated());
        return;
    }
    if (m_transcriptionTask)
        m_transcriptionTask->cancel();
    // Raised before the launch, because a fetch that finishes without suspending clears the flag
    // before this method returns.
    setTranscribing(true);
    CancellationToken token;
    m_transcriptionTask = token;
    // A QCoro task starts at once and carries on after its handle is dropped, so control comes
    // back at the first suspension and the stored token is the means of stopping it.
    [[maybe_unused]] QCoro::Task<> task = fetch(videoId, token);
}

void YouTubeImportCoordinator::cancel()
{
    if (m_transcriptionTask)
        m_transcriptionTask->cancel();
    m_transcriptionTask.reset();
    // The flag is lowered here because the cancelled fetch returns without touching it.
    setTranscribing(false);
    qCInfo(AppLogs::youtube, "YouTube transcription cancelled by user");
}

// Rethrows the stored exception to learn its type, so `error` must not be null. Errors that are no
// `APIError` become code 0 with their own description.
APIError YouTubeImportCoordinator::alertError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError& api) {
        switch (api.errorCase()) {
        case APIError::Case::timeout:
            return APIError::unknown(408, timeoutText());
        case APIError::Case::rateLimited:
            return APIError::unknown(429, rateLimitText());
        case APIError::Case::invalidParameters:
            return APIError::unknown(404, noTranscriptText());
        case APIError::Case::serviceError:
            // These three codes have their own texts; from 500 up the code is kept with the
            // general server text. A 503 thus shows as 503 with that text, while a 400 passes
            // through unchanged.
            if (api.statusCode() == 429)
                return APIError::unknown(429, rateLimitText());
            if (api.statusCode() == 408)
                return APIError::unknown(408, timeoutText());
            if (api.statusCode() == 404)
                return APIError::unknown(404, noTranscriptText());
            if (api.statusCode() >= 500)
                return APIError::unknown(api.statusCode(), serverText());
            return api;
        default:
            return api;
        }
    } catch (...) {
        return APIError::unknown(0, localizedDescription(std::current_exception()));
    }
}

QCoro::Task<> YouTubeImportCoordinator::fetch(QString videoId, CancellationToken token)
{
    // Taken before the wait, since members may be gone after it. The failure is likewise only
    // stored at first, so that this check comes before any use of `m_services`.
    const std::weak_ptr<bool> alive = m_alive;
    RemoteLogger& remote = RemoteLogger::shared();
    const auto youtube = RemoteLogger::Category::youtube;
    remote.log(QStringLiteral("Fetching YouTube transcript: ") + videoId, RemoteLogger::Level::info, youtube);
    std::optional<APIYouTubeTranscriptResponseDto> answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<APIYouTubeTranscriptResponseDto> fetching
            = m_services.youtube->fetchTranscript(videoId, std::nullopt, token);
        answer = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired() || token.isCancelled())
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
        }
        const QString description = localizedDescription(failure);
        qCCritical(AppLogs::youtube, "YouTube transcription failed: %s", qPrintable(description));
        remote.error(QStringLiteral("YouTube transcription failed: ") + description, youtube);
        m_services.alerts->show(alertError(failure));
        setTranscribing(false);
        co_return;
    }
    qCInfo(AppLogs::youtube, "YouTube API returned fullText: %ld chars", long(graphemeCount(answer->fullText)));
    // Blank text is refused here, but a text of only ">>" passes and is stopped later by the
    // cleaning in `createNote`.
    if (answer->fullText.trimmed().isEmpty()) {
        qCCritical(AppLogs::youtube, "YouTube transcript is empty for video %s", qPrintable(answer->videoID));
        remote.warning(QStringLiteral("YouTube transcript empty for video ") + answer->videoID, youtube);
        m_services.alerts->show(APIError::unknown(
            0, localized("other.this_video_has_no_transcript_available", "This video has no transcript available.")));
        setTranscribing(false);
        co_return;
    }
    qCInfo(AppLogs::youtube, "Creating note from YouTube transcript");
    remote.log(QStringLiteral("YouTube transcript fetched: %1 chars").arg(graphemeCount(answer->fullText)),
        RemoteLogger::Level::info, youtube);
    TranscriptData data;
    data.title = answer->title.value_or(localized("other.youtube_transcript", "YouTube Transcript"));
    data.transcript = answer->fullText;
    data.videoId = answer->videoID;
    data.author = answer->author;
    data.duration = answer->duration;
    Q_EMIT m_services.navigation->youTubeNoteRequested(data);
    // A slot connected to the signal may have destroyed the coordinator, so its life is checked
    // again before a member is touched.
    if (!alive.expired())
        setTranscribing(false);
}

} // namespace corvane
