/*
 * Tests the summary tab from its model out to the calls queued for the page, the note, the
 * database file and the requests sent. A test scripts the fake server's routes, builds a tab with
 * makeTab, acts on it and mostly waits in idle() until generation has ended before it reads
 * results. The note's own summary goes to the page through the bridge and is saved with the note,
 * while other styles are kept as plain text in the style catalogue. Two tests also put the real
 * view on screen over the same services.
 */
#include "app/ui/note/SummaryTabModel.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/note/SummaryTabView.h"
#include "app/ui/shell/WorkspaceButtons.h"

#include "app/ai/SummaryBridge.h"
#include "app/ai/SummaryStyleCatalog.h"
#include "app/diagnostics/DevLogService.h"
#include "app/models/ErrorAlertState.h"
#include "app/models/NavigationCoordinator.h"
#include "app/server/AIService.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/SqliteRows.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Response = FakeHttpServer::Response;
using Content = SummaryTabModel::Content;

// Builds one server-sent event: a data line of compact JSON, closed by a blank line. An error
// event carries its text under "error", other types under "content". A null text leaves the key
// out, so the type "done" alone gives {"data":{},"type":"done"}; an empty text that is not null
// would still add it.
QByteArray tabSseLine(const char* type, const QString& content = {})
{
    QJsonObject data;
    if (QByteArray(type) == "error")
        data.insert("error", content);
    else if (!content.isNull())
        data.insert("content", content);
    const QJsonObject event { { "type", type }, { "data", data } };
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

Response tabSse(std::vector<QByteArray> chunks, int delayMs = 0)
{
    Response r;
    r.contentType = "text/event-stream";
    r.chunks = std::move(chunks);
    r.chunkDelayMs = delayMs;
    return r;
}

// Expected calls are built by the bridge's own function, so the tests do not repeat the format in
// which a call is written.
QString tabCall(const char* function) { return SummaryBridge::callText(QString::fromLatin1(function)); }
QString tabCall(const char* function, const QString& text)
{
    return SummaryBridge::callText(QString::fromLatin1(function), text);
}

// A real store note, the real AI clients against a fake server on 127.0.0.1,
// a style catalog of its own and the transcription settings over a private
// defaults file. The tab's bridge has no page, so its queue shows every call.
class SummaryTabTest : public ::testing::Test {
public:
    SummaryTabTest()
    {
        // The directory has to exist before the store file can be created in it.
        QDir().mkpath(home.dataHome());
        storePath = home.dataHome() + QStringLiteral("/tab.store");
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath));
        note = std::make_shared<Note>(QStringLiteral("Weekly sync"), QStringLiteral("We agreed on the plan."),
            std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
            NoteVisibility::private_, clock);
        context().insert(note);
        // The server id is made equal to the local one, so notePath, which is built from the local
        // id, fits requests that use either.
        note->setServerId(note->id());
        note->setSyncStatus(SyncStatus::synced);
        context().save();

        AuthClient::Options authOptions;
        // The address is asked for through a lambda at each use and always comes from the
        // fixture's own server.
        authOptions.baseURL = [this] { return server.baseUrl().toString(); };
        authOptions.network = &network;
        tokenHolder = std::make_unique<AuthClient>(authOptions);
        CoreAIService::Options options;
        options.network = &network;
        options.streamNetwork = &streamNetwork;
        options.tokenHolder = tokenHolder.get();
        core = std::make_unique<CoreAIService>(options);
        core->baseURLProvider = [this] { return server.baseUrl().toString(); };
        core->accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
        core->tokenRefresher = []() -> QCoro::Task<> { co_return; };
        aiService = std::make_unique<AIService>(*core);
        // This resolver is shared by the whole process and captures the fixture, so the destructor
        // has to take it away again.
        API::setBaseURLResolver([this](APIEnvironment) { return server.baseUrl(); });
        API::setClient(nullptr);

        analytics = test::makeRecordingAnalytics(analyticsLines);
        devLog = std::make_unique<DevLogService>(defaults, clock);
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
        catalog = std::make_unique<SummaryStyleCatalog>(SummaryStyleCatalogServices { aiService.get(), devLog.get() });
        settings = std::make_unique<TranscriptionSettings>(
            defaults, TranscriptionLanguageCatalog::shared(), settingsAnalytics);

        notePath = "/notes/" + note->id().toString(QUuid::WithoutBraces).toStdString();
        // Nothing running on the server unless a test says so.
        server.on("GET", "/ai/active", [](const FakeHttpServer::Request&) { return Response::json(200, "[]"); });
        // By default the server knows of no job for this note, so a tab that asks about a running
        // one finds nothing to pick up.
        routeStatus(Response::json(200, R"({"status": "none"})"));
        // The names sent here are not the ones on screen. Other tests expect "Default" for
        // note-summary and "TL;DR" for note-tldr, so these two slugs carry titles of their own.
        server.on("GET", "/ai/summary-styles", [](const FakeHttpServer::Request&) {
            return Response::json(200,
                R"([{"slug": "note-summary", "name": "Summary", "format": "markdown", "sortOrder": 0},
                    {"slug": "note-tldr", "name": "Short", "format": "plain", "sortOrder": 1}])");
        });
    }

    ~SummaryTabTest() override
    {
        // The tab goes first, while the services it points to are all still there. After it,
        // connections to this fixture's server are dropped and the shared resolver is emptied, so
        // that nothing of this test reaches into the next.
        tab.reset();
        API::network().clearConnectionCache();
        API::setBaseURLResolver({});
    }

    ModelContext& context() { return container->mainContext(); }

    // Hands out plain pointers to objects the fixture owns. The tab and the views made from them
    // must therefore be gone before the fixture is.
    SummaryTabServices services()
    {
        SummaryTabServices s;
        s.generation.ai = aiService.get();
        s.generation.analytics = analytics.get();
        s.generation.remoteLogger = logger.get();
        s.generation.devLog = devLog.get();
        // Stands in for the sync that comes before a generation and reports success at once, so no
        // test depends on a real sync.
        s.generation.syncForAI
            = [](std::shared_ptr<Note>, ModelContext&, double, double) -> QCoro::Task<bool> { co_return true; };
        s.catalog = catalog.get();
        s.summaryLanguage = &settings->summaryLanguage;
        s.analytics = analytics.get();
        s.clock = &clock;
        s.alerts = &alerts;
        s.navigation = &navigation;
        return s;
    }

    // The new tab is built before the old one is destroyed. It has a bridge of its own, so the
    // list of page calls starts empty, while the note and the catalogue carry over; tests use this
    // to imitate closing and reopening the tab.
    SummaryTabModel& makeTab()
    {
        tab = std::make_unique<SummaryTabModel>(note, &context(), services());
        return *tab;
    }

    void routeStart(Response response)
    {
        // The answer is copied into the handler, so each request gets the same one. Registering
        // the route again changes the answer for later requests, which some tests do halfway
        // through.
        server.on("POST", notePath + "/ai/summarize", [response](const FakeHttpServer::Request&) { return response; });
    }
    void routeStatus(Response response)
    {
        server.on(
            "GET", notePath + "/ai/summarize/status", [response](const FakeHttpServer::Request&) { return response; });
    }
    void routeStream(Response response)
    {
        server.on(
            "GET", notePath + "/ai/summarize/stream", [response](const FakeHttpServer::Request&) { return response; });
    }

    // Needs a tab, so makeTab has to come first. Without a page nothing takes calls off the queue,
    // and the list holds everything since the tab was made.
    QStringList pageCalls() const { return tab->bridge().pendingCalls(); }
    size_t requestsTo(const std::string& method, const std::string& path) const
    {
        size_t n = 0;
        for (const auto& r : server.requests())
            n += r.method == method && r.path == path;
        return n;
    }
    // Picks the lines about generations by their prefix, so other events in the log do not disturb
    // the counts.
    QStringList generateEvents() const
    {
        QStringList out;
        for (const QString& line : analyticsLines)
            if (line.startsWith("track AI Summary - Generate "))
                out << line;
        return out;
    }
    // Nothing runs any more, and the page has been handed every event.
    bool idle()
    {
        // Two separate states have to end: the generating flag and the task that reads the stream.
        // This wait alone decides the result.
        const bool ended = test::waitUntil(
            [&] { return !tab->generation().isGenerating() && !tab->generation().isStreamTaskRunning(); });
        // The condition is never true, so this wait runs to its limit and lets events that are
        // still queued be delivered. Its result is ignored on purpose.
        test::waitUntil([] { return false; }, 30);
        return ended;
    }
    // Summary and date are set or cleared together, and the save brings the file in line, so tests
    // can compare the note and the database from a known start.
    void setStoredSummary(const std::optional<QString>& summary)
    {
        note->setSummary(summary);
        note->setSummaryGeneratedAt(summary ? std::optional<QDateTime>(clock.now()) : std::nullopt);
        context().save();
    }

    // The order matters twice over. The defaults below take their path from home while being
    // built, and destruction runs backwards, so the tab goes before the settings, catalogue,
    // clients and server it works with.
    test::TestHome home;
    test::FakeClock clock;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    QString storePath;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    FakeHttpServer server;
    QNetworkAccessManager network;
    QNetworkAccessManager streamNetwork;
    std::unique_ptr<AuthClient> tokenHolder;
    std::unique_ptr<CoreAIService> core;
    std::unique_ptr<AIService> aiService;
    QStringList analyticsLines;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<DevLogService> devLog;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<SummaryStyleCatalog> catalog;
    test::RecordingSettingsAnalytics settingsAnalytics;
    std::unique_ptr<TranscriptionSettings> settings;
    ErrorAlertState alerts;
    // The one coordinator of the process, not a copy for each test: a signal sent through it
    // reaches whatever tab is connected at the time.
    NavigationCoordinator& navigation = NavigationCoordinator::shared();
    std::unique_ptr<SummaryTabModel> tab;
    std::string notePath;
};

