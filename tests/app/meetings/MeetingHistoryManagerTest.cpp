/*
 * Runs the meeting history manager against a fake HTTP server to check how server recordings
 * become the meeting list. The fixture's handler answers GET /transcription from JSON items that a
 * test fills in before loading. The manager fetches them through the transcription service, and
 * the assertions read its list, its filters and the request count. A test that loads must sign in
 * first, because a signed-out load sends no request and leaves the list empty. The title and date
 * tests call static functions and need no server.
 */
#include "app/meetings/MeetingHistoryManager.h"
#include "app/meetings/MeetingEditStore.h"
#include "app/server/TranscriptionService.h"
#include "core/model/MeetingOrganization.h"
#include "core/model/OrganizationStore.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/server/ServiceFixture.h"

namespace corvane::test {
namespace {

using Response = FakeHttpServer::Response;

// Builds one history entry as JSON text. Leaving out duration or fileName drops the key instead of
// writing null, which is how a test gets a recording of unknown length. Nothing is escaped, so
// text and fileName must not contain quotes, backslashes or line breaks.
QString historyItem(const QString& id, const QString& text, std::optional<double> duration, const QString& createdAt,
    const QString& fileName = {})
{
    QString item = QStringLiteral(R"({"id":"%1","userId":"6f9619ff-8b86-d011-b42d-00c04fc964ff","text":"%2",)"
                                  R"("provider":"groq","createdAt":"%3","updatedAt":"%3")")
                       .arg(id, text, createdAt);
    if (duration)
        item += QStringLiteral(R"(,"duration":%1)").arg(*duration);
    if (!fileName.isEmpty())
        item += QStringLiteral(R"(,"originalFilename":"%1")").arg(fileName);
    return item + QLatin1Char('}');
}

class MeetingHistoryTest : public ServiceTest {
protected:
    MeetingHistoryTest()
    {
        clock.setNow(QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC));
        // The handler reads items and failing when a request arrives, so a test can change either
        // between loads. The reported total stays 3 whatever items holds.
        server.on("GET", "/transcription", [this](const auto&) {
            ++requests;
            if (failing)
                return Response::json(500, "{}");
            return Response::json(200,
                (QStringLiteral(R"({"items":[)") + items.join(',')
                    + QStringLiteral(R"(],"total":3,"page":1,"pages":1})"))
                    .toUtf8());
        });
    }

