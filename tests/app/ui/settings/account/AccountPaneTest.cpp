// The Account pane: the card's texts, sign-out and account deletion through
// the real server facade against a fake server, the local wipe on a store
// file with recording files, and the settings window it opens in, read over
// AT-SPI on a private desktop.

#include "app/look/Theme.h"
#include "app/server/APIService.h"
#include "app/server/HTTPClient.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSidebarButton.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/account/AccountSettingsView.h"
#include "app/ui/settings/account/AccountViewModel.h"
#include "app/ui/settings/account/LocalDataWiper.h"
#include "core/account/AuthClient.h"
#include "core/account/KeychainHelper.h"
#include "core/ai/CoreAIService.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/AnalyticsClient.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/app/server/APIFixture.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/AtspiNode.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/TabWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <X11/keysym.h>

namespace corvane {
namespace {

using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

// The analytics client's tracks and resets, one line each.
class AccountAnalyticsClient final : public AnalyticsClient {
public:
    // Keeps a reference, not a copy, so the list has to outlive this client; the fixture declares
    // it before the analytics service that receives the client.
    explicit AccountAnalyticsClient(QStringList& lines)
        : m_lines(lines)
    {
    }
    void track(const QString& eventType, const std::optional<AnalyticsProperties>&) override
    {
        m_lines << QStringLiteral("track ") + eventType;
    }
    // Identity calls and flushes leave no line, so a test can compare the recorded text exactly
    // against the tracks and resets it expects.
    void identify(const AnalyticsIdentify&) override { }
    void setUserId(const std::optional<QString>&) override { }
    void reset() override { m_lines << QStringLiteral("reset"); }
    void flush() override { }

private:
    QStringList& m_lines;
};

TEST(AccountPaneTexts, NamesAndInitials)
{
    const auto profile = [](std::optional<QString> first, std::optional<QString> last, QString email) {
        return std::optional<UserProfile>(UserProfile(QStringLiteral("ID"), std::move(email), first, last));
    };
    struct Case {
        const char* name;
        std::optional<UserProfile> profile;
        std::optional<QString> email;
        QString display;
        std::optional<QString> initials;
    };
    // A stored name wins over the address, whose part before the @ is next in line. Initials are
    // upper-cased first letters, so ada and lovelace give AL, and a non-letter start such as 7bob
    // gives none. A name that is present but empty still decides the displayed text, which is then
    // empty, while the initial falls through to the address: grace gives G.
    const Case cases[] = {
        { "first name only", profile(QStringLiteral("Ada"), std::nullopt, QStringLiteral("ada@x")), std::nullopt,
            QStringLiteral("Ada"), QStringLiteral("A") },
        { "both names", profile(QStringLiteral("ada"), QStringLiteral("lovelace"), QStringLiteral("a@x")), std::nullopt,
            QStringLiteral("ada lovelace"), QStringLiteral("AL") },
        { "no names: the local part", profile(std::nullopt, std::nullopt, QStringLiteral("grace@x")), std::nullopt,
            QStringLiteral("grace"), QStringLiteral("G") },
        { "an empty name counts", profile(QString(), std::nullopt, QStringLiteral("grace@x")), std::nullopt, QString(),
            QStringLiteral("G") },
        { "no profile, no e-mail", std::nullopt, std::nullopt, localized("settings.user", "Corvane User"),
            std::nullopt },
        { "a digit first", std::nullopt, QStringLiteral("7bob@x"), QStringLiteral("7bob"), std::nullopt },
        { "starts with @", std::nullopt, QStringLiteral("@x"), QString(), std::nullopt },
        { "no @", std::nullopt, QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("P") },
        { "a letter beyond ASCII", std::nullopt, QStringLiteral("élodie@x"), QStringLiteral("élodie"),
            QStringLiteral("É") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountViewModel::displayName(c.profile, c.email), c.display);
        EXPECT_EQ(AccountViewModel::avatarInitials(c.profile, c.email), c.initials);
    }
}

// A store file in the private home with notes of every kind, recordings
// with files, transcriptions, revisions and folders.
class AccountWipe : public test::APITest {
protected:
    // The store path comes from the private home in the base class, which is complete before this
    // initialiser runs. The recordings' base folder is set through a static hook that captures
    // this fixture.
    AccountWipe()
        : container(
            std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath())))
    {
        QDir().mkpath(base());
        NoteRecording::storageBaseURLProvider = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(base())); };
    }
    // The hook is static and would otherwise keep a pointer to a destroyed fixture into the next
    // test.
    ~AccountWipe() override { NoteRecording::storageBaseURLProvider = nullptr; }

    QString storePath() const { return home.dataHome() + QStringLiteral("/wipe/default.store"); }
    QString base() const { return home.documents(); }
    // The reference lasts as long as the container: after container.reset() a test has to go
    // through a reopened one.
    ModelContext& context() { return container->mainContext(); }

    // Three notes with one recording, transcription and revision each: note 0 is plain, note 1
    // belongs to a workspace and note 2 is soft-deleted, so a wipe that looked at just the visible
    // personal notes would leave some behind. One folder comes on top.
    void seed()
    {
        auto folder = std::make_shared<NoteFolder>();
        folder->setName(QStringLiteral("Work"));
        context().insert(folder);
        for (int i = 0; i < 3; ++i) {
            auto note = std::make_shared<Note>();
            note->setTitle(QStringLiteral("Note %1").arg(i));
            note->setUserNotes(QStringLiteral("Text %1").arg(i));
            context().insert(note);
            if (i == 1)
                note->setWorkspaceId(QUuid::createUuid());
            if (i == 2)
                note->setDeletedAt(QDateTime::currentDateTimeUtc());
            auto recording = std::make_shared<NoteRecording>(10.0, 0, std::nullopt);
            // The record stores this path relative to the base folder, while the file itself is
            // written below base(); the hook set in the constructor supplies the missing part.
            const QString name = QStringLiteral("recordings/r%1.m4a").arg(i);
            QFile file(base() + u'/' + name);
            QDir().mkpath(QFileInfo(file).absolutePath());
            file.open(QIODevice::WriteOnly);
            file.write("audio");
            file.close();
            recording->setLocalFilePath(name);
            recording->setTranscription(std::make_shared<LocalTranscription>(QStringLiteral("Words")));
            note->addToRecordings(recording);
            NoteHistoryStore::captureRevision(*note, NoteRevisionReason::bodySave, context());
        }
        context().save();
        // A fourth file that no record names. The wipe works from the recorded paths and must not
        // empty the folder wholesale.
        QFile stray(base() + QStringLiteral("/recordings/stray.m4a"));
        stray.open(QIODevice::WriteOnly);
        stray.write("kept");
    }
    // Each service adds a line to calls, so one list shows both what ran and in which order.
    LocalDataWiper::Services wiperServices()
    {
        LocalDataWiper::Services s;
        s.cancelTranscription = [this](const QUuid&) { calls << QStringLiteral("cancel transcription"); };
        s.clearDictationHistory = [this] { calls << QStringLiteral("clear history"); };
        s.resetSync = [this] { calls << QStringLiteral("reset sync"); };
        s.cleanTempFiles = [this] { calls << QStringLiteral("clean temp"); };
        s.removeFiles = [this](QStringList paths, std::function<void()>) {
            calls << QStringLiteral("remove %1 files").arg(paths.size());
            // The files are really deleted, in the background, but the completion is the fixture's
            // own: it raises filesRemoved, which a test can wait for. The callback handed in by
            // the wiper is not run.
            LocalDataWiper::removeFilesInBackground(paths, [this] { filesRemoved = true; });
        };
        return s;
    }
    qint64 count(ModelContext& c, bool folders = false)
    {
        return folders ? c.fetchCount<NoteFolder>() : c.fetchCount<Note>();
    }

    // Held by pointer so that a test can close the store and open the same file again to see what
    // was truly written.
    std::unique_ptr<ModelContainer> container;
    QStringList calls;
    bool filesRemoved = false;
};