// The error and the generating flag are set by hand, so each combination is reached without a
// request. The same tab goes through all the rows.
TEST_F(SummaryTabTest, StateDecidesToolbarAndContent)
{
    struct Case {
        const char* name;
        std::optional<QString> error;
        bool generating;
        bool hasSummary;
        bool toolbar;
        Content content;
    };
    // An error wins over every other content, but the toolbar looks only at the summary and the
    // generating flag. So an error over a stored summary keeps the toolbar, and an error alone
    // hides it.
    const Case cases[] = {
        { "error with a summary", QStringLiteral("Failed"), false, true, true, Content::error },
        { "error while generating", QStringLiteral("Failed"), true, false, true, Content::error },
        { "error alone", QStringLiteral("Failed"), false, false, false, Content::error },
        { "generating", std::nullopt, true, false, true, Content::webView },
        { "a summary", std::nullopt, false, true, true, Content::webView },
        { "nothing", std::nullopt, false, false, false, Content::empty },
    };
    makeTab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStoredSummary(c.hasSummary ? std::optional<QString>(QStringLiteral("# Plan")) : std::nullopt);
        tab->generation().setErrorMessage(c.error);
        tab->generation().setIsGenerating(c.generating);
        EXPECT_EQ(tab->hasSummaryContent(), c.hasSummary);
        EXPECT_EQ(tab->showsToolbar(), c.toolbar);
        EXPECT_EQ(tab->content(), c.content);
    }
    // Another style shows plain text: streamed while generating, else cached.
    catalog->setPlainResult(note->id(), "note-tldr", "Cached");
    tab->generation().setErrorMessage(std::nullopt);
    tab->generation().setIsGenerating(false);
    // The result cached above is why choosing this style needs no generation, which would
    // interfere with the flags set by hand.
    tab->selectStyle("note-tldr");
    EXPECT_EQ(tab->content(), Content::plainText);
    EXPECT_EQ(tab->plainText(), QStringLiteral("Cached"));
    tab->generation().setIsGenerating(true);
    tab->generation().setStreamingText("Stream");
    EXPECT_EQ(tab->plainText(), QStringLiteral("Stream"));
    EXPECT_EQ(tab->serverStyle(), QStringLiteral("note-tldr"));
}