    // The lambda reaches for transcription when a load runs, not here, so the manager can be built
    // before that member. The null pointer means this manager has no edit store.
    MeetingHistoryManager manager { MeetingHistoryManager::Services {
        [this](int page, int limit) { return transcription.getHistory(page, limit); }, &clock, nullptr } };
    TranscriptionService transcription { *client, &clock };
    QStringList items;
    bool failing = false;
    int requests = 0;
};

TEST_F(MeetingHistoryTest, KeepsRecordingsOverTwoMinutesNewestFirst)
{
    signIn();
    // A recording must be longer than two minutes: 120.0 is dropped, 120.5 stays, and a missing
    // length is dropped too. Of the two left, 6 March comes before 4 March although the server
    // sent it last.
    items = {
        historyItem("11111111-1111-1111-1111-111111111111", "exactly two minutes", 120.0, "2025-03-04T09:00:00Z"),
        historyItem("22222222-2222-2222-2222-222222222222", "half a second more", 120.5, "2025-03-04T09:00:00Z",
            "meeting_2024-05-01_10-00.m4a"),
        historyItem("33333333-3333-3333-3333-333333333333", "no length", std::nullopt, "2025-03-05T09:00:00Z"),
        historyItem(
            "44444444-4444-4444-4444-444444444444", "later", 3600, "2025-03-06T09:00:00.250Z", "Weekly sync.mp3"),
    };
    runTask(manager.loadHistory());
    ASSERT_EQ(manager.meetings().size(), 2);
    EXPECT_EQ(manager.meetings()[0].title, QStringLiteral("Weekly sync"));
    // The listed date has whole seconds: the .250 in createdAt is gone, although date() called
    // directly keeps it.
    EXPECT_EQ(manager.meetings()[0].date, QDateTime(QDate(2025, 3, 6), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(manager.meetings()[1].title, QStringLiteral("Meeting 2024-05-01_10-00"));
    const MeetingItem& item = manager.meetings()[1];
    EXPECT_EQ(item.id, QUuid::fromString(QStringLiteral("22222222-2222-2222-2222-222222222222")));
    EXPECT_EQ(item.duration, 120.5);
    EXPECT_EQ(item.summary, QStringLiteral("half a second more"));
    EXPECT_EQ(item.participantCount, 1);
    EXPECT_FALSE(item.isLive);
    EXPECT_FALSE(manager.isLoadingHistory());
    EXPECT_EQ(server.requests().at(0).target, "/transcription?limit=50.0&page=1.0");
}

TEST_F(MeetingHistoryTest, AFailedLoadEmptiesTheListAndOverlappingLoadsSendOneRequest)
{
    signIn();
    items = { historyItem("22222222-2222-2222-2222-222222222222", "call", 600, "2025-03-04T09:00:00Z") };
    runTask(manager.loadHistory());
    ASSERT_EQ(manager.meetings().size(), 1);

    // Signed out: nothing of the old account stays, and nothing is sent.
    client->clearTokens();
    runTask(manager.loadHistory());
    EXPECT_TRUE(manager.meetings().isEmpty());
    EXPECT_EQ(requests, 1);

    signIn();
    failing = true;
    runTask(manager.loadHistory());
    EXPECT_TRUE(manager.meetings().isEmpty());
    EXPECT_FALSE(manager.isLoadingHistory());

    failing = false;
    // The second load starts before the first has been waited for and must finish without a
    // request of its own. The count of 3 is one for the first load, one for the failed load, which
    // is not retried, and one shared by this pair.
    Running<void> first(manager.loadHistory());
    Running<void> second(manager.loadHistory());
    first.result();
    second.result();
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(manager.meetings().size(), 1);
}

// A usable file name wins over the text and loses what follows its last dot, so abc.def.m4a gives
// abc.def. A name that is just a UUID, with or without dashes and in either letter case, tells a
// reader nothing, so the first six words are used instead. The dots are added even when nothing
// was cut, as in "Hi...", and blank text gives "Recording".
TEST(MeetingHistoryTitleTest, TitlesComeFromTheFileNameOrTheFirstWords)
{
    const QString text = QStringLiteral("Hello team, let us start with the quarterly numbers today");
    const struct {
        QString text;
        std::optional<QString> fileName;
        QString title;
    } cases[] = {
        { text, QStringLiteral("meeting_2024-05-01_10-00.m4a"), QStringLiteral("Meeting 2024-05-01_10-00") },
        { text, QStringLiteral("Weekly sync.mp3"), QStringLiteral("Weekly sync") },
        { text, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF.m4a"),
            QStringLiteral("Hello team, let us start with...") },
        { text, QStringLiteral("0123456789abcdef0123456789ABCDEF.m4a"),
            QStringLiteral("Hello team, let us start with...") },
        { text, std::nullopt, QStringLiteral("Hello team, let us start with...") },
        { text, QString(), QStringLiteral("Hello team, let us start with...") },
        { QStringLiteral("Hi"), std::nullopt, QStringLiteral("Hi...") },
        { QStringLiteral("one\ntwo\tthree"), std::nullopt, QStringLiteral("one two three...") },
        { QStringLiteral(" \n "), std::nullopt, QStringLiteral("Recording") },
        { QString(), QStringLiteral("abc.def.m4a"), QStringLiteral("abc.def") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingHistoryManager::title(c.text, c.fileName), c.title) << qPrintable(c.fileName.value_or("-"));
}

// Text that is no date yields the now passed in, so the caller still gets a valid time.
TEST(MeetingHistoryTitleTest, DatesReadWithOrWithoutAFractionElseNow)
{
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(MeetingHistoryManager::date("2025-03-04T09:05:00.250Z", now),
        QDateTime(QDate(2025, 3, 4), QTime(9, 5, 0, 250), Qt::UTC));
    EXPECT_EQ(
        MeetingHistoryManager::date("2025-03-04T09:05:00Z", now), QDateTime(QDate(2025, 3, 4), QTime(9, 5), Qt::UTC));
    EXPECT_EQ(MeetingHistoryManager::date("yesterday", now), now);
}

// The 4000-second meetings belong to the long smart folder and the 600-second one does not; age
// plays no part, as the January entry is included. A tag is not overruled by a folder: with both
// given the result is empty, though the folder alone gives two. An unknown folder id filters
// nothing.
TEST_F(MeetingHistoryTest, SelectsByTagThenFolder)
{
    signIn();
    items = {
        historyItem("11111111-1111-1111-1111-111111111111", "short", 600, "2025-03-09T09:00:00Z"),
        historyItem("22222222-2222-2222-2222-222222222222", "long", 4000, "2025-03-08T09:00:00Z"),
        historyItem("33333333-3333-3333-3333-333333333333", "old long", 4000, "2025-01-08T09:00:00Z"),
    };
    runTask(manager.loadHistory());
    ASSERT_EQ(manager.meetings().size(), 3);
    // Loaded meetings carry no tags.
    const QUuid tag = QUuid::createUuid();

    OrganizationStore organization(UserDefaults::standard(), clock);
    const MeetingTag work = MeetingTag::make(tag, QStringLiteral("Work"), TagColor::blue, std::nullopt, clock);
    organization.setTags({ work });
    const QUuid longFolder = QUuid::createUuid();
    const QUuid handPicked = QUuid::createUuid();
    // Set after loading because the hand-picked folder stores the id of a loaded meeting. Index 0
    // is the newest one, "short".
    organization.setFolders({
        MeetingFolder::make(longFolder, QStringLiteral("Long"), QStringLiteral("clock"), TagColor::red, {}, true,
            SmartFilter::longMeetings, clock),
        MeetingFolder::make(handPicked, QStringLiteral("Picked"), QStringLiteral("folder"), TagColor::red,
            { manager.meetings()[0].id }, false, std::nullopt, clock),
    });
    auto titles = [](const QList<MeetingItem>& list) {
        QStringList out;
        for (const MeetingItem& item : list)
            out << item.summary.value_or(QString());
        return out;
    };
    EXPECT_EQ(
        titles(manager.filteredMeetings(std::nullopt, longFolder, organization)), QStringList({ "long", "old long" }));
    EXPECT_EQ(titles(manager.filteredMeetings(std::nullopt, handPicked, organization)), QStringList({ "short" }));
    EXPECT_TRUE(manager.filteredMeetings(tag, std::nullopt, organization).isEmpty());
    EXPECT_TRUE(manager.filteredMeetings(tag, longFolder, organization).isEmpty());
    EXPECT_EQ(manager.filteredMeetings(std::nullopt, QUuid::createUuid(), organization).size(), 3);

    // The tag is tried first, an unknown tag falls through to the folder, and with neither there
    // is no title.
    EXPECT_EQ(manager.filterTitle(tag, longFolder, organization), QStringLiteral("Work"));
    EXPECT_EQ(manager.filterTitle(QUuid::createUuid(), longFolder, organization), QStringLiteral("Long"));
    EXPECT_EQ(manager.filterTitle(std::nullopt, std::nullopt, organization), std::nullopt);
}

// Edits made before the load are laid over the server data field by field: the tag and the
// favorite mark come from the store while the summary stays the server's. Later edits reach the
// loaded list without another load.
TEST_F(MeetingHistoryTest, TheUsersEditsLieOverLoadedMeetingsAndFollowLaterEdits)
{
    signIn();
    items = {
        historyItem("11111111-1111-1111-1111-111111111111", "plain", 600, "2025-03-09T09:00:00Z"),
        historyItem("22222222-2222-2222-2222-222222222222", "edited", 600, "2025-03-08T09:00:00Z"),
    };
    const QUuid plain = QUuid::fromString(QStringLiteral("11111111-1111-1111-1111-111111111111"));
    const QUuid edited = QUuid::fromString(QStringLiteral("22222222-2222-2222-2222-222222222222"));
    const QUuid tag = QUuid::createUuid();
    MeetingEditStore edits(UserDefaults::standard());
    edits.setTags(edited, { tag });
    edits.setFavorite(edited, true);
    MeetingHistoryManager withEdits { MeetingHistoryManager::Services {
        [this](int page, int limit) { return transcription.getHistory(page, limit); }, &clock, &edits } };
    runTask(withEdits.loadHistory());
    ASSERT_EQ(withEdits.meetings().size(), 2);
    EXPECT_EQ(withEdits.meetings()[1].tagIds, QSet<QUuid>({ tag }));
    EXPECT_TRUE(withEdits.meetings()[1].isFavorite);
    EXPECT_EQ(withEdits.meetings()[1].summary, QStringLiteral("edited"));
    EXPECT_TRUE(withEdits.meetings()[0].tagIds.isEmpty());
    OrganizationStore organization(UserDefaults::standard(), clock);
    // The match goes through the meeting's own tagIds; this tag was not added to organization.
    ASSERT_EQ(withEdits.filteredMeetings(tag, std::nullopt, organization).size(), 1);

    int changes = 0;
    // The edit to a listed meeting gives one notification and the edit under a random id gives
    // none, hence 1.
    QObject::connect(&withEdits, &MeetingHistoryManager::willChange, [&] { ++changes; });
    edits.setSummary(plain, QStringLiteral("# Mine"));
    edits.setSummary(QUuid::createUuid(), QStringLiteral("not listed"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(withEdits.meetings()[0].summary, QStringLiteral("# Mine"));
}

} // namespace
} // namespace corvane::test
