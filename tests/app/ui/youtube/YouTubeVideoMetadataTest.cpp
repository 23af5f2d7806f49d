/*
 * Covers the path from pasted text to video details: finding the id, encoding and decoding the
 * oEmbed record, and fetching that record over HTTP. The first two are tested as plain functions.
 * The fetch tests share a fixture whose fake server gives whatever answer a test has set, and they
 * look at the returned record, the kind of failure or the request as the server received it.
 */
#include "app/ui/youtube/YouTubeVideoMetadata.h"

#include "core/json/DecodingError.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"

#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

struct ExtractionCase {
    const char* name;
    QString text;
    // No value means that no video was recognised. An empty string is a different outcome: a short
    // link whose id is empty.
    std::optional<QString> expected;
};

TEST(YouTubeVideoMetadataTest, ExtractsIdentifiersFromPastedText)
{
    const QString id = QStringLiteral("dQw4w9WgXcQ");
    // Bare text must have exactly eleven characters once spaces and line breaks are trimmed, so
    // ten and twelve both fail. Ids taken from a link's path are not measured, which is why "abc"
    // passes. The host is compared without regard to case and may carry www, but not another
    // sub-domain, while the name v must be lower case.
    const std::vector<ExtractionCase> cases {
        { "bare id with spaces and a line break", QStringLiteral("  \n") + id + QStringLiteral(" \n"), id },
        { "ten characters", QStringLiteral("dQw4w9WgXc"), std::nullopt },
        { "twelve characters", QStringLiteral("dQw4w9WgXcQQ"), std::nullopt },
        { "watch link", QStringLiteral("https://www.youtube.com/watch?v=") + id, id },
        { "capitalised host with www", QStringLiteral("https://WWW.YouTube.COM/watch?v=") + id, id },
        { "capitalised host without www", QStringLiteral("https://YOUTUBE.com/watch?v=") + id, id },
        { "v not the first pair", QStringLiteral("https://www.youtube.com/watch?list=PL1&t=42&v=") + id, id },
        { "v is case-sensitive", QStringLiteral("https://www.youtube.com/watch?V=") + id, std::nullopt },
        { "watch without v", QStringLiteral("https://www.youtube.com/watch?list=PL1"), std::nullopt },
        { "watch without query", QStringLiteral("https://www.youtube.com/watch"), std::nullopt },
        { "path after watch", QStringLiteral("https://www.youtube.com/watch/extra?v=") + id, std::nullopt },
        { "mobile sub-domain", QStringLiteral("https://m.youtube.com/watch?v=") + id, std::nullopt },
        { "no scheme", QStringLiteral("youtube.com/watch?v=") + id, std::nullopt },
        { "no scheme with www", QStringLiteral("www.youtube.com/watch?v=") + id, std::nullopt },
        { "shorts with a query", QStringLiteral("https://youtube.com/shorts/") + id + QStringLiteral("?feature=share"),
            id },
        { "embed with a query", QStringLiteral("https://www.youtube.com/embed/") + id + QStringLiteral("?start=10"),
            id },
        { "shorts with a trailing slash", QStringLiteral("https://youtube.com/shorts/abc/"), QStringLiteral("abc") },
        { "short link with a query", QStringLiteral("https://youtu.be/") + id + QStringLiteral("?t=42"), id },
        { "short link, any length", QStringLiteral("https://youtu.be/abc"), QStringLiteral("abc") },
        { "short link without path", QStringLiteral("https://youtu.be/"), QString() },
        { "channel page", QStringLiteral("https://www.youtube.com/@somechannel"), std::nullopt },
        { "playlist page", QStringLiteral("https://www.youtube.com/playlist?list=PL1"), std::nullopt },
        { "other host", QStringLiteral("https://vimeo.com/watch?v=") + id, std::nullopt },
        { "plain words", QStringLiteral("not a link at all"), std::nullopt },
        { "empty", QString(), std::nullopt },
    };
    for (const ExtractionCase& c : cases)
        EXPECT_EQ(YouTubeVideoMetadata::extractVideoId(c.text), c.expected) << c.name;
}

TEST(YouTubeVideoMetadataTest, WireRecordWritesTheThumbnailOnlyWhenPresent)
{
    YouTubeVideoMetadata::OEmbedResponse answer { QStringLiteral("T"), QStringLiteral("A"), std::nullopt };
    // Keys are written in alphabetical order, so the author precedes the title. A missing
    // thumbnail leaves its key out entirely and is not written as null.
    EXPECT_EQ(answer.encode(), QByteArray(R"({"author_name":"A","title":"T"})"));
    answer.thumbnailUrl = QStringLiteral("https://i.ytimg.com/vi/x/hqdefault.jpg");
    const auto back = YouTubeVideoMetadata::OEmbedResponse::decode(answer.encode());
    EXPECT_EQ(back.thumbnailUrl, answer.thumbnailUrl);
    EXPECT_EQ(back.title, QStringLiteral("T"));
}

class YouTubeFetchTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    QNetworkAccessManager network;

    // The options point at the fixture's network manager and server, so they are valid only as
    // long as the test object lives.
    YouTubeVideoMetadata::FetchOptions options()
    {
        YouTubeVideoMetadata::FetchOptions o;
        o.network = &network;
        o.sites.oEmbedBase = server.baseUrl();
        return o;
    }
    // The handler runs later, when a request comes in, so it captures status, body and type by
    // value; references to the parameters would dangle by then. Tests with several cases call this
    // again for the same route and rely on the newest answer being used.
    void answer(int status, const QByteArray& body, std::string contentType = "application/json")
    {
        server.on("GET", "/oembed", [=](const FakeHttpServer::Request&) {
            FakeHttpServer::Response r = FakeHttpServer::Response::json(status, body);
            r.contentType = contentType;
            return r;
        });
    }
};

