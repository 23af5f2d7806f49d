/*
 * Runs the YouTube import from the request to the saved note, in separate stages. The coordinator
 * fetches from a fake HTTP server and either hands the transcript on through a signal of the
 * shared NavigationCoordinator or sets one alert in the shared ErrorAlertState. The error mapping
 * is called directly, and the note service is given transcripts by hand and a store in a test
 * home. The transcript stays raw until the note service cleans it. As the alert state is shared by
 * the process, the coordinator's fixture clears it before and after each test.
 */
#include "app/transcription/YouTubeImport.h"

#include "app/models/ErrorAlertState.h"
#include "app/models/NavigationCoordinator.h"
#include "app/server/YouTubeService.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/Localized.h"
#include "platform/persistence/Persistence.h"
#include "tests/app/server/ServiceFixture.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace corvane::test {
namespace {

using Response = FakeHttpServer::Response;

// An untitled answer lacks the title key altogether instead of carrying an empty one. The duration
// has a fraction so that it can be seen whether it survives the trip.
QByteArray transcriptJson(const QString& id, const QString& fullText, bool titled = true)
{
    QJsonObject object { { "videoId", id }, { "segments", QJsonArray() }, { "fullText", fullText },
        { "duration", 754.9 } };
    if (titled)
        object.insert("title", QStringLiteral("Video ") + id);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class YouTubeCoordinatorTest : public ServiceTest {
protected:
    YouTubeCoordinatorTest()
    {
        ErrorAlertState::shared().dismiss();
        // The receiver is the connection's context, so the connection ends with the fixture and
        // the shared coordinator cannot call a lambda whose fixture is gone.
        QObject::connect(&NavigationCoordinator::shared(), &NavigationCoordinator::youTubeNoteRequested, &receiver,
            [this](const TranscriptData& data) { handedOn.push_back(data); });
        // What a test passes to startTranscription arrives here as the url, so the tests pick the
        // server's answer by it: a few words have answers of their own, and anything else gets a
        // good transcript.
        server.on("POST", "/transcription/youtube", [](const FakeHttpServer::Request& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString id = body.value("url").toString();
            if (id == u"slow") {
                Response hanging;
                hanging.hang = true;
                return hanging;
            }
            // Whitespace only, yet not empty, so a plain test for an empty string would let it
            // through.
            if (id == u"blank")
                return Response::json(200, transcriptJson(id, QStringLiteral("  \n ")));
            if (id == u"untitled")
                return Response::json(200, transcriptJson(id, QStringLiteral("words"), false));
            if (id == u"gone")
                return Response::json(404, "{}");
            // The outer spaces and the speaker marker are there on purpose: any trimming or
            // cleaning on the way to the signal would show.
            return Response::json(200, transcriptJson(id, QStringLiteral(" Hello >> there ")));
        });
    }
    ~YouTubeCoordinatorTest() override { ErrorAlertState::shared().dismiss(); }

    // The coordinator gets a pointer to the fixture's service and a callback into the fixture. It
    // has to be a local of the test body, which is gone before the fixture is. The token is looked
    // up at each call, not when the coordinator is made.
    YouTubeImportCoordinator makeCoordinator()
    {
        YouTubeImportCoordinator::Services services;
        services.isAuthenticated = [this] { return client->accessToken().has_value(); };
        services.youtube = &youtube;
        return YouTubeImportCoordinator(services);
    }
    std::optional<APIError> alert() const { return ErrorAlertState::shared().currentError(); }

    YouTubeService youtube { *client, &clock };
    QObject receiver;
    std::vector<TranscriptData> handedOn;
};

TEST_F(YouTubeCoordinatorTest, SignedOutShowsSignInWithoutARequest)
{
    YouTubeImportCoordinator coordinator = makeCoordinator();
    coordinator.startTranscription(QStringLiteral("v1"));
    // There is no wait before this: the refusal has to be in place when startTranscription
    // returns.
    ASSERT_TRUE(alert());
    EXPECT_EQ(*alert(), APIError::notAuthenticated());
    EXPECT_FALSE(coordinator.isTranscribingYouTube());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(YouTubeCoordinatorTest, AFetchedTranscriptIsHandedOnAsReceived)
{
    signIn();
    YouTubeImportCoordinator coordinator = makeCoordinator();
    coordinator.startTranscription(QStringLiteral("v1"));
    // The flag is up as soon as the call returns, before the event loop has delivered any answer.
    EXPECT_TRUE(coordinator.isTranscribingYouTube());
    ASSERT_TRUE(waitUntil([&] { return !coordinator.isTranscribingYouTube(); }));
    // Checked without another wait, so the transcript has to be handed on no later than the flag
    // drops.
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_EQ(handedOn[0].title, QStringLiteral("Video v1"));
    EXPECT_EQ(handedOn[0].transcript, QStringLiteral(" Hello >> there ")); // neither trimmed nor cleaned
    EXPECT_EQ(handedOn[0].videoId, QStringLiteral("v1"));
    EXPECT_EQ(handedOn[0].duration, 754.9);
    EXPECT_FALSE(alert());

    coordinator.startTranscription(QStringLiteral("untitled"));
    // Waits for the second hand-over itself, with the first still in the list; the same
    // coordinator serves one fetch after the other.
    ASSERT_TRUE(waitUntil([&] { return handedOn.size() == 2; }));
    EXPECT_EQ(handedOn[1].title, localized("other.youtube_transcript", "YouTube Transcript"));
}

TEST_F(YouTubeCoordinatorTest, OnlyTheLatestFetchCountsAndCancelIsSilent)
{
    signIn();
    YouTubeImportCoordinator coordinator = makeCoordinator();
    // The first is still on its way when the second starts.
    coordinator.startTranscription(QStringLiteral("v1"));
    // Starting again replaces the first fetch. The flag belongs to the newest one, so when it
    // drops exactly one transcript, that of v2, may have arrived, and the replaced fetch must not
    // raise an alert.
    coordinator.startTranscription(QStringLiteral("v2"));
    ASSERT_TRUE(waitUntil([&] { return !coordinator.isTranscribingYouTube(); }));
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_EQ(handedOn[0].videoId, QStringLiteral("v2"));
    EXPECT_FALSE(alert());

    coordinator.startTranscription(QStringLiteral("v3"));
    coordinator.cancel();
    // Cancelling takes effect within the call, not when the request ends.
    EXPECT_FALSE(coordinator.isTranscribingYouTube());
    // Whatever the server still answers changes nothing.
    waitUntil([&] { return handedOn.size() > 1 || alert().has_value(); }, 500);
    // The wait above is expected to run out, so its result is not looked at. It only gives a late
    // answer the time to do harm, and the count is still the one from v2.
    EXPECT_EQ(handedOn.size(), 1u);
    EXPECT_FALSE(alert());
    EXPECT_FALSE(coordinator.isTranscribingYouTube());
}

TEST_F(YouTubeCoordinatorTest, ABlankTranscriptOrAFailureIsOneAlert)
{
    signIn();
    YouTubeImportCoordinator coordinator = makeCoordinator();
    // The server answers this one with status 200, so it is the coordinator that makes a failure
    // of it, with the code 0.
    coordinator.startTranscription(QStringLiteral("blank"));
    ASSERT_TRUE(waitUntil([&] { return !coordinator.isTranscribingYouTube(); }));
    ASSERT_TRUE(alert());
    EXPECT_EQ(*alert(),
        APIError::unknown(
            0, localized("other.this_video_has_no_transcript_available", "This video has no transcript available.")));
    // Without this the blank transcript's alert would still be set and could pass for the next
    // one.
    ErrorAlertState::shared().dismiss();

    coordinator.startTranscription(QStringLiteral("gone"));
    ASSERT_TRUE(waitUntil([&] { return !coordinator.isTranscribingYouTube(); }));
    ASSERT_TRUE(alert());
    // The status survives, but the case becomes unknown, the form in which the mapped YouTube
    // texts are shown.
    EXPECT_EQ(alert()->statusCode(), 404);
    EXPECT_EQ(alert()->errorCase(), APIError::Case::unknown);
    EXPECT_TRUE(handedOn.empty());
}

TEST(YouTubeAlertMapping, ServerFailuresBecomeTheYouTubeTexts)
{
    const QString rate = QStringLiteral("Too many requests to YouTube. Please wait a minute and try again.");
    const QString slow
        = QStringLiteral("YouTube took too long to respond. This can happen with very long videos. Please try again.");
    const QString none = QStringLiteral("This video doesn't have a transcript. The creator may not have enabled "
                                        "captions, or the video may be private or restricted. Try a different video.");
    const QString server = QStringLiteral("YouTube service is temporarily unavailable. Please try again later.");
    // An exception_ptr can hold any type, which lets the last case pass something that is not an
    // APIError.
    struct Case {
        std::exception_ptr error;
        APIError shown;
    };
    const auto e = [](auto error) { return std::make_exception_ptr(error); };
    // Different errors meet in one text: a timeout and a 408 both end as 408, a rate limit and a
    // 429 as 429, invalid parameters and a 404 as 404. A 403, a missing sign-in and a lost network
    // pass unchanged. An exception of another type keeps its own message under the code 0.
    const Case cases[] = {
        { e(APIError::timeout(QStringLiteral("x"))), APIError::unknown(408, slow) },
        { e(APIError::rateLimited(5.0)), APIError::unknown(429, rate) },
        { e(APIError::invalidParameters(QStringLiteral("x"))), APIError::unknown(404, none) },
        { e(APIError::serviceError(429, QStringLiteral("x"))), APIError::unknown(429, rate) },
        { e(APIError::serviceError(408, QStringLiteral("x"))), APIError::unknown(408, slow) },
        { e(APIError::serviceError(404, QStringLiteral("x"))), APIError::unknown(404, none) },
        { e(APIError::serviceError(503, QStringLiteral("x"))), APIError::unknown(503, server) },
        { e(APIError::serviceError(403, QStringLiteral("x"))), APIError::serviceError(403, QStringLiteral("x")) },
        { e(APIError::notAuthenticated()), APIError::notAuthenticated() },
        { e(APIError::networkUnavailable()), APIError::networkUnavailable() },
        { e(std::runtime_error("socket closed")), APIError::unknown(0, QStringLiteral("socket closed")) },
    };
    for (const Case& c : cases) {
        const APIError shown = YouTubeImportCoordinator::alertError(c.error);
        EXPECT_EQ(shown, c.shown) << qPrintable(shown.errorDescription());
    }
    EXPECT_FALSE(rate.isEmpty());
    EXPECT_FALSE(server.isEmpty());
}

// Members are built in the order they are declared, and that order matters: the store's path comes
// from the test home, and the analytics write into the event list, so both have to exist first.
// Syncing is replaced by a counter.
class YouTubeNoteTest : public ::testing::Test {
protected:
    YouTubeNoteTest()
        : analytics(makeRecordingAnalytics(events))
        , store(CorvaneModelSchema::schema(),
              ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")))
    {
        dependencies.analytics = analytics.get();
        dependencies.syncPersonal = [this](ModelContext&) { ++syncs; };
    }
    // The filter looks for a substring; the space after the name keeps a longer name that begins
    // with this one from matching.
    QStringList tracked(const QString& name) const { return events.filter(QStringLiteral("track ") + name + u' '); }

    TestHome home;
    QStringList events;
    std::unique_ptr<AnalyticsService> analytics;
    ModelContainer store;
    YouTubeImportService::Dependencies dependencies;
    int syncs = 0;
};

TEST_F(YouTubeNoteTest, SpeakerMarkersBecomeParagraphs)
{
    // A marker becomes a blank line and takes at most one space on either side with it, then the
    // ends are trimmed. In the second case the first marker vanishes at the start, while the
    // second of the two spaces before b stays.
    const std::pair<const char*, const char*> cases[] = {
        { "Hello >> there>>friend", "Hello\n\nthere\n\nfriend" },
        { " >> a >>  b", "a\n\n b" },
        { "no markers", "no markers" },
        { " >> >> ", "" },
    };
    for (const auto& [raw, cleaned] : cases)
        EXPECT_EQ(YouTubeImportService::cleanTranscript(QString::fromUtf8(raw)), QString::fromUtf8(cleaned)) << raw;
}

TEST_F(YouTubeNoteTest, ATranscriptBecomesASavedPersonalNote)
{
    const TranscriptData data { QStringLiteral("Talk"), QStringLiteral("Hello >> there>>friend"), QStringLiteral("abc"),
        QStringLiteral("Ada"), 754.9 };
    const std::shared_ptr<Note> note = YouTubeImportService::createNote(data, store.mainContext(), dependencies);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), QStringLiteral("Talk"));
    EXPECT_EQ(note->transcriptionText(), QStringLiteral("Hello\n\nthere\n\nfriend"));
    EXPECT_EQ(note->youtubeVideoId(), QStringLiteral("abc"));
    EXPECT_EQ(note->scope(), NoteScope::personal);
    // No pending changes means that the service saved the note itself; the caller does not have
    // to.
    EXPECT_FALSE(store.mainContext().hasChanges());
    EXPECT_EQ(syncs, 1);
    ASSERT_EQ(tracked("YouTube Import - Started").size(), 1);
    // 754.9 seconds are cut to 754; rounding would give 755 and fail here.
    EXPECT_TRUE(tracked("YouTube Import - Started")[0].contains("video_duration_seconds=754"));
    ASSERT_EQ(tracked("YouTube Import - Completed").size(), 1);
    // The cleaned text is counted: 5 + 2 + 5 + 2 + 6 is 20, while the raw transcript has 22
    // characters.
    EXPECT_TRUE(tracked("YouTube Import - Completed")[0].contains("transcript_length=20"));

    events.clear();
    // Nothing is left of this transcript after cleaning, so no note is made. The import still
    // counts as started but not as completed, and the absent duration is left out of the event
    // instead of being sent as zero.
    const TranscriptData markers { QStringLiteral("Empty"), QStringLiteral(">> >>  >>"), QStringLiteral("e"), {}, {} };
    EXPECT_FALSE(YouTubeImportService::createNote(markers, store.mainContext(), dependencies));
    EXPECT_EQ(tracked("YouTube Import - Started").size(), 1);
    EXPECT_FALSE(tracked("YouTube Import - Started")[0].contains("video_duration_seconds"));
    EXPECT_TRUE(tracked("YouTube Import - Completed").isEmpty());
    // Still the first note alone, and below still its one sync: the refused transcript touched
    // neither the store nor the sync.
    EXPECT_EQ(store.mainContext().fetchCount<Note>(), 1);
    EXPECT_EQ(syncs, 1);
}

} // namespace
} // namespace corvane::test
