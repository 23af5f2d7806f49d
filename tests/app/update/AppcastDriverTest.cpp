/*
 * Runs the feed driver against a local fake HTTP server, with the updater that owns it wired in as
 * in the application. A test registers responses, calls make(), starts a check and lets
 * waitForCycle() pump the event loop until the session ends. Results are then read from the
 * recorded log, the collected outcomes and the server's request list. Scheduling follows the fake
 * clock, so minutes and days pass by advancing it, while the HTTP exchange itself still needs the
 * event loop. The driver and path pointers are null until make() has run.
 */
#include "app/update/AppcastDriver.h"

#include "app/update/InstallLocationGuard.h"
#include "app/update/SoftwareUpdater.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SleepWatcher.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/app/update/UpdaterTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeClock;
using test::FakeHttpServer;
using test::FakePathMonitor;
using test::RecordingLog;
using Outcome = AppcastDriver::UserCheckOutcome;

// Wraps item markup in a feed envelope; an empty argument gives a well-formed feed without items.
// The version namespace is bound to the prefix "up", so a parser that insisted on some other fixed
// prefix would miss the version fields.
QByteArray feedOf(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:up=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Corvane</title>"
        + items + "</channel></rss>";
}

// Ordered for a running build of 120: 100 is older, 150 is the first newer one, and 200 is newer
// still but comes later. The middle item also has a version attribute of 1, so preferring
// attributes over child elements would make it look old and select 200 instead. The ampersand in
// its address is escaped because a bare one would make the XML malformed.
const QByteArray kThreeItems = feedOf(
    "<item><title>Old</title><enclosure url=\"https://cdn.example/old.tar.gz\" up:version=\"100\" "
    "up:shortVersionString=\"1.0\"/></item>"
    "<item><title>Next</title><link>https://corvane.example/releases/1.5</link>"
    "<up:version>150</up:version><up:shortVersionString>1.5</up:shortVersionString>"
    "<enclosure url=\"https://cdn.example/1.5.tar.gz?X-Amz-Signature=secret&amp;Expires=1\" up:version=\"1\"/></item>"
    "<item><title>Later</title><enclosure url=\"https://cdn.example/2.0.tar.gz\" up:version=\"200\"/></item>");

class AppcastDriverTest : public ::testing::Test {
protected:
    // The D-Bus connection is looked up by a name that nothing here registers, so the sleep
    // watcher gets no real system signals. The guard's callback answers false for every path.
    AppcastDriverTest()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , sleep(QDBusConnection(QStringLiteral("no-bus")))
        , guard(InstallLocationGuard::Services { log.sink(), [](const QString&) { return false; } })
    {
    }

    // Builds the driver and the updater around it; an empty base points the feed at the fake
    // server. Raw pointers to the driver and path monitor are taken before ownership moves into
    // the options, since the unique_ptrs are empty afterwards.
    void make(QString base = {})
    {
        AppcastDriver::Options driverOptions;
        driverOptions.clock = &clock;
        // The build that feed items are compared with: 120 itself counts as up to date, 150 as
        // newer.
        driverOptions.bundleVersion = QStringLiteral("120");
        driverOptions.showOutcome = [this](const Outcome& outcome) { outcomes << outcome; };
        auto appcast = std::make_unique<AppcastDriver>(std::move(driverOptions));
        driver = appcast.get();

        SoftwareUpdater::Options options;
        options.defaults = &defaults;
        options.clock = &clock;
        options.log = log.sink();
        options.driver = std::move(appcast);
        options.apiBaseURL = base.isEmpty() ? server.baseUrl().toString() : base;
        auto monitor = std::make_unique<FakePathMonitor>();
        path = monitor.get();
        options.pathMonitor = std::move(monitor);
        options.sleepWatcher = &sleep;
        options.observeApplicationState = false;
        options.installGuard = &guard;
        options.presentRecoveryAlert
            = [](UpdateRecovery) -> QCoro::Task<int> { co_return SoftwareUpdater::thirdButton; };
        options.openNetworkSettings = [] {};
        updater = std::make_unique<SoftwareUpdater>(std::move(options));
        // Delivers events queued during construction, so a test starts with start-up work already
        // handled.
        QCoreApplication::processEvents();
    }

