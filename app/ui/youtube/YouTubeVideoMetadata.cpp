/*
 * Finds the video id in pasted text and looks up the title, author and thumbnail address that
 * belong to an id. extractVideoId works on the text alone, while fetch asks the oEmbed endpoint
 * through sendHttp and hands the body to OEmbedResponse::decode. Both take their domains from a
 * YouTubeSites value, so swapping that value redirects recognition and requests alike.
 */
#include "app/ui/youtube/YouTubeVideoMetadata.h"

#include "app/server/generated/APIConfiguration.h"
#include "core/json/DecodingError.h"
#include "core/json/JsonReader.h"
#include "core/net/HttpCall.h"
#include "core/net/QueryItems.h"
#include "core/util/ErrorDescription.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace corvane {

namespace {

// Trims both ends: white space and line breaks alike.
QString youTubeTrimmed(const QString& text) { return text.trimmed(); }

// What follows the last `prefix` in `path`, up to its first "?".
QString youTubeAfterPrefix(const QString& path, const QString& prefix)
{
    // Splitting on "/shorts/" turns "/shorts/abc" into "" and "abc", so the last piece is the id.
    // A split always yields at least one piece, which keeps constLast valid.
    const QString last = path.split(prefix).constLast();
    // The link's real query is no part of the path; a "?" gets here only when an encoded "%3F" was
    // decoded.
    const qsizetype question = last.indexOf(QLatin1Char('?'));
    return question < 0 ? last : last.left(question);
}

// A value as one percent-encoded query value: QUrlQuery alone would keep
// "+" and an existing "%xx" as they are.
QString youTubeQueryValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

QString YouTubeSites::watchLink(const QString& videoId) const
{
    QUrl link;
    link.setScheme(QStringLiteral("https"));
    link.setHost(QStringLiteral("www.") + mainDomain);
    link.setPath(QStringLiteral("/watch"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), youTubeQueryValue(videoId));
    link.setQuery(query);
    return link.toString(QUrl::FullyEncoded);
}

QString YouTubeSites::watchCaption(const QString& videoId) const
{
    return mainDomain + QStringLiteral("/watch?v=") + videoId;
}

QUrl YouTubeSites::oEmbedRequest(const QString& videoId) const
{
    QUrl url = oEmbedBase;
    url.setPath(QStringLiteral("/oembed"));
    QUrlQuery query;
    // The id is encoded twice on purpose: "a+b" becomes "a%2Bb" in the watch link and "a%252Bb"
    // here. With one layer less, the link's own "?" and "=" would mix with those of this request.
    query.addQueryItem(QStringLiteral("url"), youTubeQueryValue(watchLink(videoId)));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    url.setQuery(query);
    return url;
}

YouTubeVideoMetadata::OEmbedResponse YouTubeVideoMetadata::OEmbedResponse::decode(const QByteArray& json)
{
    const JsonReader root = JsonReader::parse(json);
    OEmbedResponse response;
    response.title = root.at(QStringLiteral("title")).toString();
    response.author = root.at(QStringLiteral("author_name")).toString();
    response.thumbnailUrl = root.optionalString(QStringLiteral("thumbnail_url"));
    return response;
}

QByteArray YouTubeVideoMetadata::OEmbedResponse::encode() const
{
    QJsonObject object { { QStringLiteral("title"), title }, { QStringLiteral("author_name"), author } };
    if (thumbnailUrl)
        object.insert(QStringLiteral("thumbnail_url"), *thumbnailUrl);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> YouTubeVideoMetadata::extractVideoId(const QString& text, const YouTubeSites& sites)
{
    const QString trimmed = youTubeTrimmed(text);
    // Any eleven characters from this set pass, so "hello_world" counts as an id without a lookup.
    // A full link cannot match, because ":" is not in the set.
    static const QRegularExpression bareId(QStringLiteral("^[a-zA-Z0-9_-]{11}$"));
    if (bareId.match(trimmed).hasMatch())
        return trimmed;

    // Without a scheme there is no host, so "youtube.com/watch?v=..." is no link.
    const QUrl url(trimmed);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    QString host = url.host().toLower();
    host.remove(QStringLiteral("www."));

    QString path = url.path(QUrl::FullyDecoded);
    // "/watch/" has to compare equal to "/watch", and "/shorts/abc/" has to give "abc". The size
    // test leaves a lone "/" alone.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);

    if (host == sites.mainDomain.toLower()) {
        if (path == QStringLiteral("/watch"))
            return firstQueryValue(url, QStringLiteral("v"));
        for (const QString& prefix : { QStringLiteral("/shorts/"), QStringLiteral("/embed/") }) {
            if (path.startsWith(prefix))
                return youTubeAfterPrefix(path, prefix);
        }
        return std::nullopt;
    }
    if (host == sites.shortLinkDomain.toLower()) {
        const QString rest = path.mid(1);
        const qsizetype question = rest.indexOf(QLatin1Char('?'));
        return question < 0 ? rest : rest.left(question);
    }
    return std::nullopt;
}

// Both parameters are taken by value so that the coroutine owns them across the wait; references
// to a caller's temporaries would dangle. A network or clock passed in options is only pointed to
// and must outlive the fetch.
QCoro::Task<YouTubeVideoMetadata> YouTubeVideoMetadata::fetch(QString videoId, FetchOptions options)
{
    HttpRequest request;
    request.url = options.sites.oEmbedRequest(videoId);
    // The request carries no credential.
    request.mayLeaveOrigin = true;
    QNetworkAccessManager& network = options.network ? *options.network : API::network();
    Clock& clock = options.clock ? *options.clock : Clock::system();
    const HttpResponse response = co_await sendHttp(network, std::move(request), clock, options.cancellation);
    // The status plays no part: an error page fails to decode.
    const OEmbedResponse answer = OEmbedResponse::decode(response.body);
    co_return YouTubeVideoMetadata { videoId, answer.title, answer.author, answer.thumbnailUrl };
}

// Rethrows the stored exception to get its type back, so the pointer must not be null.
// DecodingError has to be caught ahead of the catch-all, which would otherwise take it too.
QString YouTubeVideoMetadata::errorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DecodingError& decoding) {
        return decoding.localizedDescription();
    } catch (...) {
        return localizedDescription(std::current_exception());
    }
}

} // namespace corvane
