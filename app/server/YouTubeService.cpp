/*
 * Runs the transcript request and a deadline against each other through race, and rewrites a
 * status error from the server into an APIError with a readable message. The client is used here
 * just for the sign-in check; the request itself goes through API::send.
 */
#include "app/server/YouTubeService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/HTTPClient.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/async/CancellableSleep.h"
#include "core/async/Clock.h"
#include "core/async/Race.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/Graphemes.h"

namespace corvane {

namespace {

using Transcript = APIYouTubeTranscriptResponseDto;

QCoro::Task<Transcript> requestTranscript(APIYouTubeTranscriptRequestDto body, CancellationToken cancellation)
{
    co_return co_await API::send(Paths::TranscriptionController_getYouTubeTranscript(std::move(body)), cancellation);
}

// Shares the request's return type so that both can enter the race, yet never yields a transcript:
// a sleep that runs its full length ends in the 408 error.
QCoro::Task<Transcript> timeOut(Clock& clock, CancellationToken cancellation)
{
    co_await cancellableSleep(clock, YouTubeService::timeoutMs, cancellation);
    throw APIError::serviceError(408, QStringLiteral("YouTube transcript request timed out. Please try again."));
}

// The caller's error for a status the server refused with; the remote log
// names the URL exactly as it was passed.
APIError refusal(int status, const QString& url)
{
    RemoteLogger& log = RemoteLogger::shared();
    const auto youtube = RemoteLogger::Category::youtube;
    // Status 400 becomes invalidParameters and loses its number; the others keep theirs. A 503
    // takes the default branch, is logged as an error instead of a warning, and returns as
    // serviceError(503).
    switch (status) {
    case 429:
        log.warning(QStringLiteral("YouTube API 429: rate limit exceeded"), youtube);
        return APIError::serviceError(429, QStringLiteral("YouTube rate limit exceeded. Please try again later."));
    case 404:
        log.warning(QStringLiteral("YouTube API 404: video not found \u2014 ") + url, youtube);
        return APIError::serviceError(404, QStringLiteral("Video not found or no captions available"));
    case 400:
        log.warning(QStringLiteral("YouTube API 400: invalid URL or captions disabled \u2014 ") + url, youtube);
        return APIError::invalidParameters(QStringLiteral("Invalid YouTube URL or captions disabled for this video"));
    default:
        log.error(QStringLiteral("YouTube API %1: failed to fetch transcript \u2014 ").arg(status) + url, youtube);
        return APIError::serviceError(status, QStringLiteral("Failed to fetch YouTube transcript"));
    }
}

} // namespace

// Without a clock the system one is used. A clock passed in is held by reference and must outlive
// the service.
YouTubeService::YouTubeService(HTTPClient& client, Clock* clock)
    : m_client(client)
    , m_clock(clock ? *clock : Clock::system())
{
}

QCoro::Task<APIYouTubeTranscriptResponseDto> YouTubeService::fetchTranscript(
    QString url, std::optional<QString> language, CancellationToken cancellation)
{
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    qCInfo(AppLogs::api, "Fetching YouTube transcript: %s", qUtf8Printable(url));

    APIYouTubeTranscriptRequestDto body;
    body.url = url;
    body.language = std::move(language);
    Clock& clock = m_clock;
    // The closure owns a copy of the body and passes a further copy to the coroutine, so the
    // request does not depend on this function's local.
    Racer<Transcript> request = [body](CancellationToken token) { return requestTranscript(body, token); };
    Racer<Transcript> deadline = [&clock](CancellationToken token) { return timeOut(clock, token); };

    // Set only by the handler below, which catches APIStatusError alone; other exceptions leave
    // the function as they are.
    std::optional<int> refusedStatus;
    try {
        Transcript transcript = co_await race(std::move(request), std::move(deadline), cancellation);
        qCInfo(AppLogs::api, "YouTube transcript fetched: %ld segments, %ld chars", long(transcript.segments.size()),
            long(graphemeCount(transcript.fullText)));
        co_return transcript;
    } catch (const APIStatusError& error) {
        refusedStatus = error.statusCode();
    }
    // Reached only through the handler, since the try block otherwise returns or throws, so the
    // status is present.
    throw refusal(*refusedStatus, url);
}

} // namespace corvane