// A catalog without the note's own style: the header names the note's own
// summary, not a style the server does not have.
TEST_F(SummaryTabTest, TheHeaderNamesTheNoteSummaryWhenTheCatalogLacksIt)
{
    // Replaced before the tab exists, because the styles are loaded when the tab appears.
    server.on("GET", "/ai/summary-styles", [](const FakeHttpServer::Request&) {
        return Response::json(200,
            R"([{"slug": "standard", "name": "Standard", "format": "markdown", "sortOrder": 0},
                {"slug": "brief", "name": "Brief", "format": "plain", "sortOrder": 1}])");
    });
    makeTab().handleAppear();
    ASSERT_TRUE(test::waitUntil([&] { return catalog->loaded(); }));
    // The selection stays on note-summary even though the loaded list does not contain it; it is
    // not moved to the first style on offer.
    EXPECT_EQ(tab->selectedStyle(), QStringLiteral("note-summary"));
    EXPECT_EQ(tab->styleMenuTitle(), QStringLiteral("Default"));
    // A style from the server's list goes by the name sent with it.
    tab->selectStyle("brief");
    EXPECT_EQ(tab->styleMenuTitle(), QStringLiteral("Brief"));
}

TEST_F(SummaryTabTest, AppearWithAStoredSummaryShowsItAndCatchesUp)
{
    setStoredSummary(QStringLiteral("Stored **summary**"));
    catalog->setLastSelection(note->id(), "note-tldr");
    makeTab().handleAppear();
    // The stored summary goes to the page whatever style is on screen.
    EXPECT_EQ(tab->selectedStyle(), QStringLiteral("note-tldr"));
    // Read straight after handleAppear, without a wait: the stored text is queued during the call
    // itself, before any answer from the server.
    EXPECT_EQ(pageCalls(), QStringList { tabCall("setContent", "Stored **summary**") });
    ASSERT_TRUE(test::waitUntil([&] { return catalog->loaded(); }));
    EXPECT_EQ(tab->styleMenuTitle(), QStringLiteral("TL;DR"));
    // Waiting for this request first gives the zero below its meaning, since by then the tab has
    // decided which of the two questions to ask.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("GET", notePath + "/ai/summarize/status") == 1; }));
    // With a style, the active jobs are not asked.
    EXPECT_EQ(requestsTo("GET", "/ai/active"), 0u);
}