    // Runs one background check to its end.
    void backgroundCheck()
    {
        driver->checkForUpdatesInBackground();
        waitForCycle();
    }
    // Waits up to five seconds of real time, because the fake clock does not drive the HTTP
    // exchange. It returns at once if no session is running, so the check must be started first. A
    // failed ASSERT leaves just this helper, and the calling test carries on. The last
    // processEvents() delivers what the end of the session queued.
    void waitForCycle()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !driver->sessionInProgress(); }, 5000));
        QCoreApplication::processEvents();
    }

    QList<test::SentRecord> sent(const QString& message) const { return test::recordsNamed(log, message); }

    // Declaration order matters: members are built top to bottom and destroyed in reverse. The
    // directory must exist before the defaults file inside it, and the updater comes last so that
    // it goes before the clock, log, guard and defaults it points to.
    QTemporaryDir dir;
    UserDefaults defaults;
    FakeClock clock;
    RecordingLog log;
    SleepWatcher sleep;
    InstallLocationGuard guard;
    FakeHttpServer server;
    QList<Outcome> outcomes;
    // Not owned: the object was moved into the updater's options, so this must not be used once
    // the updater is gone.
    AppcastDriver* driver = nullptr;
    FakePathMonitor* path = nullptr;
    std::unique_ptr<SoftwareUpdater> updater;
};

TEST(AppcastParsing, ReadsItemsInAnyNamespace)
{
    const std::optional<Appcast> appcast = Appcast::parse(kThreeItems);
    ASSERT_TRUE(appcast);
    ASSERT_EQ(appcast->items.size(), 3);
    EXPECT_EQ(appcast->items[0].versionString, "100");
    EXPECT_EQ(appcast->items[0].displayVersionString, "1.0");
    // Child elements win over the enclosure's attributes.
    EXPECT_EQ(appcast->items[1].versionString, "150");
    EXPECT_EQ(appcast->items[1].displayVersionString, "1.5");
    EXPECT_EQ(appcast->items[1].infoURL, QUrl(QStringLiteral("https://corvane.example/releases/1.5")));
    // This item has no short version, so the display version falls back to the build, "200".
    EXPECT_EQ(appcast->items[2].displayVersionString, "200");
    EXPECT_EQ(appcast->items[2].fileURL, QUrl(QStringLiteral("https://cdn.example/2.0.tar.gz")));

    // A channel without items is a valid feed, unlike the three inputs below: text that is not
    // XML, well-formed XML with the wrong root, and an rss root with an unclosed item.
    EXPECT_EQ(Appcast::parse(feedOf(""))->items.size(), 0);
    for (const QByteArray& bad : { QByteArray("not xml"), QByteArray("<html><body/></html>"),
             QByteArray("<rss><channel><item></channel></rss>") })
        EXPECT_FALSE(Appcast::parse(bad)) << bad.constData();
}

