/*
 * Checks the model behind a recording chip, and the widget that draws it, against a real store and
 * fake services. A test puts a recording and its file into some state, builds a chip, then reads
 * the chip's state or runs an action and looks at what the fakes noted down. Most service
 * callbacks read the fixture's fields when called, so a test can change file availability or the
 * save target while a chip is alive. Waiting is done by advancing the fixture's clock, never by
 * sleeping, which makes the time limits exact.
 */
#include "app/ui/note/RecordingChip.h"
#include "app/ui/note/RecordingChipView.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "tests/app/audio/FakeMediaPlayer.h"
#include "tests/core/model/ModelFixture.h"
#include "tests/support/RunTask.h"

#include <QAccessible>
#include <QTest>

namespace corvane::test {
namespace {

using State = RecordingChipState;
using Action = RecordingChipMenuItem::Action;

// A real store with one note, files under the private Documents folder, and
// fakes of the transcription service, the cloud drive, the alert, the remote
// log, the save panel and the media player.
class RecordingChipTest : public ModelFixture {
protected:
    RecordingChipTest() { note = makeNote(); }

    // Gives the recording a small file named after its id, so several recordings in one test never
    // share a file. The stored path is relative to the Documents folder, and the record is saved
    // before it is returned. Without text the recording gets no transcription, which the start
    // button check relies on.
    std::shared_ptr<NoteRecording> recordingWithFile(
        const std::optional<QString>& text = std::nullopt, TranscriptionStatus status = TranscriptionStatus::completed)
    {
        auto recording = addRecording(note, 0, text, status);
        const QString relative = QStringLiteral("recordings/%1.m4a").arg(uuidString(recording->id()));
        writeFile(documents() + QLatin1Char('/') + relative, "audio");
        recording->setLocalFilePath(relative);
        context.save();
        return recording;
    }
    // Only for recordings that resolve to a file URL: the optional is dereferenced without a
    // check. The absolute path it returns is the key the availability map expects.
    QString pathOf(const NoteRecording& recording) const { return recording.resolvedFileURL()->toLocalFile(); }

    RecordingChipServices services()
    {
        // The callbacks capture the fixture, so a chip must not outlive it. Chips held in a test's
        // local variables are gone before the fixture is destroyed.
        RecordingChipServices s;
        s.transcribe
            = [this](const std::shared_ptr<NoteRecording>& r, ModelContext&) { transcribed << uuidString(r->id()); };
        // An entry in the map wins over the disk. A file that exists can thus be reported as
        // notDownloaded, which is how the tests play a cloud file without a cloud drive; a path
        // with no entry is judged by whether it exists.
        s.fileAvailability = [this](const QString& path) {
            if (const auto it = availability.find(path); it != availability.end())
                return it->second;
            return QFileInfo::exists(path) ? RecordingFileAvailability::available : RecordingFileAvailability::missing;
        };
        s.startDownloading = [this](const QString& path) {
            // Throws before the path is noted, so a refused download never shows up in the list.
            if (refuseDownload)
                throw StorageError(QStringLiteral("no cloud drive"));
            downloads << path;
        };
        // Fixed to false; the test for missing audio expects the storage mode "local" in its log
        // record.
        s.isICloudStorageSelected = [] { return false; };
        s.showError = [this](const APIError& error) { alerts << error.message(); };
        s.remoteLog.log = [this](const QString& message, RemoteLogger::Level, RemoteLogger::Category,
                              const RemoteLogger::Metadata& metadata) {
            records.append({ message, metadata });
        };
        // Returns whatever the test put in saveTarget. An empty optional stands for a user who
        // cancelled the panel.
        s.askSaveLocation = [this](const QString&, const QString& suggested) {
            suggestedNames << suggested;
            return saveTarget;
        };
        s.playerFactory = players.factory();
        s.clock = &clock;
        // Copied here, unlike the fields the callbacks read later, so a test has to set the flag
        // before it builds the chip.
        s.screenshotMode = screenshot;
        return s;
    }