TEST_F(SummaryTabTest, StreamedSummaryReachesThePageAndTheNote)
{
    routeStart(Response::json(200, R"({"status": "pending"})"));
    // Two text events and the closing one. The first is a catch-up, so the test covers joining a
    // text already begun as well as adding to it.
    routeStream(tabSse({ tabSseLine("catchup", "Key"), tabSseLine("chunk", " points"), tabSseLine("done") }));
    // Chosen before the generation starts, as the language travels with the request that starts
    // it.
    settings->summaryLanguage.set(SpeechLanguage::german);
    makeTab();
    tab->startGeneration(false);
    ASSERT_TRUE(idle());

    // The first startStreaming marks the start of the generation; a run refused by the server
    // queues that one and no clear. The clear and the second startStreaming come with the stream.
    // At the end finishStreaming carries the whole text, not the last piece.
    EXPECT_EQ(pageCalls(),
        (QStringList { tabCall("startStreaming"), tabCall("clear"), tabCall("startStreaming"),
            tabCall("appendChunk", "Key"), tabCall("appendChunk", " points"),
            tabCall("finishStreaming", "Key points") }));
    EXPECT_EQ(note->summary(), QStringLiteral("Key points"));
    // The fake clock moves only when a test advances it, so the date can be compared exactly.
    EXPECT_EQ(note->summaryGeneratedAt(), clock.now());
    EXPECT_EQ(catalog->visibleSummaryText().value(note->id()), QStringLiteral("Key points"));
    // Saved: a fresh read of the file has it.
    EXPECT_EQ(test::sqliteFirstColumn(storePath, "SELECT ZSUMMARY FROM ZNOTE"), QStringList { "Key points" });
    ASSERT_EQ(generateEvents().size(), 1);
    EXPECT_TRUE(generateEvents()[0].contains("note_id=" + uuidString(note->id())));
    // This is the length of the note's text, "We agreed on the plan.", with 22 characters. The
    // summary "Key points" has 10.
    EXPECT_TRUE(generateEvents()[0].contains("content_length=22"));
    EXPECT_TRUE(generateEvents()[0].contains("is_regenerate=false"));
    EXPECT_TRUE(generateEvents()[0].contains("trigger=manual"));
    bool german = false;
    // The language is looked for in the request target, where it is sent as a query parameter.
    for (const auto& r : server.requests())
        german |= r.method == "POST" && r.target.find("language=de") != std::string::npos;
    EXPECT_TRUE(german);
}

