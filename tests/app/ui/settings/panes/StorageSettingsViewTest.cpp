// The Storage pane over real folders in a private home: the location choice
// and its move with the status line, sizes, cleaning and Show in Files.

#include "app/ui/settings/storage/StorageSettingsView.h"
#include "app/recording/RecordingSessionMarker.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "tests/app/recording/StorageFixture.h"
#include "tests/support/FakeClock.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <functional>

namespace corvane {
namespace {

using namespace SettingsUI;
using State = StorageMigrationService::MigrationState;

// Each test gets the fixture's private folders plus a clock that moves only when the test advances
// it. File moves, counting and cleaning run in real time through the event loop, while the life of
// a status line is measured on the fake clock.
class StoragePane : public test::StorageFixture {
protected:
    // The returned services point into this fixture, so it has to outlive each view or model built
    // from them. openFolder launches nothing: it records the URL and reports success.
    StorageViewModel::Services services()
    {
        StorageViewModel::Services s;
        s.context = &context;
        s.clock = &clock;
        s.openFolder = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        return s;
    }
    // Polls up to 300 times with 5 ms of event loop between tries, so it gives up after about 1.5
    // s. The last call of `done` counts a condition that came true during the final wait. `done`
    // runs many times, so it must have no side effects.
    static bool waitUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 300 && !done(); ++i)
            QTest::qWait(5);
        return done();
    }
    // `button` is the object name of the push button, not its label. The ASSERT ends only this
    // helper, not the calling test.
    static void clickAlert(StorageSettingsView& view, const char* button)
    {
        ASSERT_TRUE(view.alert());
        view.alert()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }
    // Files are named from r0.m4a upward and hold 1000 bytes each, so two of them show as 2.0 kB.
    void writeRecordings(const QString& folder, int count)
    {
        for (int i = 0; i < count; ++i)
            writeFile(folder + QStringLiteral("/r%1.m4a").arg(i), QByteArray(1000, 'a'));
    }

    test::FakeClock clock;
    // The folders the code asked to open, in order.
    QList<QUrl> opened;
};

TEST_F(StoragePane, ALocationChangeAsksThenMovesWithTheRadiosHeld)
{
    StorageSettingsView view(services());
    view.show();
    // No cloud drive: no cloud choice.
    EXPECT_FALSE(view.iCloudRow()->isVisibleTo(&view));
    EXPECT_TRUE(view.localRadio()->isSelected());

    // The drive and the files appear after the view was shown, so appeared() is called by hand to
    // make the pane read them.
    signInToCloud();
    writeRecordings(localRecordings(), 2);
    view.model().appeared();
    ASSERT_TRUE(waitUntil([&] { return !view.model().manager().isCalculating(); }));
    EXPECT_TRUE(view.iCloudRadio()->isEnabled());
    EXPECT_TRUE(view.iCloudRow()->isVisibleTo(&view));
    EXPECT_EQ(view.recordingsSubtitle()->text(), QStringLiteral("2 files"));

    // Clicking the choice that is already selected must not ask for a move.
    view.localRadio()->click();
    EXPECT_FALSE(view.alert());
    view.iCloudRadio()->click();
    ASSERT_TRUE(view.alert());
    EXPECT_TRUE(view.alert()->informativeText().startsWith(QStringLiteral("2 recordings (2.0 kB)")))
        << qPrintable(view.alert()->informativeText());
    clickAlert(view, "confirm");
    // Checked before the event loop runs again: confirming itself disables both radios, so no
    // second move can be started meanwhile.
    EXPECT_FALSE(view.localRadio()->isEnabled());
    EXPECT_FALSE(view.iCloudRadio()->isEnabled());
    // The location is the old one until the move ends.
    EXPECT_TRUE(view.localRadio()->isSelected());

    ASSERT_TRUE(waitUntil([&] { return view.model().migration().state().kind == State::Kind::completed; }));
    EXPECT_TRUE(view.iCloudRadio()->isSelected());
    EXPECT_TRUE(view.statusLine()->isVisibleTo(&view));
    EXPECT_EQ(view.statusText()->text(), QStringLiteral("Moved 2 files"));
    // A finished move leaves the sizes as they were until the next showing.
    EXPECT_EQ(view.recordingsSubtitle()->text(), QStringLiteral("2 files"));
    // The clock has stood still since the move ended, so these two steps test the exact limit:
    // visible one millisecond before completedLineMs, gone on it.
    clock.advance(StorageViewModel::completedLineMs - 1);
    EXPECT_TRUE(view.statusLine()->isVisibleTo(&view));
    clock.advance(1);
    EXPECT_FALSE(view.statusLine()->isVisibleTo(&view));
    EXPECT_EQ(namesIn(cloudRecordings()).size(), 2);
}