    std::unique_ptr<RecordingChipView> chip(const std::shared_ptr<NoteRecording>& recording, bool withDelete = true)
    {
        // With withDelete false the chip gets an empty function rather than one that does nothing,
        // and its menu then leaves out the remove item.
        return std::make_unique<RecordingChipView>(recording, context, nullptr, nullptr,
            withDelete ? std::function<void()>([this] { deleted = true; }) : std::function<void()>(), services());
    }

    std::optional<RemoteLogger::Metadata> record(const QString& message) const
    {
        // Returns the metadata of the earliest record with this exact message. Callers assert that
        // there is one before they read a value from it.
        for (const auto& [m, metadata] : records)
            if (m == message)
                return metadata;
        return std::nullopt;
    }

    FakeMediaPlayers players; // outlives the chips that own its players
    std::shared_ptr<Note> note;
    std::map<QString, RecordingFileAvailability> availability;
    QStringList transcribed;
    QStringList downloads;
    QStringList alerts;
    QStringList suggestedNames;
    QList<std::pair<QString, RemoteLogger::Metadata>> records;
    std::optional<QString> saveTarget;
    bool refuseDownload = false;
    bool screenshot = false;
    bool deleted = false;
};

TEST_F(RecordingChipTest, PlayAreaAndAudioProblemFollowWhereTheFileIs)
{
    auto noPath = addRecording(note, 0);
    // These two recordings point at files that were never written. They differ only in text: with
    // a transcript at hand, the lost audio is no longer reported as a problem.
    auto gone = addRecording(note, 0);
    gone->setLocalFilePath(QStringLiteral("recordings/gone.m4a"));
    auto goneButTranscribed = addRecording(note, 0, QStringLiteral("hello"));
    goneButTranscribed->setLocalFilePath(QStringLiteral("recordings/gone2.m4a"));
    auto synced = addRecording(note, 0);
    // A server id is the only difference from noPath. It turns the problem from saving to none,
    // while the play area stays unavailableLocally for both.
    synced->setServerId(QUuid::createUuid());
    auto present = recordingWithFile();
    auto cloudOnly = recordingWithFile();
    // The file does exist on disk here; only the map entry makes the chip see it as still in the
    // cloud.
    availability[pathOf(*cloudOnly)] = RecordingFileAvailability::notDownloaded;
    auto arriving = recordingWithFile();
    availability[pathOf(*arriving)] = RecordingFileAvailability::downloading;

    struct Case {
        const char* name;
        std::shared_ptr<NoteRecording> recording;
        State::Play play;
        QString tooltip;
        State::AudioProblem problem;
    };
    const Case cases[] = {
        { "no path", noPath, State::Play::unavailableLocally, "Audio not available locally",
            State::AudioProblem::saving },
        { "file gone", gone, State::Play::unavailable, "Audio not available", State::AudioProblem::fileNotFound },
        { "gone with text", goneButTranscribed, State::Play::unavailable, "Audio not available",
            State::AudioProblem::none },
        { "synced without file", synced, State::Play::unavailableLocally, "Audio not available locally",
            State::AudioProblem::none },
        { "present", present, State::Play::play, "", State::AudioProblem::none },
        { "cloud only", cloudOnly, State::Play::download, "Download from iCloud to play", State::AudioProblem::none },
        { "downloading", arriving, State::Play::spinner, "", State::AudioProblem::none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = chip(c.recording);
        EXPECT_EQ(view->state().play, c.play);
        EXPECT_EQ(view->state().playTooltip, c.tooltip);
        EXPECT_EQ(view->state().audioProblem, c.problem);
    }

    // Set before the chips are built, because services() copies the flag. The two recordings
    // chosen are those that reported a problem in the table above, so both the hidden play area
    // and the silenced problem are put to the test.
    screenshot = true;
    for (const auto& recording : { noPath, gone }) {
        auto view = chip(recording);
        EXPECT_EQ(view->state().play, State::Play::hidden);
        EXPECT_EQ(view->state().audioProblem, State::AudioProblem::none);
    }
}

TEST_F(RecordingChipTest, TranscriptionIndicatorByStatus)
{
    struct Case {
        TranscriptionStatus status;
        std::optional<QString> error;
        State::Transcription shown;
        QString symbol;
        QString tooltip;
    };
    const Case cases[] = {
        { TranscriptionStatus::pending, {}, State::Transcription::pending, "clock", "" },
        { TranscriptionStatus::transcribing, {}, State::Transcription::inProgress, "", "Transcribing" },
        { TranscriptionStatus::postProcessing, {}, State::Transcription::inProgress, "", "Processing" },
        { TranscriptionStatus::completed, {}, State::Transcription::completed, "checkmark", "" },
        { TranscriptionStatus::enhanced, {}, State::Transcription::enhanced, "sparkles", "" },
        { TranscriptionStatus::failed, {}, State::Transcription::failed, "exclamationmark.triangle.fill", "Failed. " },
        { TranscriptionStatus::failed, QStringLiteral("Connection timeout"), State::Transcription::failed, "wifi.slash",
            "Network error. Check your internet connection. The job will auto-retry when online." },
        { TranscriptionStatus::failed, QStringLiteral("No speech detected in recording"), State::Transcription::failed,
            "mic.slash", "" },
        { TranscriptionStatus::failed, QStringLiteral("Cancelled by user"), State::Transcription::failed,
            "xmark.circle", "" },
        { TranscriptionStatus::failed, QStringLiteral("HTTP 503"), State::Transcription::failed, "server.rack", "" },
        { TranscriptionStatus::failed, QStringLiteral("Unsupported codec"), State::Transcription::failed,
            "waveform.badge.exclamationmark", "" },
        { TranscriptionStatus::failed, QStringLiteral("Quota"), State::Transcription::failed,
            "exclamationmark.triangle", "" },
    };
    auto recording = recordingWithFile(QStringLiteral("hi"));
    // One chip serves all cases. The record changes underneath it, so the test also proves that
    // the chip follows its recording without being rebuilt.
    auto view = chip(recording);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.value_or(QString::number(int(c.status))).toStdString());
        // Status and error are set one after the other, so for a moment the new status stands
        // beside the previous case's error. The state is read only after both are in place.
        recording->transcription()->setStatus(c.status);
        recording->transcription()->setErrorMessage(c.error);
        EXPECT_EQ(view->state().transcription, c.shown); // followed the record by itself
        // A case that leaves its symbol or tooltip empty makes no claim about that text, so the
        // check is skipped.
        if (!c.symbol.isEmpty()) {
            EXPECT_EQ(view->state().transcriptionSymbol, c.symbol);
        }
        if (!c.tooltip.isEmpty()) {
            EXPECT_EQ(view->state().transcriptionTooltip, c.tooltip);
        }
    }