TEST_F(SummaryTabTest, FailedGenerationResetsThePageToTheStoredSummary)
{
    struct Case {
        std::optional<QString> stored;
        QString shown;
    };
    const Case cases[]
        = { { QStringLiteral("Old summary"), QStringLiteral("Old summary") }, { std::nullopt, QString() } };
    for (const Case& c : cases) {
        setStoredSummary(c.stored);
        routeStart(Response::json(500, "{}"));
        makeTab().startGeneration(true);
        ASSERT_TRUE(idle());
        EXPECT_EQ(tab->content(), Content::error);
        // The page is told to finish in both cases, with an empty text if nothing is stored, so it
        // is not left in the streaming state. The exact list also shows that no clear and no chunk
        // was sent.
        EXPECT_EQ(pageCalls(), (QStringList { tabCall("startStreaming"), tabCall("finishStreaming", c.shown) }));
        EXPECT_EQ(note->summary(), c.stored);
    }
}

// A summary stream cut before its done event, by a dropped connection or by
// a body that just ends, is a failed generation: after Regenerate and after a
// first Generate alike the tab shows the error with Try Again, the page goes
// back to the stored summary (none: empty), and nothing is stored. Try Again
// against a server that finishes brings the whole summary.
TEST_F(SummaryTabTest, ACutStreamFailsWithTryAgainAndStoresNothing)
{
    const struct {
        const char* name;
        std::optional<QString> stored;
        bool dropped;
    } cases[] = {
        { "regenerate, connection dropped", QStringLiteral("Old summary"), true },
        { "regenerate, body ended", QStringLiteral("Old summary"), false },
        { "first generate, connection dropped", std::nullopt, true },
        { "first generate, body ended", std::nullopt, false },
    };
    routeStart(Response::json(200, R"({"status": "pending"})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setStoredSummary(c.stored);
        Response cut
            = tabSse({ tabSseLine("chunk", "Three"), tabSseLine("chunk", " of"), tabSseLine("chunk", " six") }, 10);
        // True breaks the connection after the last chunk, false lets the body end in the normal
        // way. No done event is sent either way, and that alone makes the run a failure.
        cut.dropAfterChunks = c.dropped;
        routeStream(cut);
        makeTab().startGeneration(c.stored.has_value());
        ASSERT_TRUE(idle());
        EXPECT_EQ(tab->content(), Content::error);
        ASSERT_TRUE(tab->generation().errorMessage());
        // A dropped connection reads as the network layer words it.
        EXPECT_FALSE(tab->generation().errorMessage()->isEmpty());
        if (!c.dropped) {
            EXPECT_EQ(*tab->generation().errorMessage(), QStringLiteral("The network connection was lost."));
        }
        ASSERT_FALSE(pageCalls().isEmpty());
        EXPECT_EQ(pageCalls().constLast(), tabCall("finishStreaming", c.stored.value_or(QString())))
            << pageCalls().join(" | ").toStdString();
        // The three chunks join to "Three of six". That text must not be handed over as finished,
        // although all of it had arrived.
        EXPECT_FALSE(pageCalls().contains(tabCall("finishStreaming", "Three of six")));
        EXPECT_EQ(note->summary(), c.stored);
        // The helper gives an empty column as the text NULL, so a missing summary can be told from
        // an empty one.
        EXPECT_EQ(test::sqliteFirstColumn(storePath, "SELECT ZSUMMARY FROM ZNOTE"),
            QStringList { c.stored.value_or(QStringLiteral("NULL")) });
    }

    // The tab on screen: the error view with Try Again, which starts over.
    SummaryTabView view(note, &context(), services());
    // The view has a model of its own, so the generation below is started through view.model() and
    // not on the fixture's tab, which still exists beside it.
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    Response cut = tabSse({ tabSseLine("chunk", "Three"), tabSseLine("chunk", " of") });
    routeStream(cut);
    view.model().startGeneration(false);
    ASSERT_TRUE(test::waitUntil([&] { return view.currentContent() == view.errorView(); }));
    EXPECT_TRUE(view.tryAgainButton()->isVisible());
    EXPECT_FALSE(view.spinner()->isVisible());
    EXPECT_EQ(view.errorLabel()->text(), QStringLiteral("The network connection was lost."));
    // The route is changed before the click, because Try Again sends its request to whatever the
    // server is set up to answer by then.
    routeStream(tabSse({ tabSseLine("chunk", "Whole"), tabSseLine("chunk", " summary"), tabSseLine("done") }));
    view.tryAgainButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return note->summary() == QStringLiteral("Whole summary"); }));
    EXPECT_NE(view.currentContent(), view.errorView());
    EXPECT_EQ(test::sqliteFirstColumn(storePath, "SELECT ZSUMMARY FROM ZNOTE"), QStringList { "Whole summary" });
}