TEST_F(AccountWipe, EverythingOfTheStoreGoesAndUnreferencedFilesStay)
{
    seed();
    const LocalDataWiper::Result result = LocalDataWiper::clearLocalData(context(), wiperServices());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.notes, 3);
    EXPECT_EQ(result.folders, 1);
    // Three cancels, matching the three seeded notes with a recording each, come first, then the
    // files, then the remaining clean-up. The file count is 3, not 4, because the stray file has
    // no record.
    EXPECT_EQ(calls,
        QStringList({ "cancel transcription", "cancel transcription", "cancel transcription", "remove 3 files",
            "clear history", "reset sync", "clean temp" }));
    // Gives up after about a second (200 rounds of 5 ms); the event loop runs meanwhile, since the
    // removal finishes in the background.
    for (int i = 0; i < 200 && !filesRemoved; ++i)
        QTest::qWait(5);
    EXPECT_EQ(QDir(base() + QStringLiteral("/recordings")).entryList(QDir::Files), QStringList { "stray.m4a" });
    // Closes the store first; the counts below then come from the file and not from objects the
    // old context still holds.
    container.reset();
    ModelContainer reopened(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    EXPECT_EQ(count(reopened.mainContext()), 0);
    EXPECT_EQ(count(reopened.mainContext(), true), 0);
    // The result counts notes and folders; the records hanging from the notes are counted here,
    // since an orphan would not show in those numbers.
    EXPECT_EQ(reopened.mainContext().fetchCount<NoteRecording>(), 0);
    EXPECT_EQ(reopened.mainContext().fetchCount<LocalTranscription>(), 0);
    EXPECT_EQ(reopened.mainContext().fetchCount<NoteRevision>(), 0);

    // An empty store: nothing to do, still a success.
    ModelContainer empty(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    calls.clear();
    const LocalDataWiper::Result none = LocalDataWiper::clearLocalData(empty.mainContext(), wiperServices());
    EXPECT_TRUE(none.succeeded);
    EXPECT_EQ(none.notes, 0);
    EXPECT_EQ(none.folders, 0);
}

TEST_F(AccountWipe, AFailedSaveRemovesNoFileAndLeavesNothingPending)
{
    seed();
    LocalDataWiper::Services services = wiperServices();
    // Replaces the real save with one that throws, as a full disk might make it do. Deleted files
    // cannot be brought back, so they may go after a successful save and not before.
    services.save = [](ModelContext&) { throw std::runtime_error("disk full"); };
    const LocalDataWiper::Result result = LocalDataWiper::clearLocalData(context(), services);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(calls.filter(QStringLiteral("remove")), QStringList());
    EXPECT_FALSE(calls.contains(QStringLiteral("clear history")));
    EXPECT_FALSE(calls.contains(QStringLiteral("reset sync")));
    // Deletions left pending would be committed by the next save of this shared context, so the
    // failed wipe has to drop them.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(QDir(base() + QStringLiteral("/recordings")).entryList(QDir::Files).size(), 4);
    // A later save of the same context commits no deletion.
    context().save();
    container.reset();
    ModelContainer reopened(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    EXPECT_EQ(count(reopened.mainContext()), 3);
    EXPECT_EQ(count(reopened.mainContext(), true), 1);
}

class AccountFlows : public AccountWipe {
protected:
    // The analytics service is the last member, so the list its client writes to exists by the
    // time the factory lambda can run.
    AccountFlows()
        : analytics(true, [this](const AnalyticsClientConfiguration&) {
            return std::make_unique<AccountAnalyticsClient>(analyticsLines);
        })
    {
        analytics.setup(QStringLiteral("key"));
        server.on("POST", "/auth/logout", [this](const auto&) {
            calls << QStringLiteral("logout");
            return Response::json(200, "{}");
        });
        server.on("GET", "/users/me", [](const auto&) {
            return Response::json(200,
                R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","email":"ada@example.com","firstName":"Ada",)"
                R"("authProvider":"google","isActive":true,"createdAt":"2025-03-01T09:30:12Z","updatedAt":"2025-03-01T09:30:12Z"})");
        });
        // The tokens have to be in the keychain before the facade is built: the tests expect it to
        // be authenticated from the start, with no sign-in step.
        KeychainHelper::save(QStringLiteral("access"), KeychainHelper::accessTokenAccount);
        KeychainHelper::save(QStringLiteral("refresh"), KeychainHelper::refreshTokenAccount);
        client = std::make_unique<HTTPClient>(HTTPClient::Options { nullptr, &API::network(), true });
        APIService::Options options;
        options.client = client.get();
        options.coreAI = &coreAI;
        options.authClient = &authClient;
        facade = std::make_unique<APIService>(options);
    }
    // The facade was given a raw pointer to the client and so goes first. The access token is
    // static state of HTTPClient and is cleared last, or it could reach the next test.
    ~AccountFlows() override
    {
        facade.reset();
        client.reset();
        HTTPClient::setCurrentAccessToken(std::nullopt);
    }
    // Hands out raw pointers and lambdas that refer to this fixture, so a view built from them
    // must not outlive the test body.
    AccountViewModel::Services services()
    {
        AccountViewModel::Services s;
        s.api = facade.get();
        s.context = &context();
        s.clock = &clock;
        s.analytics = &analytics;
        s.stopPeriodicSync = [this] { calls << QStringLiteral("stop sync"); };
        s.stopTranscriptionEvents = [this] { calls << QStringLiteral("stop events"); };
        // Adds two lines at the moment the clearing is announced: the mark itself and a snapshot
        // of the analytics calls so far. Later analytics calls cannot slip into that snapshot.
        s.announceLocalDataCleared = [this] {
            calls << QStringLiteral("cleared");
            calls << QStringLiteral("analytics ") + analyticsLines.join(u';');
        };
        s.wiper = wiperServices();
        return s;
    }
    // Polls with the event loop running for about two seconds (400 rounds of 5 ms). The condition
    // is asked once more at the end, so one that comes true during the last wait still counts.
    static bool waitUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 400 && !done(); ++i)
            QTest::qWait(5);
        return done();
    }

    // The first member, and so in place before the constructor body writes the tokens.
    test::ScopedKeychain keychain;
    CoreAIService coreAI;
    AuthClient authClient;
    std::unique_ptr<HTTPClient> client;
    std::unique_ptr<APIService> facade;
    // Time stands still until a test calls advance(), which makes the pause before the wipe exact.
    test::FakeClock clock;
    QStringList analyticsLines;
    AnalyticsService analytics;
};

