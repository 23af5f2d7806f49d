#pragma once

#include "app/server/generated/APITranscription.h"
#include "core/async/CancellationToken.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class Clock;
class HTTPClient;

// Fetches a YouTube video's transcript from the service's server, bounded at
// two minutes, and turns the server's refusals into messages a user can act
// on. Main thread only.
class YouTubeService {
public:
    static constexpr qint64 timeoutMs = 120'000;

    explicit YouTubeService(HTTPClient& client, Clock* clock = nullptr);

    // Throws APIError::notAuthenticated without a log line or a request when
    // nobody is signed in; APIError::serviceError(408) when no answer comes
    // within two minutes (the request is then aborted); the mapped APIError
    // for a refusal; a DecodingError or transport failure unchanged.
    QCoro::Task<APIYouTubeTranscriptResponseDto> fetchTranscript(
        QString url, std::optional<QString> language, CancellationToken cancellation = {});

private:
    HTTPClient& m_client;
    Clock& m_clock;
};

} // namespace corvane