TEST_F(SummaryTabTest, TryAgainWithoutContentAsksNothing)
{
    note->setUserNotes(QString());
    setStoredSummary(QStringLiteral("Kept"));
    makeTab();
    ASSERT_FALSE(tab->hasContent());
    // Compared with the count after the attempt, so requests made earlier would not matter.
    const size_t before = server.requestCount();
    tab->startGeneration(false);
    // Run twice, so that work queued during the first round gets its turn too; a request sent by
    // mistake would then have had its chance to leave.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->generation().errorMessage(), QStringLiteral("Add some content or transcription first"));
    EXPECT_FALSE(tab->generation().isGenerating());
    // The error is there at once, but the call that puts the stored text back may come later, so
    // the test waits for the second call before it compares the list.
    EXPECT_TRUE(test::waitUntil([&] { return pageCalls().size() == 2; }));
    EXPECT_EQ(pageCalls(), (QStringList { tabCall("startStreaming"), tabCall("finishStreaming", "Kept") }));
    EXPECT_EQ(server.requestCount(), before);
    // An attempt refused for want of content is not logged as a generation.
    EXPECT_TRUE(analyticsLines.isEmpty());
    EXPECT_FALSE(tab->isGenerateItemEnabled());
}

TEST_F(SummaryTabTest, OtherStylesSendNothingToThePage)
{
    routeStart(Response::json(200, R"({"status": "pending"})"));
    routeStream(tabSse({ tabSseLine("chunk", "Short"), tabSseLine("done") }));
    setStoredSummary(QStringLiteral("Stored"));
    makeTab();
    // No cached result: choosing the style resumes and generates.
    tab->selectStyle("note-tldr");
    ASSERT_TRUE(idle());
    // The note has a stored summary and a whole stream went by, yet the page was sent nothing: a
    // plain style is shown from the catalogue.
    EXPECT_TRUE(pageCalls().isEmpty());
    EXPECT_EQ(catalog->plainResults().value(note->id()).value("note-tldr"), QStringLiteral("Short"));
    EXPECT_EQ(catalog->visibleSummaryText().value(note->id()), QStringLiteral("Short"));
    EXPECT_EQ(catalog->lastSelection().value(note->id()), QStringLiteral("note-tldr"));
    // Text of another style must not overwrite the note's own summary, which is saved with the
    // note.
    EXPECT_EQ(note->summary(), QStringLiteral("Stored"));
    EXPECT_EQ(tab->plainText(), QStringLiteral("Short"));
}