// A cloud choice stored where no cloud drive is: still read, the recordings
// stay in Documents, and the pane shows them there without offering a move.
TEST_F(StoragePane, AStoredCloudChoiceWithoutACloudDriveShowsTheLocalFolder)
{
    select(QStringLiteral("iCloud"));
    StorageSettingsView view(services());
    view.show();
    EXPECT_FALSE(view.iCloudRow()->isVisibleTo(&view));
    EXPECT_TRUE(view.localRadio()->isSelected());
    view.localRadio()->click();
    EXPECT_FALSE(view.alert());
    // Neither showing the pane nor the click may overwrite the stored choice, although the folder
    // in use is the local one.
    EXPECT_EQ(
        UserDefaults::standard().string(StorageManager::storageLocationKey), std::optional(QStringLiteral("iCloud")));
    EXPECT_EQ(StorageManager::recordingsDirectory(), std::optional(localRecordings()));
}

TEST_F(StoragePane, StatusLineAfterEachKindOfMove)
{
    // A null `text` means the expected line is the trim message for two recordings. `shownMs` is
    // how long the line stays, which differs between a finished and a refused move.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* text;
        const char* symbol;
        qint64 shownMs;
    };
    const Case cases[] = {
        { "empty source", [] {}, "Moved 0 files", "checkmark.circle", StorageViewModel::completedLineMs },
        { "one of five fails",
            [this] {
                // Writes r0 to r4. With r3 already taken at the destination, four files move and
                // one fails.
                writeRecordings(localRecordings(), 5);
                // A file of that name already waits in the cloud drive.
                writeFile(cloudRecordings() + QStringLiteral("/r3.m4a"), "old");
            },
            "Moved 4 files, 1 failed", "exclamationmark.triangle", StorageViewModel::completedLineMs },
        // Last: the trimmed recordings stay in the store.
        { "two trimmed recordings",
            [this] {
                // The trim flag is set on stored recordings and saved, while the one file on disk
                // keeps the source from being empty. The move must be refused as a whole.
                for (int i = 0; i < 2; ++i)
                    addRecording(makeNote(), 0)->setIsLocallyTrimmed(true);
                context.save();
                writeRecordings(localRecordings(), 1);
            },
            nullptr, "xmark.circle", StorageViewModel::errorLineMs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signInToCloud();
        c.arrange();
        StorageSettingsView view(services());
        view.show();
        view.iCloudRadio()->click();
        clickAlert(view, "confirm");
        // Waits for either ending, since a refused move reports error and never reaches completed.
        ASSERT_TRUE(waitUntil([&] {
            const State::Kind kind = view.model().migration().state().kind;
            return kind == State::Kind::completed || kind == State::Kind::error;
        }));
        const QString expected
            = c.text ? QString::fromLatin1(c.text) : StorageMigrationService::blockedByTrimMessage(2);
        EXPECT_EQ(view.statusText()->text(), expected);
        EXPECT_EQ(view.model().statusLine().symbol, QString::fromLatin1(c.symbol));
        clock.advance(c.shownMs - 1);
        EXPECT_TRUE(view.statusLine()->isVisibleTo(&view));
        clock.advance(1);
        EXPECT_FALSE(view.statusLine()->isVisibleTo(&view));
        // Back to where the next case starts.
        select(std::nullopt);
        // Files left behind would change the next counts: r0 still in the cloud folder would clash
        // with the r0 written by the next case.
        for (const QString& folder : { localRecordings(), cloudRecordings() })
            QDir(folder).removeRecursively();
    }
}