TEST(AppcastParsing, ComparesBuildsPartByPartAsNumbers)
{
    // Parts are compared as numbers, so 1.10 beats 1.9 and 0120 equals 120. Missing parts count as
    // zero, which makes 1.2 equal 1.2.0, and the "b3" in 2.0b3 is ignored. The 23-digit build
    // would overflow a 64-bit integer, yet must still rank above 1.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        { "10", "9", 1 },
        { "1.10", "1.9", 1 },
        { "1.2", "1.2.0", 0 },
        { "1.2.1", "1.2", 1 },
        { "120", "0120", 0 },
        { "2.0b3", "2.0", 0 },
        { "3", "12", -1 },
        { "99999999999999999999999", "1", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareBuildVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " vs " << c.b;
}

TEST_F(AppcastDriverTest, ReadsTheFeedTheBetaSettingNamesAtEachCheck)
{
    server.on(
        "GET", "/updates/appcast.xml", [](const auto&) { return FakeHttpServer::Response::text(200, feedOf("")); });
    server.on("GET", "/updates/beta-appcast.xml",
        [](const auto&) { return FakeHttpServer::Response::text(200, feedOf("")); });
    make();
    // The setting changes between two checks on the same updater, so the differing request paths
    // show that the feed address is not fixed at construction.
    defaults.setBool(SoftwareUpdater::betaSettingKey, true);
    backgroundCheck();
    defaults.setBool(SoftwareUpdater::betaSettingKey, false);
    backgroundCheck();
    const std::vector<FakeHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/updates/beta-appcast.xml");
    EXPECT_EQ(requests[1].path, "/updates/appcast.xml");

    // An empty feed: nothing newer, and the check counts as up to date.
    const QList<test::SentRecord> loaded = sent(QStringLiteral("Appcast loaded"));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[1].metadata.value("item_count"), "0");
    EXPECT_EQ(loaded[1].metadata.value("latest_version"), "unknown");
    EXPECT_EQ(sent(QStringLiteral("No update available")).size(), 2);
    EXPECT_EQ(updater->networkRecovery().pending, std::nullopt);
    EXPECT_TRUE(outcomes.isEmpty()) << "background checks show nothing";
}

TEST_F(AppcastDriverTest, FindsTheFirstNewerBuildAndLogsItsAddressRedacted)
{
    server.on(
        "GET", "/updates/appcast.xml", [](const auto&) { return FakeHttpServer::Response::text(200, kThreeItems); });
    make();
    // Goes through the updater rather than the driver, which makes it a user check and therefore
    // one that reports an outcome.
    updater->checkForUpdates();
    waitForCycle();

    const QList<test::SentRecord> available = sent(QStringLiteral("Update available"));
    ASSERT_EQ(available.size(), 1);
    EXPECT_EQ(available[0].metadata.value("new_version"), "1.5");
    EXPECT_EQ(available[0].metadata.value("new_build"), "150");
    // The query part, which holds the signature in the feed, must not reach the log.
    EXPECT_EQ(available[0].metadata.value("download_url"), "https://cdn.example/1.5.tar.gz");
    // "Latest" here is the first item in feed order, display version 1.0, and neither the highest
    // build nor the one offered.
    EXPECT_EQ(sent(QStringLiteral("Appcast loaded"))[0].metadata.value("latest_version"), "1.0");
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Outcome::Kind::updateAvailable);
    EXPECT_EQ(outcomes[0].version, "1.5");
    EXPECT_EQ(outcomes[0].pageURL, QUrl(QStringLiteral("https://corvane.example/releases/1.5")));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(AppcastDriverTest, UserChecksShowUpToDateAndFailures)
{
    // Three answers for three checks: a build equal to the running 120, an HTTP 404, and
    // well-formed XML that is not a feed.
    server.onSequence("GET", "/updates/appcast.xml",
        { FakeHttpServer::Response::text(200,
              feedOf("<item><enclosure url=\"https://cdn.example/a\" "
                     "up:version=\"120\"/></item>")),
            FakeHttpServer::Response::text(404, "gone"), FakeHttpServer::Response::text(200, "<html/>") });
    make();
    for (int i = 0; i < 3; ++i) {
        updater->checkForUpdates();
        // Each session must end before the next check starts, or the responses would not pair up
        // with the loop's rounds.
        waitForCycle();
    }
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes[0].kind, Outcome::Kind::upToDate);
    EXPECT_EQ(outcomes[1].kind, Outcome::Kind::failed);
    EXPECT_EQ(outcomes[2].kind, Outcome::Kind::failed);
    const QList<test::SentRecord> aborted = sent(QStringLiteral("Update aborted"));
    ASSERT_EQ(aborted.size(), 2);
    // The 404 is logged through an underlying error in the URL domain, while the unusable document
    // has the parser's own code and no HTTP failure.
    EXPECT_EQ(aborted[0].metadata.value("url_error_code"), "-1011");
    EXPECT_EQ(aborted[0].metadata.value("underlying_1_type"), UpdateError::urlDomain);
    EXPECT_EQ(aborted[1].metadata.value("code"), QString::number(UpdateError::appcastParseFailed));
    // Neither failure may leave a recovery class behind; a stored one would make the next manual
    // check show the recovery alert first.
    EXPECT_EQ(updater->lastRecovery(), std::nullopt);
}

