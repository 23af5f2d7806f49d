// The dashboard sections for review, each in both schemes, written to
// CORVANE_GALLERY_DIR when it is set.
#include "app/ui/dashboard/DictationDiscoveryBanner.h"
#include "app/ui/dashboard/HotkeyPermissionBanner.h"
#include "app/ui/dashboard/LiveMeetingBanner.h"
#include "app/ui/dashboard/RecentNotesSection.h"
#include "platform/persistence/LiveQuery.h"
#include "tests/app/ui/shell/ShellStatusFixture.h"

#include <QTimer>
#include <QVBoxLayout>

namespace corvane::test {
namespace {

// Writes pictures for people to look at; apart from whether each file could be saved, nothing is
// checked. The test prepares the data for one section at a time and hands shoot() a function that
// builds it.
class DashboardSectionsGalleryTest : public ShellStatusFixture {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, so a run without the variable writes
        // nothing. TearDown still runs then, with watcher left null, which it does not touch.
        folder = qEnvironmentVariable("CORVANE_GALLERY_DIR");
        if (folder.isEmpty())
            GTEST_SKIP() << "set CORVANE_GALLERY_DIR to write the gallery";
        QDir().mkpath(folder);
        watcher = std::make_unique<StoreChangeWatcher>(context(), 50);
    }
    void TearDown() override { Theme::shared().setPreference(AppTheme::light); }

    // `make` builds the section anew in the scheme, on a page-coloured backdrop.
    void shoot(const QString& name, const std::function<QWidget*(QWidget*)>& make, int width)
    {
        // `make` is called once per scheme, so whatever it does besides building the section
        // happens twice. The section is a child of the page and is deleted with it at the end of
        // each round.
        for (const AppTheme theme : { AppTheme::light, AppTheme::dark }) {
            Theme::shared().setPreference(theme);
            QWidget page;
            page.setAutoFillBackground(true);
            QPalette palette = page.palette();
            palette.setColor(QPalette::Window, theme == AppTheme::dark ? QColor(30, 31, 34) : QColor(246, 246, 248));
            page.setPalette(palette);
            auto* column = new QVBoxLayout(&page);
            column->setContentsMargins(24, 24, 24, 24);
            column->addWidget(make(&page));
            column->addStretch();
            page.resize(width, 200);
            page.show();
            // The height is taken from the layout once the section is in it and shown; the 200
            // above is only a start.
            page.resize(width, page.sizeHint().height());
            // Lets the event loop run. The dictation card relies on it: a zero timer moves the
            // card to its stage before the picture is taken.
            QTest::qWait(30);
            // For example, dashboard-recent-notes-dark.png.
            const QString file = folder
                + QStringLiteral("/dashboard-%1-%2.png")
                      .arg(name, theme == AppTheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(page.grab().save(file)) << file.toStdString();
        }
    }

    // The watcher and sync pointers belong to the fixture, which outlives the pages made in
    // shoot(). The callbacks are set but do nothing, as nothing is clicked.
    RecentNotesSectionModel::Dependencies recentDeps()
    {
        RecentNotesSectionModel::Dependencies deps;
        deps.watcher = watcher.get();
        deps.sync = sync.get();
        deps.screenshotMode = true;
        deps.onSelectNote = [](const std::shared_ptr<Note>&) {};
        deps.onShowAll = [] {};
        return deps;
    }

    QString folder;
    std::unique_ptr<StoreChangeWatcher> watcher;
};

TEST_F(DashboardSectionsGalleryTest, Sections)
{
    // The order of the shots matters, because they share one store and one sync object: this one
    // comes before the test has added notes.
    shoot(
        QStringLiteral("getting-started"),
        [&](QWidget* parent) { return new RecentNotesSection(recentDeps(), parent); }, 760);
    // No watermark together with a running sync is what counts as a restore.
    setWatermark(std::nullopt);
    sync->setStatus(SyncClientStatus::syncing());
    shoot(
        QStringLiteral("restoring"), [&](QWidget* parent) { return new RecentNotesSection(recentDeps(), parent); },
        760);
    // Back to idle, so that the shots that follow do not show a restore.
    sync->setStatus(SyncClientStatus::idle());

    const char* titles[] = { "Quarterly planning with the product group", "1:1 with Priya", "Design review: onboarding",
        "Customer call — Northwind", "Standup", "Hiring sync", "Old retro" };
    int minutes = 10;
    // The last argument grows by 90 with each note, from 100 for the first to 640 for the seventh.
    // fromUtf8 is needed for the dash in one of the titles.
    for (const char* title : titles)
        addNote(QString::fromUtf8(title), std::nullopt, std::nullopt, minutes += 90);
    shoot(
        QStringLiteral("recent-notes"), [&](QWidget* parent) { return new RecentNotesSection(recentDeps(), parent); },
        760);

    shoot(
        QStringLiteral("hotkey-banner"),
        [&](QWidget* parent) {
            HotkeyPermissionBannerModel::Dependencies deps;
            deps.defaults = &defaults();
            deps.needsInputMonitoring = true;
            return new HotkeyPermissionBanner(std::move(deps), parent);
        },
        760);

    // The dictation card: the invitation, the practice field, listening.
    auto transcribed = addNote(QStringLiteral("Customer call"));
    transcribed->setTranscriptionText(QStringLiteral("Thanks everyone for joining."));
    context().save();
    // Stage 0 leaves the card as it opens, 1 starts the practice and 2 also holds the hotkey down.
    for (int stage = 0; stage < 3; ++stage) {
        const char* names[] = { "dictation-invitation", "dictation-practice", "dictation-listening" };
        shoot(
            QString::fromLatin1(names[stage]),
            [&, stage](QWidget* parent) {
                // Cleared for each of the six builds, three stages in two schemes, so that no
                // count carries over from one picture to the next.
                defaults().remove(DictationDiscoveryBannerModel::impressionCountKey);
                DictationDiscoveryBannerModel::Dependencies deps;
                deps.watcher = watcher.get();
                deps.defaults = &defaults();
                deps.clock = &clock;
                deps.hotkeyText = QStringLiteral("Ctrl+Alt+Space");
                auto* banner = new DictationDiscoveryBanner(std::move(deps), {}, parent);
                // Runs once control is back in the event loop, after the card has been put on its
                // page. With the banner as context the call is dropped if the banner is gone
                // first. Both values are copied, as the enclosing function has returned by then.
                QTimer::singleShot(0, banner, [banner, stage] {
                    if (!banner->model() || stage == 0)
                        return;
                    banner->model()->startPractice();
                    // Comes after startPractice, so that the listening picture is the practice
                    // stage with the key held.
                    banner->model()->setHotkeyHeld(stage == 2);
                });
                return banner;
            },
            stage == 0 ? 980 : 560);
    }

    MeetingItem meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Weekly product sync");
    meeting.duration = 1325;
    meeting.isLive = true;
    meeting.participantCount = 5;
    // Both schemes show the same meeting, which outlives the pages as a local of the test. The
    // callback is empty because only the look matters here.
    shoot(
        QStringLiteral("live-banner"),
        [&](QWidget* parent) {
            return new LiveMeetingBanner(
                meeting, [] {}, clock, parent);
        },
        760);
}

} // namespace
} // namespace corvane::test