TEST_F(StoragePane, CancelRemovesTheProgressAtOnce)
{
    signInToCloud();
    writeRecordings(localRecordings(), 10);
    StorageSettingsView view(services());
    view.show();
    // Cancel is pressed the moment the second recording has been moved.
    bool lineShownAtCancel = false;
    QString progressAtCancel;
    // The handler runs inside the state change, so the line and its text are read before the click
    // removes them. Waiting for the event loop instead could let more files move first.
    QObject::connect(&view.model().migration(), &StorageMigrationService::stateChanged, &view, [&](const State& state) {
        if (state.kind != State::Kind::migrating || state.first != 2)
            return;
        lineShownAtCancel = view.statusLine()->isVisibleTo(&view);
        progressAtCancel = view.statusText()->text();
        view.findChild<WorkspaceControlButton*>(QStringLiteral("settings.storage.cancelMove"))->click();
        EXPECT_FALSE(view.statusLine()->isVisibleTo(&view));
    });
    view.iCloudRadio()->click();
    clickAlert(view, "confirm");
    // A cancelled move also ends as completed, with `first` holding the number of files moved.
    ASSERT_TRUE(waitUntil([&] { return view.model().migration().state().kind == State::Kind::completed; }));
    EXPECT_TRUE(lineShownAtCancel);
    EXPECT_EQ(progressAtCancel, QStringLiteral("2/10"));
    const int moved = view.model().migration().state().first;
    // The exact count is left open, because a file may still finish after the click, but not all
    // ten may move.
    EXPECT_GE(moved, 2);
    EXPECT_LT(moved, 10);
    EXPECT_EQ(view.statusText()->text(), QStringLiteral("Moved %1 files").arg(moved));
    // Files moved before the cancel stay in the new folder; nothing is moved back.
    EXPECT_EQ(namesIn(cloudRecordings()).size(), moved);
}

TEST_F(StoragePane, CleaningSparesRunningSessionsAndCountsAgain)
{
    const QString temp = StorageManager::tempRecordingsDirectory();
    writeFile(temp + QStringLiteral("/old-1.caf"), QByteArray(500, 'x'));
    writeFile(temp + QStringLiteral("/old-2.caf"), QByteArray(500, 'x'));
    writeFile(temp + QStringLiteral("/live-S1-mic.caf"), QByteArray(500, 'x'));
    // The marker makes S1 a running session, so the file carrying that id is neither counted nor
    // cleaned: two of the three files remain, 2 x 500 bytes = 1.0 kB.
    RecordingSessionMarker::save(
        { QStringLiteral("S1"), std::nullopt, QDateTime::currentDateTimeUtc(), QStringLiteral("coreAudioTap") });

    StorageSettingsView view(services());
    EXPECT_EQ(view.total()->currentIndex(), 0);
    view.show();
    // Counting may already be over when show() returns, so the expected page follows the manager's
    // state: 1 while calculating, otherwise 0.
    EXPECT_EQ(view.total()->currentIndex(), view.model().manager().isCalculating() ? 1 : 0);
    ASSERT_TRUE(waitUntil([&] { return !view.model().manager().isCalculating(); }));
    EXPECT_EQ(view.model().manager().info().tempFilesCount, 2);
    EXPECT_EQ(view.tempSize()->text(), QStringLiteral("1.0 kB"));
    EXPECT_TRUE(view.cleanTempButton()->isEnabled());
    EXPECT_FALSE(view.cleanRecoveryButton()->isEnabled());

    view.cleanTempButton()->click();
    ASSERT_TRUE(view.alert());
    EXPECT_TRUE(view.alert()->informativeText().startsWith(QStringLiteral("2 temporary recording files (1.0 kB)")));
    clickAlert(view, "cancel");
    // Cancelling deletes nothing; the three are the two old files and the live one.
    EXPECT_EQ(namesIn(temp).size(), 3);

    view.cleanTempButton()->click();
    clickAlert(view, "confirm");
    EXPECT_FALSE(view.cleanTempButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !view.model().manager().isCleaning(); }));
    EXPECT_EQ(namesIn(temp), QStringList { QStringLiteral("live-S1-mic.caf") });
    // The count must be fresh as soon as cleaning ends, without showing the pane again.
    EXPECT_EQ(view.model().manager().info().tempFilesCount, 0);
    EXPECT_FALSE(view.cleanTempButton()->isEnabled());
}

TEST_F(StoragePane, ShowInFilesOpensWhatExists)
{
    StorageViewModel model(services());
    // With the folder gone, showTempFolder has to create it before opening it.
    QDir(StorageManager::tempRecordingsDirectory()).removeRecursively();
    EXPECT_TRUE(model.showTempFolder());
    EXPECT_TRUE(QFileInfo(StorageManager::tempRecordingsDirectory()).isDir());
    // A missing recordings folder is not created: the call returns false and opens nothing, so
    // `opened` still holds one entry.
    EXPECT_FALSE(model.showRecordingsFolder());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(StorageManager::tempRecordingsDirectory()));
    QDir().mkpath(localRecordings());
    EXPECT_TRUE(model.showRecordingsFolder());
    EXPECT_EQ(opened.size(), 2);
}

} // namespace
} // namespace corvane