TEST_F(AccountFlows, SignOutRunsItsStepsInOrderAndWaitsBeforeTheWipe)
{
    seed();
    // With a note left unsynced the click would open a question instead of signing out;
    // UnsyncedNotesAskBeforeSigningOut covers that path.
    for (const std::shared_ptr<Note>& note : context().fetch<Note>())
        note->setSyncStatus(SyncStatus::synced);
    context().save();
    ASSERT_TRUE(facade->isAuthenticated());
    // The launch's profile request answers first.
    ASSERT_TRUE(waitUntil([&] { return facade->userProfile().has_value(); }));
    SettingsUI::AccountSettingsView view(services());
    EXPECT_EQ(view.faces()->currentWidget(), view.signedInFace());
    EXPECT_EQ(view.nameLabel()->text(), QStringLiteral("Ada"));

    view.signOutButton()->click();
    EXPECT_FALSE(view.alert());
    EXPECT_TRUE(view.model().isLoggingOut());
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("cleared")) && !facade->isAuthenticated(); }));
    // The face follows the session at once.
    EXPECT_EQ(view.faces()->currentWidget(), view.signedOutFace());
    EXPECT_FALSE(calls.contains(QStringLiteral("clear history")));
    // The wipe is due 100 after the announcement: 99 must not start it and one more must.
    clock.advance(99);
    EXPECT_FALSE(calls.contains(QStringLiteral("clear history")));
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoggingOut(); }));
    const QStringList expected { "logout", "stop sync", "stop events", "cleared" };
    // Keeps just the four session steps from the full list; the analytics snapshot and the wipe's
    // lines are checked on their own below.
    QStringList seen;
    for (const QString& call : calls)
        if (expected.contains(call))
            seen << call;
    EXPECT_EQ(seen, expected);
    // value(0) gives an empty string when nothing matches, so a missing line fails the comparison
    // instead of reading past the end.
    const QString analyticsAtClear = calls.filter(QStringLiteral("analytics ")).value(0);
    EXPECT_EQ(analyticsAtClear, QStringLiteral("analytics track Settings - Sign Out;reset"));
    // Skips two lines, the mark and the analytics snapshot after it; what follows must be the wipe
    // and nothing else.
    EXPECT_EQ(calls.mid(calls.indexOf(QStringLiteral("cleared")) + 2),
        QStringList({ "cancel transcription", "cancel transcription", "cancel transcription", "remove 3 files",
            "clear history", "reset sync", "clean temp" }));
    EXPECT_EQ(context().fetchCount<Note>(), 0);
}

