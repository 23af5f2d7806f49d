// The sidebar's recording control as the application wires it: the pill
// follows the state holder's recording, its timer and its note, and its stop
// button stops the recording.
#include "app/entry/MainWindowWiring.h"
#include "app/models/RecordingModel.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/MainAppView.h"
#include "tests/app/session/RootStoreFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace corvane::test {
namespace {

class SidebarRecordingWiring : public RootStoreTest {
protected:
    SidebarRecordingWiring()
    {
        MainAppView::Dependencies deps;
        deps.context = &context;
        deps.workspaces = &workspaces;
        deps.teams = &teams;
        deps.clock = &clock;
        window = std::make_unique<MainAppView>(std::move(deps));
        SidebarServices services;
        MainWindowWiring::fillRecordingControl(services, *store);
        model = std::make_unique<MainAppSidebarModel>(*window, std::move(services));
        sidebar = std::make_unique<MainAppSidebar>(*model);
        sidebar->resize(260, 700);
        sidebar->show();
    }

    QWidget* child(const char* name) const { return sidebar->findChild<QWidget*>(QString::fromLatin1(name)); }
    QString text(const char* name) const { return sidebar->findChild<QLabel*>(QString::fromLatin1(name))->text(); }

    WorkspaceStore workspaces { nullptr, {} };
    UserDefaults teamsDefaults { home.path() + QStringLiteral("/teams.defaults") };
    TeamsFeatureFlag teams { teamsDefaults };
    std::unique_ptr<MainAppView> window;
    std::unique_ptr<MainAppSidebarModel> model;
    std::unique_ptr<MainAppSidebar> sidebar;
};

TEST_F(SidebarRecordingWiring, ThePillShowsTheRunningMeetingAndItsStopButtonStopsIt)
{
    auto note = makeNote(QStringLiteral("Weekly sync"));
    QWidget* record = child("sidebar.record");
    QWidget* pill = child("sidebar.recordingPill");
    ASSERT_TRUE(record && pill);
    EXPECT_TRUE(record->isVisible());
    EXPECT_FALSE(pill->isVisible());

    runTask(store->audioCoordinator().startRecording(note, std::nullopt, {}));
    ASSERT_TRUE(store->recording().isRecording());
    // Shown on the change itself, not a second later.
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible(); }, 500));
    EXPECT_FALSE(record->isVisible());
    EXPECT_EQ(text("sidebar.recordingTitle"), QStringLiteral("Weekly sync"));
    EXPECT_EQ(text("sidebar.recordingTime"), QStringLiteral("0:00"));

    // The timer counts on, and the pill follows it, on any page but the
    // recording's own note.
    clock.advance(65'000);
    EXPECT_TRUE(waitUntil([&] { return text("sidebar.recordingTime") == QStringLiteral("1:05"); }, 1500))
        << text("sidebar.recordingTime").toStdString();
    window->setSelectedNav(NavigationItem::transcriptions);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pill->isVisible());
    // With CORVANE_SIDEBAR_SHOTS naming a folder, the sidebar as it looks now.
    if (const QString shots = qEnvironmentVariable("CORVANE_SIDEBAR_SHOTS"); !shots.isEmpty())
        sidebar->grab().save(shots + QStringLiteral("/sidebar-recording.png"));

    auto* stop = sidebar->findChild<QAbstractButton*>(QStringLiteral("sidebar.stopRecording"));
    ASSERT_TRUE(stop && stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !store->recording().isRecording(); }));
    EXPECT_EQ(capture->stops, 1);
    EXPECT_TRUE(waitUntil([&] { return !pill->isVisible() && record->isVisible(); }, 1500));
}

// Minimised, the sidebar's once-a-second tick stops; back on screen it shows
// at once what changed meanwhile and ticks again.
TEST_F(SidebarRecordingWiring, MinimisedItRunsNoTimerAndShowsWhatChangedOnItsReturn)
{
    auto note = makeNote(QStringLiteral("Weekly sync"));
    QWidget* pill = child("sidebar.recordingPill");
    runTask(store->audioCoordinator().startRecording(note, std::nullopt, {}));
    ASSERT_TRUE(waitUntil([&] { return pill->isVisible(); }));
    const auto running = [&] {
        const QList<QTimer*> timers = sidebar->findChildren<QTimer*>();
        return std::count_if(timers.begin(), timers.end(), [](const QTimer* timer) { return timer->isActive(); });
    };
    EXPECT_GT(running(), 0);

    sidebar->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return sidebar->isMinimized(); }));
    EXPECT_EQ(running(), 0);
    clock.advance(65'000);

    sidebar->showNormal();
    ASSERT_TRUE(waitUntil([&] { return !sidebar->isMinimized() && pill->isVisible(); }));
    EXPECT_EQ(text("sidebar.recordingTime"), QStringLiteral("1:05"));
    EXPECT_GT(running(), 0);
    store->audioCoordinator().stopRecording();
    EXPECT_TRUE(waitUntil([&] { return !store->recording().isRecording(); }));
}

// The download status shows while a model downloads, with its heading, bar
// and progress text, and goes when the download ends; the sidebar reads it
// again when told of a change.
TEST_F(SidebarRecordingWiring, TheModelDownloadShowsItsProgressWhileItRuns)
{
    SidebarServices::Download download;
    std::function<void()> changed;
    SidebarServices services;
    services.download = [&] { return download; };
    services.observe = [&](QObject*, std::function<void()> notify) { changed = std::move(notify); };
    MainAppSidebarModel downloadModel(*window, std::move(services));
    MainAppSidebar view(downloadModel);
    view.resize(260, 700);
    view.show();
    QWidget* status = view.findChild<QWidget*>(QStringLiteral("sidebar.downloadStatus"));
    ASSERT_TRUE(status && changed);
    EXPECT_FALSE(status->isVisible());

    download = { true, 0.42, QStringLiteral("42% · 3 min left") };
    changed();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("sidebar.downloadText"))->text(), download.progressText);
    EXPECT_EQ(view.findChild<QProgressBar*>(QStringLiteral("sidebar.downloadProgress"))->value(), 42);
    EXPECT_EQ(status->accessibleName(), QStringLiteral("Downloading AI model"));

    download = {};
    changed();
    EXPECT_FALSE(status->isVisible());
}

} // namespace
} // namespace corvane::test
