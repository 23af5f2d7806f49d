#pragma once

#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

// Where YouTube lives. Tests point the oEmbed base at a local server.
struct YouTubeSites {
    QString mainDomain = QStringLiteral("youtube.com");
    QString shortLinkDomain = QStringLiteral("youtu.be");
    // Scheme, host and port of the oEmbed endpoint; "/oembed" is added.
    QUrl oEmbedBase = QUrl(QStringLiteral("https://www.youtube.com"));

    // "https://www.<main domain>/watch?v=<id>", the id percent-encoded.
    QString watchLink(const QString& videoId) const;
    // The short address the prompt shows under the title.
    QString watchCaption(const QString& videoId) const;
    // The oEmbed request for the video: exactly "url" (the watch link, one
    // encoded value) and "format".
    QUrl oEmbedRequest(const QString& videoId) const;
};

// How a metadata fetch reaches the network.
struct YouTubeFetchOptions {
    QNetworkAccessManager* network = nullptr; // the application's when null
    Clock* clock = nullptr; // system when null
    YouTubeSites sites;
    CancellationToken cancellation;
};

// A YouTube video as the import prompt shows it.
struct YouTubeVideoMetadata {
    QString videoId;
    QString title;
    QString author;
    std::optional<QString> thumbnailUrl;

    friend bool operator==(const YouTubeVideoMetadata&, const YouTubeVideoMetadata&) = default;

    // The oEmbed answer; every other key is ignored.
    struct OEmbedResponse {
        QString title; // "title", required
        QString author; // "author_name", required
        std::optional<QString> thumbnailUrl; // "thumbnail_url", missing or null: none

        // Throws DecodingError for anything but an object with both strings.
        static OEmbedResponse decode(const QByteArray& json);
        // "thumbnail_url" only when there is one.
        QByteArray encode() const;
    };

    // The video identifier in pasted text: a bare eleven-character id, or a
    // watch, shorts, embed or short link. Pure; any thread.
    static std::optional<QString> extractVideoId(const QString& text, const YouTubeSites& sites = {});

    using FetchOptions = YouTubeFetchOptions;
    // Title, author and thumbnail from the oEmbed endpoint. Whatever body
    // arrives is decoded, whatever its status: an error page fails as a
    // DecodingError; transport failures come as UrlError.
    static QCoro::Task<YouTubeVideoMetadata> fetch(QString videoId, FetchOptions options = {});

    // The text a failed fetch shows.
    static QString errorDescription(const std::exception_ptr& error);
};

} // namespace corvane