TEST_F(AppcastDriverTest, ADroppedConnectionRetriesInTheBackgroundOnceThePathIsBack)
{
    // Announces 4096 bytes but sends 31, so the body ends early. That has to count as a lost
    // connection, which can be retried, and not as a malformed feed, which is not.
    FakeHttpServer::Response dropped;
    dropped.contentType = "application/rss+xml";
    dropped.chunks = { QByteArray("<?xml version=\"1.0\"?><rss><chan") };
    dropped.announcedLength = 4096;
    server.onSequence("GET", "/updates/appcast.xml", { dropped, FakeHttpServer::Response::text(200, kThreeItems) });
    make();
    path->report(true);
    QCoreApplication::processEvents();

    backgroundCheck();
    const std::optional<UpdateRecoveryState::Retry> pending = updater->networkRecovery().pending;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->reason, UpdateRecovery::connectionLost);
    EXPECT_EQ(sent(QStringLiteral("Update network recovery pending"))[0].metadata.value("reason"), "connectionLost");
    EXPECT_EQ(sent(QStringLiteral("Update aborted"))[0].metadata.value("url_error_code"), "-1005");

    path->report(true);
    QCoreApplication::processEvents();
    // The retry is due 30 seconds after the failure: at 29 seconds there is still one request, and
    // one more second brings the second.
    clock.advance(29000);
    EXPECT_EQ(server.requestCount(), 1u);
    clock.advance(1000);
    waitForCycle();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(sent(QStringLiteral("Update network recovery started")).size(), 1);
    const QList<test::SentRecord> finished = sent(QStringLiteral("Update network recovery finished"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].metadata.value("outcome"), "completed");
    EXPECT_EQ(sent(QStringLiteral("Update available")).size(), 1);
}

TEST_F(AppcastDriverTest, FeedOnlyOverHttpsOrToThisMachine)
{
    // Plain HTTP to another host is refused as an invalid address, and that class schedules no
    // retry, since waiting would not change the address.
    make(QStringLiteral("http://updates.example.com"));
    backgroundCheck();
    EXPECT_EQ(updater->lastRecovery(), UpdateRecovery::invalidURL);
    EXPECT_EQ(sent(QStringLiteral("Update aborted"))[0].metadata.value("url_error_code"), "-1002");
    EXPECT_EQ(updater->networkRecovery().pending, std::nullopt);
}

TEST_F(AppcastDriverTest, ChecksAMinuteAfterStartThenDaily)
{
    server.on(
        "GET", "/updates/appcast.xml", [](const auto&) { return FakeHttpServer::Response::text(200, feedOf("")); });
    make();
    EXPECT_TRUE(driver->automaticallyChecksForUpdates());
    EXPECT_FALSE(driver->automaticallyDownloadsUpdates());
    // The first check falls exactly 60 seconds after start, so 59 seconds must produce no request.
    clock.advance(59000);
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(1000);
    waitForCycle();
    EXPECT_EQ(server.requestCount(), 1u);
    // Stops one second short of 24 hours after the first check, showing that the daily interval
    // runs from that check and not from start-up.
    clock.advance(qint64(24) * 3600 * 1000 - 1000);
    EXPECT_EQ(server.requestCount(), 1u);
    clock.advance(1000);
    waitForCycle();
    EXPECT_EQ(server.requestCount(), 2u);
}

} // namespace
} // namespace corvane