TEST_F(SummaryTabTest, SelectStyle)
{
    setStoredSummary(QStringLiteral("Stored"));
    // The answer already holds the finished text, so the generation ends without a stream and no
    // stream route is set up.
    routeStart(Response::json(200, R"({"status": "completed", "summary": "Generated"})"));
    makeTab();

    // The same style: nothing at all.
    const size_t before = server.requestCount();
    // Serves as a marker. Choosing the style already selected must leave it alone, and a real
    // change of style below clears it.
    tab->generation().setErrorMessage(QStringLiteral("Old error"));
    tab->selectStyle("note-summary");
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(tab->generation().errorMessage(), QStringLiteral("Old error"));

    // A cached empty result: no resume, but a generation; the error goes.
    catalog->setPlainResult(note->id(), "note-tldr", "");
    tab->selectStyle("note-tldr");
    EXPECT_EQ(tab->generation().errorMessage(), std::nullopt);
    ASSERT_TRUE(idle());
    EXPECT_EQ(requestsTo("GET", notePath + "/ai/summarize/status"), 0u);
    EXPECT_EQ(requestsTo("POST", notePath + "/ai/summarize"), 1u);
    EXPECT_EQ(catalog->plainResults().value(note->id()).value("note-tldr"), QStringLiteral("Generated"));

    // Back to the note's summary: its text goes to the page again.
    tab->selectStyle("note-summary");
    EXPECT_TRUE(pageCalls().contains(tabCall("setContent", "Stored")));
    EXPECT_EQ(catalog->visibleSummaryText().value(note->id()), QStringLiteral("Stored"));
    // The note's own summary looks for running work in the list of active jobs, while another
    // style asks the status address of the note.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("GET", "/ai/active") == 1; }));

    // Reopened, the tab returns to the style chosen last.
    tab->selectStyle("note-tldr");
    // The last choice is kept in the catalogue, which outlives the tab, so a new tab finds it when
    // it appears.
    makeTab().handleAppear();
    EXPECT_EQ(tab->selectedStyle(), QStringLiteral("note-tldr"));
}

TEST_F(SummaryTabTest, ResultForALeftStyleIsStoredNotShown)
{
    Response slow = Response::json(200, R"({"status": "completed", "summary": "Late short"})");
    // The answer to the start request is held back, to leave time for a change of style while it
    // is under way.
    slow.delayMs = 200;
    routeStart(slow);
    makeTab();
    tab->selectStyle("note-tldr");
    // The first request asks for the status, the second starts the generation. Once both are out,
    // the change of style below falls between the question and its late answer.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() >= 2; }));
    // Left for a style with a cached result before the answer comes.
    catalog->setPlainResult(note->id(), "note-followup", "Follow");
    tab->selectStyle("note-followup");
    ASSERT_TRUE(test::waitUntil([&] { return catalog->plainResults().value(note->id()).contains("note-tldr"); }));
    EXPECT_EQ(catalog->plainResults().value(note->id()).value("note-tldr"), QStringLiteral("Late short"));
    // The late text was filed under its own style, but the visible text stays that of the style
    // now selected.
    EXPECT_EQ(catalog->visibleSummaryText().value(note->id()), QStringLiteral("Follow"));
}

TEST_F(SummaryTabTest, SavingTheNoteSummary)
{
    setStoredSummary(QStringLiteral("Same"));
    const QDateTime stamped = *note->summaryGeneratedAt();
    makeTab();
    // Time moves on, so a new date would differ from the first. Saving the same text has to leave
    // the old date in place.
    clock.advance(60000);
    tab->saveNoteSummary("Same");
    EXPECT_EQ(note->summaryGeneratedAt(), stamped);

    // The store fails the save: the user is told, the text stays in memory
    // and the next save writes it.
    ASSERT_EQ(test::sqliteExec(storePath, "ALTER TABLE ZNOTE RENAME TO ZNOTE_AWAY"), QString());
    // The table was renamed behind the context's back, so the write has no place to go and the
    // save fails.
    tab->saveNoteSummary("New text");
    EXPECT_EQ(note->summary(), QStringLiteral("New text"));
    EXPECT_TRUE(alerts.isPresented());
    // With the table back under its name, the plain save below writes the change the context still
    // holds; the text is not set a second time.
    ASSERT_EQ(test::sqliteExec(storePath, "ALTER TABLE ZNOTE_AWAY RENAME TO ZNOTE"), QString());
    context().save();
    EXPECT_EQ(test::sqliteFirstColumn(storePath, "SELECT ZSUMMARY FROM ZNOTE"), QStringList { "New text" });
}