TEST_F(AccountFlows, UnsyncedNotesAskBeforeSigningOut)
{
    seed();
    SettingsUI::AccountSettingsView view(services());
    view.signOutButton()->click();
    ASSERT_TRUE(view.alert());
    // Two live notes were never synced; the soft-deleted one does not count.
    EXPECT_TRUE(view.alert()->informativeText().startsWith(QStringLiteral("2 notes")))
        << qPrintable(view.alert()->informativeText());
    view.alert()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_FALSE(view.model().isLoggingOut());
    EXPECT_TRUE(facade->isAuthenticated());
    EXPECT_EQ(context().fetchCount<Note>(), 3);

    view.signOutButton()->click();
    view.alert()->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("cleared")); }));
    // The same pause as in a plain sign-out; without this step the wipe would stay due and the
    // wait below would time out.
    clock.advance(100);
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoggingOut(); }));
    EXPECT_EQ(context().fetchCount<Note>(), 0);
}

TEST_F(AccountFlows, AFailedDeletionKeepsTheAccountAndTheData)
{
    seed();
    // A server error, to show that local data stays as long as the account has not been deleted.
    server.on("DELETE", "/users/me", [](const auto&) { return Response::json(500, R"({"message":"boom"})"); });
    SettingsUI::AccountSettingsView view(services());
    view.deleteButton()->click();
    ASSERT_TRUE(view.alert());
    view.alert()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_FALSE(view.model().isDeletingAccount());
    // Cancel must stop before the network: no DELETE may have reached the server, whatever else
    // was requested at the start.
    for (const auto& request : server.requests())
        EXPECT_NE(request.method, std::string("DELETE"));

    view.deleteButton()->click();
    view.alert()->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    EXPECT_TRUE(view.model().isDeletingAccount());
    ASSERT_TRUE(waitUntil([&] { return !view.model().isDeletingAccount(); }));
    EXPECT_TRUE(facade->isAuthenticated());
    EXPECT_TRUE(view.deleteButton()->isEnabled());
    EXPECT_FALSE(calls.contains(QStringLiteral("cleared")));
    EXPECT_EQ(context().fetchCount<Note>(), 3);
}