    // A completed one with workflow progress of the last ten minutes is still being enhanced.
    auto t = recording->transcription();
    t->setStatus(TranscriptionStatus::completed);
    // Clears the error left by the last case of the table, so the workflow fields alone decide
    // what is shown.
    t->setErrorMessage(std::nullopt);
    t->setWorkflowStepIndex(std::optional<qint64>(2));
    t->setWorkflowTotalSteps(std::optional<qint64>(4));
    // Completed at the clock's present moment, so its age is zero and it lies inside the
    // ten-minute window, with step 2 of 4 reached.
    t->setCompletedAt(clock.now());
    EXPECT_EQ(view->state().transcription, State::Transcription::enhancing);
    EXPECT_EQ(view->state().transcriptionTooltip, "Enhancing transcription...");

    // Without a transcription: a start button only when the file is here.
    auto bare = recordingWithFile();
    // The chip is a temporary that lives until the end of the statement, long enough for its state
    // to be compared.
    EXPECT_EQ(chip(bare)->state().transcription, State::Transcription::start);
    EXPECT_EQ(chip(addRecording(note, 0))->state().transcription, State::Transcription::none);
}

TEST_F(RecordingChipTest, MenuOffersWhatTheRecordingAllows)
{
    // Reduces the items to their actions, so that the comparisons below cover the order of the
    // menu as well as its content.
    auto actions = [](const QList<RecordingChipMenuItem>& items) {
        QList<Action> out;
        for (const auto& item : items)
            out << item.action;
        return out;
    };
    // This recording has text but no file, and its chip has no delete action. The menu therefore
    // offers neither saving nor removing, but still offers to transcribe again.
    auto missingWithText = addRecording(note, 0, QStringLiteral("x"));
    EXPECT_EQ(
        actions(chip(missingWithText, false)->menuItems()), QList<Action>({ Action::retranscribe, Action::trim }));

    auto trimmed = recordingWithFile();
    // Restoring is offered here to a recording with a snapshot file on disk and a trim date one
    // day old. It has no transcription, so transcribing again is missing from its menu.
    writeFile(documents() + QStringLiteral("/recordings/orig.m4a"), "original");
    trimmed->setOriginalSnapshotPath(QStringLiteral("recordings/orig.m4a"));
    trimmed->setTrimmedAt(clock.now().addDays(-1));
    trimmed->setIsLocallyTrimmed(true);
    auto view = chip(trimmed);
    const auto items = view->menuItems();
    EXPECT_EQ(actions(items), QList<Action>({ Action::saveAudio, Action::trim, Action::restore, Action::remove }));
    EXPECT_TRUE(items.last().destructive);
    EXPECT_TRUE(items.last().dividerBefore);
    EXPECT_TRUE(view->state().trimmed);
    view->runMenuAction(Action::trim); // no trim action given: nothing happens
    view->runMenuAction(Action::remove);
    EXPECT_TRUE(deleted);

    // One day after the trim restoring is offered and eight days after it is not. The limit lies
    // between the two, and this test does not say where.
    trimmed->setTrimmedAt(clock.now().addDays(-8)); // past the restore window
    EXPECT_FALSE(actions(chip(trimmed)->menuItems()).contains(Action::restore));
}

TEST_F(RecordingChipTest, PauseThenPlayStartsAgainFromTheBeginning)
{
    auto recording = recordingWithFile();
    auto view = chip(recording);
    view->togglePlayback();
    // The first toggle creates the player, and the second one pauses that same player.
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_EQ(view->state().playSymbol, "pause.fill");
    view->togglePlayback();
    EXPECT_EQ(players.last()->calls.last(), "pause");
    EXPECT_EQ(view->state().playSymbol, "play.fill");
    view->togglePlayback();
    EXPECT_EQ(players.made.size(), 2u); // a new player, from the start
    EXPECT_EQ(players.last()->url, recording->resolvedFileURL());
}

TEST_F(RecordingChipTest, DownloadForPlaybackStartsOnceAndPlaysWhenTheFileArrives)
{
    auto recording = recordingWithFile();
    const QString path = pathOf(*recording);
    availability[path] = RecordingFileAvailability::notDownloaded;
    auto view = chip(recording);
    // The second call comes while the first download is still running and must not ask the cloud
    // drive again.
    view->downloadAndPlay(path);
    view->downloadAndPlay(path);
    EXPECT_EQ(downloads.size(), 1);
    EXPECT_EQ(view->state().play, State::Play::spinner);
    clock.advance(3000);
    EXPECT_TRUE(view->isDownloading());
    availability[path] = RecordingFileAvailability::available;
    // The chip looks for the file about once a second, so the next second of clock time finds it.
    // Playback then starts without another click.
    clock.advance(1000);
    EXPECT_FALSE(view->isDownloading());
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_TRUE(view->player().isPlaying());

    // Sixty checks without the file, then the spinner goes quietly.
    availability[path] = RecordingFileAvailability::notDownloaded;
    auto other = chip(recording);
    other->downloadAndPlay(path);
    // Sixty checks a second apart make 60,000 ms. At 59,000 the chip is still waiting, and the
    // last 1,000 end it. The file still counts as notDownloaded, so the download button comes
    // back.
    clock.advance(59'000);
    EXPECT_TRUE(other->isDownloading());
    clock.advance(1000);
    EXPECT_FALSE(other->isDownloading());
    EXPECT_EQ(other->state().play, State::Play::download);

    refuseDownload = true;
    auto refused = chip(recording);
    // The service throws here. The exception must stay inside the chip, and the chip must not be
    // left in its downloading state.
    refused->downloadAndPlay(path);
    EXPECT_FALSE(refused->isDownloading());
}

TEST_F(RecordingChipTest, RetranscribeAvailableFileResetsAndTranscribesWithTheFallBackFlag)
{
    auto recording = recordingWithFile(QStringLiteral("old"), TranscriptionStatus::failed);
    recording->transcription()->setErrorMessage(QStringLiteral("Network error"));
    // The file is found only under the other storage location.
    const QString elsewhere = home.path() + QStringLiteral("/other/rec.m4a");
    writeFile(elsewhere, "audio");
    // With the usual file gone, the resolver set below is the only way left to find the audio.
    QFile::remove(pathOf(*recording));
    // The resolver is a static member shared by all recordings, so it captures the path by value
    // and holds no reference to this test.
    NoteRecording::fallbackFileURLResolver
        = [elsewhere](const NoteRecording&) { return std::optional<QUrl>(QUrl::fromLocalFile(elsewhere)); };
    auto view = chip(recording);
    view->retranscribe();
    EXPECT_EQ(transcribed, QStringList({ uuidString(recording->id()) }));
    // The fake service never touches the record, so the pending status and the cleared error are
    // the chip's own work.
    EXPECT_EQ(recording->transcription()->status(), TranscriptionStatus::pending);
    EXPECT_FALSE(recording->transcription()->errorMessage());
    const auto started = record(QStringLiteral("Re-transcribe: started"));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->value(QStringLiteral("fell_back_to_alternate_base")), "true");
    EXPECT_EQ(started->value(QStringLiteral("has_active_url")), "true");
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(RecordingChipTest, RetranscribeWithoutAudioFailsTheRecordAndTellsTheUser)
{
    auto recording = addRecording(note, 0, QStringLiteral("old"));
    // Saved before the action, so that hasChanges being false further down shows that the chip
    // itself stored the failure.
    context.save();
    auto view = chip(recording);
    view->retranscribe();
    EXPECT_TRUE(transcribed.isEmpty());
    EXPECT_EQ(recording->transcription()->status(), TranscriptionStatus::failed);
    EXPECT_EQ(recording->transcription()->errorMessage(), TranscriptionErrorMessage::fileNotFound());
    // Audio that is missing altogether cannot be retried. A cloud download that ran out of time,
    // tested below, can.
    EXPECT_FALSE(recording->transcription()->isRetryable());
    EXPECT_FALSE(recording->transcription()->hasChanges()); // saved
    EXPECT_EQ(alerts, QStringList({ TranscriptionErrorMessage::fileNotFound() }));
    const auto missing = record(QStringLiteral("Re-transcribe: audio file missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->value(QStringLiteral("local_file_path")), "nil");
    EXPECT_EQ(missing->value(QStringLiteral("active_storage_mode")), "local");
}

TEST_F(RecordingChipTest, CloudOnlyAudioWaitsThenTranscribesOrGivesUpAfterTwoMinutes)
{
    auto arrives = recordingWithFile(QStringLiteral("a"));
    availability[pathOf(*arrives)] = RecordingFileAvailability::notDownloaded;
    auto view = chip(arrives);
    view->retranscribe();
    // The record turns pending as soon as the wait begins, before any audio has arrived.
    EXPECT_EQ(arrives->transcription()->status(), TranscriptionStatus::pending); // at once, saved
    EXPECT_FALSE(arrives->transcription()->hasChanges());
    EXPECT_EQ(downloads.size(), 1);
    clock.advance(900);
    EXPECT_TRUE(transcribed.isEmpty());
    availability[pathOf(*arrives)] = RecordingFileAvailability::available;
    // 900 ms and 300 ms make 1,200 ms on the test clock, which the log reports as 1.2 seconds.
    // Changing either step changes the text expected below.
    clock.advance(300);
    EXPECT_EQ(transcribed.size(), 1);
    ASSERT_TRUE(record(QStringLiteral("Re-transcribe: iCloud download completed")));
    EXPECT_EQ(record(QStringLiteral("Re-transcribe: iCloud download completed"))->value("elapsed_sec"), "1.2");

    auto never = recordingWithFile(QStringLiteral("b"));
    availability[pathOf(*never)] = RecordingFileAvailability::downloading;
    auto waiting = chip(never);
    waiting->retranscribe();
    // The limit is 120,000 ms. After 119,700 the chip is still waiting without an alert; another
    // 900 bring it to 120,600, past the limit.
    clock.advance(119'700);
    EXPECT_TRUE(alerts.isEmpty());
    clock.advance(900);
    // Still the one entry from the first recording: a wait that failed hands nothing to the
    // service.
    EXPECT_EQ(transcribed.size(), 1);
    EXPECT_EQ(never->transcription()->status(), TranscriptionStatus::failed);
    EXPECT_EQ(never->transcription()->errorMessage(), TranscriptionErrorMessage::audioStoredInICloud());
    EXPECT_TRUE(never->transcription()->isRetryable());
    EXPECT_EQ(alerts, QStringList({ TranscriptionErrorMessage::audioStoredInICloud() }));
    ASSERT_TRUE(record(QStringLiteral("Re-transcribe: iCloud download failed")));
}

TEST_F(RecordingChipTest, AvailableFileIsNotRequestedFromTheCloud)
{
    auto recording = recordingWithFile();
    auto view = chip(recording);
    // The map has no entry for this path, so the file on disk makes it available and the wait ends
    // without any advance of the clock.
    runTask(view->waitForICloudDownload(pathOf(*recording), 120));
    EXPECT_TRUE(downloads.isEmpty());
}

TEST_F(RecordingChipTest, SaveAudioReplacesAnExistingFileAndAFailedSaveKeepsIt)
{
    auto recording = recordingWithFile();
    const QString target = home.path() + QStringLiteral("/export/Meeting.m4a");
    writeFile(target, "older");
    saveTarget = target;
    auto view = chip(recording);
    view->saveAudio();
    EXPECT_EQ(readFile(target), "audio");
    EXPECT_TRUE(alerts.isEmpty());
    // Lists the whole folder, so a temporary file left beside the target would fail the test.
    EXPECT_EQ(QDir(home.path() + QStringLiteral("/export")).entryList(QDir::Files), QStringList({ "Meeting.m4a" }));

    // The source cannot be read: the earlier copy stays and the user hears of it.
    writeFile(target, "older");
    ASSERT_TRUE(QFile::remove(pathOf(*recording)));
    // A folder passes the existence check in fileAvailability, so the chip still takes the audio
    // as available. The save then fails when it copies, and not at an earlier check.
    ASSERT_TRUE(QDir().mkpath(pathOf(*recording))); // a folder where the audio was
    view->saveAudio();
    EXPECT_EQ(readFile(target), "older");
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(RecordingChipTest, SuggestedNameNeverCarriesAPath)
{
    auto recording = recordingWithFile();
    auto view = chip(recording);
    recording->setOriginalFilename(QStringLiteral("../../secret/Board call.wav"));
    EXPECT_EQ(view->suggestedSaveName(QStringLiteral("/x/y.m4a")), "Board call.wav");
    // Backslashes must separate folders on every platform, including those where they are ordinary
    // characters in a file name.
    recording->setOriginalFilename(QStringLiteral("..\\evil.mp3"));
    EXPECT_EQ(view->suggestedSaveName(QStringLiteral("/x/y.m4a")), "evil.mp3");
    recording->setOriginalFilename(std::nullopt);
    const QString name = view->suggestedSaveName(QStringLiteral("/x/y.m4a"));
    // Without an original name the chip makes one up and takes the extension from the path it was
    // given. The next check catches that extension being added twice.
    EXPECT_TRUE(name.endsWith(QLatin1String(".m4a")));
    EXPECT_FALSE(name.endsWith(QLatin1String(".m4a.m4a")));
    EXPECT_FALSE(name.contains(QLatin1Char('/')));
    saveTarget.reset();
    view->saveAudio(); // cancelled: nothing happens
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(RecordingChipTest, ChipWidgetSizesItselfAndPlaysOnAClick)
{
    auto recording = recordingWithFile(QStringLiteral("t"), TranscriptionStatus::transcribing);
    recording->setIsLocallyTrimmed(true);
    auto view = chip(recording);
    RecordingChip widget(*view);
    widget.show();
    EXPECT_GT(widget.sizeHint().width(), 60);
    EXPECT_EQ(widget.sizeHint().height(), 34);
    const QRectF play = widget.playRect();
    // The click below goes to the centre of this rectangle, so an empty one would send it to a
    // meaningless point.
    ASSERT_FALSE(play.isEmpty());
    QTest::mouseClick(&widget, Qt::LeftButton, {}, play.center().toPoint());
    EXPECT_TRUE(view->player().isPlaying());
    // Taken after the click, so the paint code runs for a chip that is playing, transcribing and
    // trimmed at once.
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull());
}

TEST_F(RecordingChipTest, ChipReadsAsOneElementWithAButtonPerClickablePart)
{
    auto recording = recordingWithFile(QStringLiteral("hi"), TranscriptionStatus::failed);
    recording->setIsLocallyTrimmed(true);
    auto view = chip(recording);
    RecordingChip widget(*view);
    widget.show();
    const RecordingChipState& s = view->state();
    ASSERT_EQ(s.transcription, RecordingChipState::Transcription::failed);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&widget);
    ASSERT_TRUE(access);
    const QString name = access->text(QAccessible::Name);
    // The name opens with time and length and closes with the trimmed badge. What stands between
    // them is left open.
    EXPECT_TRUE(name.startsWith(s.timeText + ", " + s.lengthText)) << name.toStdString();
    EXPECT_TRUE(name.endsWith(localized("recording.badge_trimmed_local", "Trimmed on this computer")))
        << name.toStdString();
    // Playing and retrying are the two parts that can be clicked. The trimmed badge is only read
    // out in the name and adds no child.
    ASSERT_EQ(access->childCount(), 2);
    QAccessibleInterface* play = access->child(0);
    QAccessibleInterface* retry = access->child(1);
    EXPECT_EQ(play->role(), QAccessible::Button);
    EXPECT_EQ(play->text(QAccessible::Name), s.playTooltip);
    EXPECT_EQ(retry->text(QAccessible::Name), s.transcriptionTooltip);
    EXPECT_FALSE(retry->text(QAccessible::Name).isEmpty());
    // Screen readers walk the tree in both directions, so a child's index and its parent have to
    // agree with the lookup above.
    EXPECT_EQ(access->indexOfChild(retry), 1);
    EXPECT_EQ(retry->parent(), access);
    play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(view->player().isPlaying());
    // The file is on disk, so the retry reaches the service without any waiting and the list can
    // be checked straight away.
    retry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(transcribed, QStringList { uuidString(recording->id()) });
}

} // namespace
} // namespace corvane::test