TEST_F(YouTubeFetchTest, ReadsTitleAuthorAndThumbnail)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> thumbnail;
    };
    const std::vector<Case> cases {
        { "with thumbnail",
            R"({"title":"Never Gonna Give You Up","author_name":"Rick Astley","type":"video",
                "thumbnail_url":"https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg"})",
            QStringLiteral("https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg") },
        { "no thumbnail", R"({"title":"Never Gonna Give You Up","author_name":"Rick Astley"})", std::nullopt },
        { "null thumbnail", R"({"title":"Never Gonna Give You Up","author_name":"Rick Astley","thumbnail_url":null})",
            std::nullopt },
    };
    for (const Case& c : cases) {
        answer(200, c.body);
        const YouTubeVideoMetadata got = runTask(YouTubeVideoMetadata::fetch(QStringLiteral("dQw4w9WgXcQ"), options()));
        // The whole record is compared. An absent thumbnail and a null one must both come out as
        // no value, and the extra "type" key must not disturb decoding.
        EXPECT_EQ(got,
            (YouTubeVideoMetadata { QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("Never Gonna Give You Up"),
                QStringLiteral("Rick Astley"), c.thumbnail }))
            << c.name;
    }
}

TEST_F(YouTubeFetchTest, AnswersThatAreNoOEmbedRecordFailToDecode)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        DecodingError::Kind kind;
    };
    // The body decides the kind of error: JSON that lacks a required key gives keyNotFound, and a
    // body that is no JSON at all gives dataCorrupted. The 404 and 401 statuses do not produce an
    // error of their own.
    const std::vector<Case> cases {
        { "no title", 200, R"({"author_name":"Rick Astley"})", DecodingError::Kind::keyNotFound },
        { "no author", 200, R"({"title":"T"})", DecodingError::Kind::keyNotFound },
        { "404 page", 404, "<!DOCTYPE html><html><body>Not Found</body></html>", DecodingError::Kind::dataCorrupted },
        { "empty body", 401, "", DecodingError::Kind::dataCorrupted },
    };
    for (const Case& c : cases) {
        // The JSON bodies are sent as text/html too, and they still have to fail on the missing
        // key, so the content type must not stop the decoding.
        answer(c.status, c.body, "text/html");
        const std::exception_ptr error
            = failureOf(YouTubeVideoMetadata::fetch(QStringLiteral("dQw4w9WgXcQ"), options()));
        // A fetch that succeeds leaves a null pointer here, and rethrowing null is undefined, so
        // the assertion has to come first.
        ASSERT_TRUE(error) << c.name;
        try {
            std::rethrow_exception(error);
        } catch (const DecodingError& decoding) {
            EXPECT_EQ(decoding.kind(), c.kind) << c.name;
        } catch (...) {
            ADD_FAILURE() << c.name << ": not a decoding error";
        }
        EXPECT_FALSE(YouTubeVideoMetadata::errorDescription(error).isEmpty()) << c.name;
    }
}

TEST_F(YouTubeFetchTest, SendsTheWatchLinkAsOneEncodedValue)
{
    answer(200, R"({"title":"T","author_name":"A"})");
    // An identifier taken from a link may hold anything, query delimiters too.
    for (const QString& id :
        { QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("abc&url=x#"), QStringLiteral("a+b%41 c") }) {
        // The second id would, if unescaped, add another url parameter and start a fragment. The
        // third shows a plus sign turned into a space, or %41 decoded once too often into A.
        const size_t before = server.requestCount();
        EXPECT_EQ(runTask(YouTubeVideoMetadata::fetch(id, options())).videoId, id);
        ASSERT_EQ(server.requestCount(), before + 1);
        const FakeHttpServer::Request request = server.requests().back();
        EXPECT_EQ(request.path, "/oembed");
        // The two are format and url. An ampersand leaking out of the id would raise this number
        // or the count of url below.
        ASSERT_EQ(request.query.size(), 2u) << request.target;
        ASSERT_EQ(request.query.count("url"), 1u) << request.target;
        EXPECT_EQ(request.query.find("format")->second, "json");
        // The id is encoded twice, once inside the watch link and once more with the link as a
        // query value. The server has undone the outer layer, and QUrlQuery undoes the inner one
        // below.
        const QUrl watch(QString::fromStdString(request.query.find("url")->second));
        EXPECT_EQ(watch.scheme(), QStringLiteral("https"));
        EXPECT_EQ(watch.host(), QStringLiteral("www.youtube.com"));
        EXPECT_EQ(watch.path(), QStringLiteral("/watch"));
        const QUrlQuery inner(watch);
        ASSERT_EQ(inner.queryItems().size(), 1) << watch.toString().toStdString();
        EXPECT_EQ(inner.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded), id);
        EXPECT_FALSE(watch.hasFragment());
    }
}

TEST_F(YouTubeFetchTest, TransportFailuresPassThrough)
{
    // The options are made first because they read the server's address, which is taken while it
    // still runs.
    YouTubeVideoMetadata::FetchOptions o = options();
    server.stop();
    // With the server stopped there is no answer to decode, so the failure comes from the
    // connection itself. It must still reach the caller and have a description to show.
    const std::exception_ptr error = failureOf(YouTubeVideoMetadata::fetch(QStringLiteral("dQw4w9WgXcQ"), o));
    ASSERT_TRUE(error);
    EXPECT_FALSE(YouTubeVideoMetadata::errorDescription(error).isEmpty());
}

} // namespace
} // namespace corvane::test
