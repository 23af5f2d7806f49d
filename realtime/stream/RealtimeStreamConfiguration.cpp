/*
 * Builds the network request that opens the live-transcription websocket, or refuses with a
 * RequestError. makeRequest checks the configured ranges, then the token, then the endpoint, and
 * the first check that fails decides the error. It then rewrites scheme, path and query on a copy
 * of the base URL and adds the bearer header.
 */
#include "realtime/stream/RealtimeStreamConfiguration.h"

#include <QStringList>

namespace corvane {

namespace {

constexpr qsizetype kConfigurationMaximumTokenBytes = 8192;

// Everything allowed here is ASCII. The length check in configurationTokenIsValid and the toLatin1
// call in makeRequest both depend on that, and no space or line break can get into the header.
bool configurationTokenCharacterAllowed(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'
        || c == u'_' || c == u'~';
}

bool configurationTokenIsValid(const QString& token)
{
    // Every allowed character is one byte in UTF-8, so the length in
    // characters is the length in bytes once all of them passed.
    if (token.isEmpty() || token.size() > kConfigurationMaximumTokenBytes)
        return false;
    for (QChar c : token) {
        if (!configurationTokenCharacterAllowed(c.unicode()))
            return false;
    }
    return true;
}

bool configurationIsLoopbackHost(const QString& host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1") || lower == QLatin1String("[::1]")
        || lower == QLatin1String("::1");
}

} // namespace

// rawValue reads m_case, so m_case must stay declared before m_what.
RealtimeStreamConfiguration::RequestError::RequestError(Case c)
    : m_case(c)
    , m_what(rawValue().toUtf8())
{
}

QString RealtimeStreamConfiguration::RequestError::rawValue() const
{
    switch (m_case) {
    case Case::invalidConfiguration:
        return QStringLiteral("invalidConfiguration");
    case Case::invalidEndpoint:
        return QStringLiteral("invalidEndpoint");
    case Case::invalidToken:
        return QStringLiteral("invalidToken");
    }
    return {};
}

bool RealtimeStreamConfiguration::isValid() const
{
    return maximumQueuedBytes >= 2 && maximumQueuedBytes <= 4194304 && maximumQueuedChunks >= 1
        && maximumQueuedChunks <= 1024 && startupTimeoutMilliseconds >= 1 && startupTimeoutMilliseconds <= 60000
        && sendTimeoutMilliseconds >= 1 && sendTimeoutMilliseconds <= 60000 && finishTimeoutMilliseconds >= 1
        && finishTimeoutMilliseconds <= 120000;
}

QNetworkRequest RealtimeStreamConfiguration::makeRequest(
    const QUrl& baseURL, const QString& token, bool allowLoopbackInsecure) const
{
    using Case = RequestError::Case;
    if (!isValid())
        throw RequestError(Case::invalidConfiguration);
    if (!configurationTokenIsValid(token))
        throw RequestError(Case::invalidToken);
    // A query in the base URL is refused rather than dropped, since setQuery below would silently
    // replace it.
    if (!baseURL.isValid() || baseURL.host().isEmpty() || !baseURL.userName().isEmpty() || !baseURL.password().isEmpty()
        || baseURL.hasQuery() || baseURL.hasFragment())
        throw RequestError(Case::invalidEndpoint);

    QUrl url = baseURL;
    const QString scheme = baseURL.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        url.setScheme(QStringLiteral("wss"));
    else if ((scheme == QLatin1String("http") || scheme == QLatin1String("ws")) && allowLoopbackInsecure
        && configurationIsLoopbackHost(baseURL.host()))
        url.setScheme(QStringLiteral("ws"));
    else
        throw RequestError(Case::invalidEndpoint);

    // Trailing slashes go first so the join has exactly one: "/v1//" becomes
    // "/v1/transcription/realtime", and a bare "/" becomes "/transcription/realtime". Taking the
    // path encoded and setting it in tolerant mode keeps existing percent escapes from being
    // escaped twice.
    QString path = baseURL.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/transcription/realtime"), QUrl::TolerantMode);
    // RealtimeTranscriptAccumulator::accept compares the server's session with these same values,
    // including 960 with diarization and 480 without. Changing one here without the other makes
    // every session incompatible.
    url.setQuery(QStringLiteral("encoding=pcm_s16le&sample_rate=16000&channels=1&multichannel=false&diarize=%1"
                                "&delay_ms=%2&turn_detection=none")
                     .arg(diarize ? QStringLiteral("true") : QStringLiteral("false"),
                         diarize ? QStringLiteral("960") : QStringLiteral("480")));
    // The URL is checked again because the path and query were replaced after the first check.
    if (!url.isValid())
        throw RequestError(Case::invalidEndpoint);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(60000);
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    return request;
}

} // namespace corvane