TEST_F(SummaryTabTest, GenerationRequests)
{
    routeStart(Response::json(200, R"({"status": "completed", "summary": "From the bus"})"));
    makeTab();
    // The signal carries the id of the note it is meant for, and every connected tab hears it. A
    // random id must therefore cause neither a request nor a page call.
    Q_EMIT navigation.summaryGenerationRequested(QUuid::createUuid());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(pageCalls().isEmpty());

    Q_EMIT navigation.summaryGenerationRequested(note->id());
    ASSERT_TRUE(idle());
    EXPECT_EQ(note->summary(), QStringLiteral("From the bus"));
    ASSERT_EQ(generateEvents().size(), 1);
    // A request that comes through the coordinator is counted as manual, like one started in the
    // tab.
    EXPECT_TRUE(generateEvents()[0].contains("trigger=manual"));

    // A summary written elsewhere reaches the page while nothing runs.
    const QStringList callsBefore = pageCalls();
    note->setSummary(QStringLiteral("Synced in"));
    // The call is queued while the summary is being set, with no save and no turn of the event
    // loop in between.
    EXPECT_EQ(pageCalls().size(), callsBefore.size() + 1);
    EXPECT_EQ(pageCalls().last(), tabCall("setContent", "Synced in"));
    // Setting the same text again must not send it to the page a second time.
    note->setSummary(QStringLiteral("Synced in"));
    EXPECT_EQ(pageCalls().size(), callsBefore.size() + 1);
}

// The widgets follow the model: empty state, error view, plain text.
TEST_F(SummaryTabTest, ViewFollowsTheState)
{
    // Without text there is nothing to summarise. This is what disables the generate button and
    // shows the hint below.
    note->setUserNotes(QString());
    context().save();
    SummaryTabView view(note, &context(), services());
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.currentContent(), view.emptyState());
    EXPECT_FALSE(view.toolbar()->isVisible());
    EXPECT_FALSE(view.generateButton()->isEnabled());
    EXPECT_TRUE(view.noContentHint()->isVisible());
    // Shown, the tab loads the styles; the style menu waits for them.
    ASSERT_TRUE(test::waitUntil([&] { return catalog->loaded(); }));
    ASSERT_TRUE(test::waitUntil([&] { return view.styleMenuButton()->isEnabled(); }));
    EXPECT_EQ(view.styleMenuButton()->text(), QStringLiteral("Default"));
    QMenu styles;
    // The menu is filled from the loaded styles, which is why it comes after the two waits. One of
    // its entries is triggered further down.
    view.fillStyleMenu(styles);
    ASSERT_EQ(styles.actions().size(), 2);
    EXPECT_TRUE(styles.actions()[0]->isChecked());
    EXPECT_EQ(styles.actions()[1]->text(), QStringLiteral("TL;DR"));

    // The button's page is not on screen yet, but click() works on a hidden button as long as it
    // is enabled. The refusal needs no request, so the error view is there at once.
    view.tryAgainButton()->click();
    EXPECT_EQ(view.currentContent(), view.errorView());
    EXPECT_EQ(view.errorLabel()->text(), QStringLiteral("Add some content or transcription first"));
    // An error without a summary and without a running generation has no toolbar, as in the table
    // of states further up.
    EXPECT_FALSE(view.toolbar()->isVisible());

    // Put in the cache before the style is chosen, so the text can be shown right away and no
    // generation is needed for a note without content.
    catalog->setPlainResult(note->id(), "note-tldr", "Short version");
    styles.actions()[1]->trigger();
    EXPECT_EQ(view.currentContent(), view.plainTextView());
    EXPECT_EQ(view.plainTextView()->toPlainText(), QStringLiteral("Short version"));
    EXPECT_TRUE(view.toolbar()->isVisible());
    EXPECT_FALSE(view.spinner()->isVisible());
    EXPECT_EQ(view.styleMenuButton()->text(), QStringLiteral("TL;DR"));

    QMenu more;
    view.fillMoreMenu(more);
    ASSERT_EQ(more.actions().size(), 2);
    EXPECT_EQ(more.actions()[0]->text(), QStringLiteral("Regenerate"));
    // There is a text on screen now, but the note itself still has no content to make a new one
    // from.
    EXPECT_FALSE(more.actions()[0]->isEnabled());
    EXPECT_EQ(more.actions()[1]->text(), QStringLiteral("Auto"));
    ASSERT_NE(more.actions()[1]->menu(), nullptr);
    // The first entry of the submenu is Automatic, which is already set, so choosing it again
    // leaves the value as it was.
    more.actions()[1]->menu()->actions()[0]->trigger();
    EXPECT_EQ(settings->summaryLanguage.value(), SpeechLanguage::automatic);
}

} // namespace
} // namespace corvane