TEST_F(AccountFlows, ADeletedAccountIsWipedAfterwards)
{
    seed();
    server.on("DELETE", "/users/me", [](const auto&) { return Response::json(204, ""); });
    SettingsUI::AccountSettingsView view(services());
    view.deleteButton()->click();
    view.alert()->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("cleared")); }));
    clock.advance(100);
    ASSERT_TRUE(waitUntil([&] { return !view.model().isDeletingAccount(); }));
    // Deleting the account ends the session too, and the same announcement, pause and wipe follow
    // as after a sign-out.
    EXPECT_FALSE(facade->isAuthenticated());
    EXPECT_EQ(context().fetchCount<Note>(), 0);
}

// Names the environment variable that tells this test binary it runs as the child. The desktop
// tests pass it, with the child test's name, to DesktopChild.
const char* settingsDesktopVariable = "CORVANE_SETTINGS_DESKTOP_CHILD";

// The child: the settings window of a signed-in user on the Account pane,
// then one command per line ("theme dark", "theme light"), each answered,
// until "quit" (or the end of its input).
class SettingsWindowDesktopChild : public AccountFlows { };

TEST_F(SettingsWindowDesktopChild, Run)
{
    // In a normal run of the whole binary the variable is empty and the test steps aside; it would
    // otherwise go on to wait for commands.
    if (qEnvironmentVariable(settingsDesktopVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    ASSERT_TRUE(waitUntil([&] { return facade->userProfile().has_value(); }));
    TeamsFeatureFlag teams(UserDefaults::standard());
    SettingsEnvironment environment;
    environment.api = facade.get();
    environment.context = &context();
    SettingsView view(environment, teams);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Blocks here until the exchange ends, so the view and the fixture stay alive while the window
    // is inspected from outside.
    test::serveCommands([&view](const QByteArray& line) {
        if (line.startsWith("theme "))
            Theme::shared().setPreference(line.mid(6) == "dark" ? AppTheme::dark : AppTheme::light);
        // "section Audio": the pane shown, as a click on its row would.
        bool shown = true;
        if (line.startsWith("section ")) {
            // An unknown title gives no section and a hidden one gives no row. Either way shown
            // becomes false, and the parent can fail with a clear message instead of walking the
            // wrong pane.
            const auto section = fromRaw<SettingsSection>(QString::fromUtf8(line.mid(8)));
            auto* row = section ? view.row(*section) : nullptr;
            shown = row != nullptr;
            if (row)
                row->click();
        }
        // Lets the change take effect before the answer is printed, because the parent starts its
        // walk as soon as it has read it.
        QCoreApplication::processEvents();
        // Both fields are in the answer to either command, so the parent can wait for the theme
        // field after a section command as well.
        test::printJsonLine({ { "theme", Theme::shared().isDark() ? "dark" : "light" }, { "shown", shown } });
    });
}

// Every stop of a walk is a named control that shows and draws a mark that
// stands out by 3:1.
void expectNamedAndMarked(const QList<test::TabStop>& stops)
{
    QStringList seen;
    for (const test::TabStop& stop : stops)
        seen << stop.describe();
    ASSERT_FALSE(stops.isEmpty());
    // The last stop must be a real node; earlier stops without one are passed over in the loop
    // below.
    EXPECT_FALSE(stops.last().node.isNull()) << seen.join(QStringLiteral(" | ")).toStdString();
    for (const test::TabStop& stop : stops) {
        if (stop.node.isNull())
            continue;
        SCOPED_TRACE(stop.describe().toStdString() + " " + stop.file.toStdString());
        EXPECT_TRUE(stop.showing);
        EXPECT_FALSE(stop.name.isEmpty());
    }
    // Compares the list of offenders with an empty string, so that a failure prints which stops
    // lack a mark.
    EXPECT_EQ(test::stopsWithoutMark(stops).join(QStringLiteral("\n")).toStdString(), "");
}

// Keyboard alone: every Tab of the settings window lands on a named control
// that shows, the Account pane's buttons among them, each with its ring
// ("tab-settings-NN.png" in the gallery folder); the arrows move the section
// list's selection and focus as a reader hears them, and the Appearance
// pane's controls show their rings in both themes.
TEST(SettingsWindowDesktop, EveryTabStopIsANamedControlWithARing)
{
    test::DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    test::DesktopChild window(session, settingsDesktopVariable, QStringLiteral("SettingsWindowDesktopChild.Run"));
    ASSERT_GT(window.pid, 0);
    const test::AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    // Sign Out appears once the child shows the signed-in pane, so the tree is ready to be walked
    // from then on.
    ASSERT_TRUE(test::waitUntil([&] {
        return !app.find([](const test::AtspiNode& n) { return n.name() == QStringLiteral("Sign Out"); }).isNull();
    }));

    // "Done" is no stop: Return and Escape close the window, as it says.
    const test::AtspiNode done = app.find([](const test::AtspiNode& n) { return n.name() == QStringLiteral("Done"); });
    ASSERT_FALSE(done.isNull());
    EXPECT_EQ(done.description(), "Return or Escape closes Settings");

    // Listening from the start: the window learns of a new listener late.
    test::AtspiEventLog events(
        { QStringLiteral("object:state-changed:focused"), QStringLiteral("object:state-changed:selected") });
    const QList<test::TabStop> stops = test::walkTabStops(session, app, QStringLiteral("tab-settings"), 60);
    // The section list (the arrows walk it), then the Account pane's buttons;
    // the list's ring goes round its current row.
    EXPECT_EQ(test::cycleFrom(stops, QStringLiteral("list 'Settings'")).toStdString(),
        "list 'Settings' | push button 'Sign Out' | push button 'Delete'");
    expectNamedAndMarked(stops);

    // The list: its rows are items, the shown section's selected and focused.
    test::AtspiNode list;
    // The cycle has three stops, so the list should come up within three presses of Tab; the
    // fourth is a spare.
    for (int i = 0; i < 4 && list.isNull(); ++i) {
        session.tap(XK_Tab);
        test::waitUntil(
            [&] {
                const test::AtspiNode focused = test::focusedNode(app);
                if (focused.roleName() == QStringLiteral("list"))
                    list = focused;
                return !list.isNull();
            },
            1000);
    }
    ASSERT_FALSE(list.isNull()) << "Tab never reached the section list";
    // Searches the tree again on each call, because a node read before the key press need not
    // reflect the state after it.
    const auto row = [&](const QString& title) {
        return list.find(
            [&](const test::AtspiNode& n) { return n.roleName() == QStringLiteral("list item") && n.name() == title; });
    };
    ASSERT_FALSE(row(QStringLiteral("Account")).isNull());
    EXPECT_TRUE(row(QStringLiteral("Account")).isSelected());
    EXPECT_TRUE(row(QStringLiteral("Account")).isFocused());
    // Down moves to the next section, and the reader is told.
    session.tap(XK_Down);
    // The change crosses from another process, so it is waited for. The old row is checked as
    // well: two selected rows would misinform a reader.
    EXPECT_TRUE(test::waitUntil([&] {
        const test::AtspiNode next = row(QStringLiteral("Appearance"));
        return next.isSelected() && next.isFocused() && !row(QStringLiteral("Account")).isSelected();
    }));
    QStringList heard;
    EXPECT_TRUE(test::waitUntil([&] {
        heard = events.lines();
        return heard.contains(QStringLiteral("object:state-changed:focused list item 'Appearance' 1"))
            && heard.contains(QStringLiteral("object:state-changed:selected list item 'Appearance' 1"));
    })) << heard.join(QStringLiteral(" | ")).toStdString();

    // The Appearance pane in both themes: the language, the theme tiles and
    // the accent colour show their rings as the switches do.
    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        window.json().send(QByteArray("theme ") + theme);
        // The answer comes after the switch is done; walking earlier could capture the old theme.
        EXPECT_EQ(window.json().next(QStringLiteral("theme")).value("theme").toString(), QLatin1String(theme));
        // The arrow key above left the Appearance section selected, so these walks meet its
        // controls.
        const QList<test::TabStop> appearance
            = test::walkTabStops(session, app, QStringLiteral("tab-settings-appearance-") + theme, 60);
        const std::string cycle = test::cycleFrom(appearance, QStringLiteral("list 'Settings'")).toStdString();
        for (const char* tile : { "push button 'System'", "push button 'Light'", "push button 'Dark'" })
            EXPECT_NE(cycle.find(tile), std::string::npos) << cycle;
        expectNamedAndMarked(appearance);
    }
    window.json().send("quit");
}

// Every pane of the settings window from the keyboard, in one theme: each
// stop a named control that shows, with a ring that stands out by 3:1
// ("tab-pane-<pane>-<theme>-NN.png" in the gallery folder).
void walkEveryPane(const char* theme)
{
    // A session and child of its own, so the theme and section of another test do not carry over.
    test::DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    test::DesktopChild window(session, settingsDesktopVariable, QStringLiteral("SettingsWindowDesktopChild.Run"));
    ASSERT_GT(window.pid, 0);
    const test::AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    window.json().send(QByteArray("theme ") + theme);
    EXPECT_EQ(window.json().next(QStringLiteral("theme")).value("theme").toString(), QLatin1String(theme));
    // The eleven titles offered while the Team row is hidden. They must match the sections' raw
    // values, because the child turns each one back into a section.
    const char* panes[] = { "Account", "Appearance", "Permissions", "Calendars", "Meetings", "Transcription",
        "Keyboard Shortcuts", "Audio", "Storage", "Integrations", "About" };
    for (const char* pane : panes) {
        SCOPED_TRACE(pane);
        window.json().send(QByteArray("section ") + pane);
        ASSERT_TRUE(window.json().next(QStringLiteral("theme")).value("shown").toBool()) << "no such pane";
        const QList<test::TabStop> stops = test::walkTabStops(
            session, app, QStringLiteral("tab-pane-%1-%2").arg(QLatin1String(pane), QLatin1String(theme)), 60);
        expectNamedAndMarked(stops);
        QStringList names;
        for (const test::TabStop& stop : stops)
            names << stop.describe();
        const std::string walked = names.join(QStringLiteral(" | ")).toStdString();
        // Controls that look alike are told apart by what they set.
        if (pane == std::string("Keyboard Shortcuts")) {
            // contains() on the list asks for an exact description, so a bare Change button would
            // not pass.
            for (const char* button : { "push button 'Change Dictation Shortcut'",
                     "push button 'Change Read Aloud Shortcut'", "push button 'Change Screen Recording Shortcut'" })
                EXPECT_TRUE(names.contains(QLatin1String(button))) << button << " in " << walked;
        }
        // The meeting services' "System Default" menus, read with the
        // service each one is for.
        if (pane == std::string("Meetings")) {
            QStringList defaults;
            for (const test::TabStop& stop : stops)
                if (stop.name.contains(QStringLiteral("System Default")))
                    defaults << stop.name;
            // Four menus and as many distinct names; a set drops duplicates, so two menus read
            // alike would make it smaller than the list.
            EXPECT_EQ(defaults.size(), 4) << walked;
            EXPECT_EQ(QSet<QString>(defaults.begin(), defaults.end()).size(), defaults.size()) << walked;
            for (const QString& name : defaults)
                EXPECT_TRUE(name.startsWith(QStringLiteral("App for "))) << name.toStdString();
        }
        // The ducking level is read as the pane shows it.
        if (pane == std::string("Audio")) {
            const auto slider = std::find_if(stops.begin(), stops.end(),
                [](const test::TabStop& s) { return s.name == QStringLiteral("Volume ducking level"); });
            // Has to stop here when the slider is missing, since the next lines read through the
            // iterator.
            ASSERT_NE(slider, stops.end()) << walked;
            EXPECT_EQ(slider->node.value(), std::optional<double>(15));
            EXPECT_EQ(slider->node.description(), QStringLiteral("15 percent"));
        }
    }
    window.json().send("quit");
}

// One test per theme, so a failure names the theme and does not keep the other from running.
TEST(SettingsWindowDesktop, EveryPaneHasARingOnEveryStopInTheLightTheme) { walkEveryPane("light"); }
TEST(SettingsWindowDesktop, EveryPaneHasARingOnEveryStopInTheDarkTheme) { walkEveryPane("dark"); }

} // namespace
} // namespace corvane
