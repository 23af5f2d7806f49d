/*
 * Drives a NoteRecordingSection, and in the last test its widget, against a store file and audio
 * files on disk, with the surrounding services replaced by lambdas. Those lambdas share one
 * journal, so the order of its entries shows the order in which the section called them. The
 * fixture saves one note before a test body runs; tests then add recordings to it, call the
 * section, and compare the journal, the alerts, the context's pending changes and the files. To
 * provoke a failed save, a test plants an SQL trigger in the store through a second connection.
 */
#include "app/ui/note/NoteRecordingSection.h"
#include "app/models/RecordingModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/ui/common/CapsuleContentButton.h"
#include "app/ui/note/NoteRecordingSectionWidget.h"
#include "app/ui/note/RecordingChip.h"
#include "app/ui/note/RecordingChipView.h"
#include "app/ui/note/RecordingWidgetBar.h"
#include "app/ui/note/RecordingWidgetView.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QScrollArea>

#include <sqlite3.h>

namespace corvane::test {
namespace {

// Runs SQL on the store file through a connection of its own, beside the one the container holds.
// A trigger created this way is part of the database file, so it applies to the container's later
// writes too. The return type must stay void because ASSERT_EQ returns from the function it stands
// in; a failed open ends this helper, not the calling test.
void execOnStore(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A store file in a private home whose Documents folder holds the
// recordings, one note, and fakes of the transcription service, sync, the
// recording coordinator, the panels and the alert that write what they were
// asked into one journal.
class RecordingSectionTest : public SettingsTest {
protected:
    RecordingSectionTest()
    {
        // Both folders must exist before use: SQLite creates a missing database file but not its
        // parent directory.
        QDir().mkpath(home.dataHome());
        QDir().mkpath(home.documents());
        // These three hooks are static and outlive a test, so they are cleared here to keep a
        // replacement set elsewhere in the process from deciding where files are looked up.
        NoteRecording::storageBaseURLProvider = nullptr;
        NoteRecording::fileExistenceChecker = nullptr;
        NoteRecording::fallbackFileURLResolver = nullptr;
        ModelConfiguration configuration = ModelConfiguration::file(storePath());
        configuration.busyTimeoutMs = 100;
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), configuration);
        // The personal scope matters later: it is why a delete on this note is expected to journal
        // "sync personal saved".
        note = std::make_shared<Note>(QStringLiteral("Weekly"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context().insert(note);
        context().save();
    }

    QString storePath() const { return home.dataHome() + QStringLiteral("/default.store"); }
    ModelContext& context() { return container->mainContext(); }

    // The lambdas capture the fixture and read its members when called, not when the section is
    // built. A test can therefore change `language`, `documents` or `chosenFile` afterwards and
    // the next call sees the new value.
    NoteRecordingSectionServices services()
    {
        NoteRecordingSectionServices s;
        s.transcribe = [this](const std::shared_ptr<NoteRecording>& r, ModelContext&) {
            journal << QStringLiteral("transcribe ") + uuidString(r->id());
        };
        s.cancelTranscription = [this](const QUuid& id) { journal << QStringLiteral("cancel ") + uuidString(id); };
        s.trackDeletedRecording = [this](const QUuid& id) {
            journal << QStringLiteral("track ") + uuidString(id);
            // Nothing is stored yet when the deletion is tracked.
            journal << QStringLiteral("changes %1").arg(context().hasChanges() ? "pending" : "none");
        };
        // Records whether the context still had pending changes at the moment of the call, so
        // "saved" in the journal proves that the save came before the sync.
        s.scheduleSync = [this](ModelContext& c, const SyncTarget& target) {
            journal << QStringLiteral("sync %1 %2").arg(target.logLabel(), c.hasChanges() ? "unsaved" : "saved");
        };
        // Keeps the completion instead of recording anything, so the test decides when the
        // recording ends by calling `pendingCompletion`. The returned task finishes at once. Its
        // inner lambda captures nothing, which matters because the closure is destroyed at the end
        // of the statement while the coroutine's task lives on.
        s.startRecording = [this](std::shared_ptr<Note> n, AudioRecordingCoordinator::Completion completion) {
            journal << QStringLiteral("start ") + n->title();
            pendingCompletion = std::move(completion);
            return []() -> QCoro::Task<> { co_return; }();
        };
        s.handleFileReady = [this](const std::shared_ptr<Note>& n, const std::optional<QString>& file,
                                const QString& language, ModelContext&, double duration) {
            journal
                << QStringLiteral("ready %1 %2 %3 %4").arg(n->title(), file.value_or("none"), language).arg(duration);
        };
        s.stopRecordingForNote = [this](ModelContext&) { journal << QStringLiteral("stop"); };
        s.defaultLanguage = [this] { return language; };
        s.documentsDirectory = [this] { return documents; };
        s.askImportFile = [this](const QString&) { return chosenFile; };
        s.showError = [this](const APIError& error) { alerts << error.message(); };
        s.clock = &clock;
        return s;
    }

    // Adds a five-second recording to the note and saves it. With `withFile`, a file named after
    // the recording's id is written too, and the model gets the path relative to Documents: id X
    // is stored as "recordings/X.m4a". The content is not real audio, so such a recording suits
    // checks of existence, not of duration. A non-void function cannot use ASSERT macros, hence
    // EXPECT_TRUE on the open.
    std::shared_ptr<NoteRecording> addRecording(const QString& name, qint64 sortOrder, bool withFile = false)
    {
        auto recording = std::make_shared<NoteRecording>(5, sortOrder, std::nullopt, clock);
        recording->setOriginalFilename(name);
        note->addToRecordings(recording);
        if (withFile) {
            const QString relative = QStringLiteral("recordings/%1.m4a").arg(uuidString(recording->id()));
            QDir().mkpath(home.documents() + QStringLiteral("/recordings"));
            QFile file(home.documents() + QLatin1Char('/') + relative);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("audio");
            recording->setLocalFilePath(relative);
        }
        // Leaves the context without pending changes, which the delete test relies on when it
        // expects "changes none" at the time of tracking.
        context().save();
        return recording;
    }

    // Reads the displayed order as filenames; a recording without one would show up as an empty
    // string rather than be skipped.
    QStringList order(const NoteRecordingSection& section) const
    {
        QStringList names;
        for (const auto& r : section.sortedRecordings())
            names << r->originalFilename().value_or(QString());
        return names;
    }

    // Writes the source into a folder of its own, so that files found later in the recordings
    // folders can only be copies made by an import.
    QString writeTone(const QString& name, double seconds = 1.5)
    {
        const QString path = home.path() + QStringLiteral("/incoming/") + name;
        QDir().mkpath(home.path() + QStringLiteral("/incoming"));
        writeToneWav(path, 16000, 1, seconds, 440);
        return path;
    }

    // QDir lists nothing for a folder that does not exist, so an empty result covers both "never
    // created" and "cleaned up".
    QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files); }

    // Members are destroyed in reverse order: the note goes before the container, and the clock
    // that both the models and the services were given goes last.
    FakeClock clock;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;
    QStringList journal;
    QStringList alerts;
    QString language = QStringLiteral("de");
    // Resetting this to no value makes the service report that there is no documents directory,
    // which an import must answer with an alert.
    std::optional<QString> documents = home.documents();
    std::optional<QString> chosenFile;
    AudioRecordingCoordinator::Completion pendingCompletion;
};

// The dragged recording takes the index the target had before the move. Dragging A onto C in A B C
// D gives B C A D, with A at index 2; dragging D onto B gives A D B C, with D at index 1.
// Afterwards the sort orders are renumbered from 0 without gaps.
TEST_F(RecordingSectionTest, ReorderMovesOntoTheTargetsPlaceAndRefusesSelfAndStrangers)
{
    struct Case {
        const char* dragged;
        const char* target;
        QStringList expected;
    };
    const Case cases[] = {
        { "A", "C", { "B", "C", "A", "D" } },
        { "D", "B", { "A", "D", "B", "C" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragged);
        // Removes what the previous case left behind; otherwise the second case would start with
        // eight recordings. On the first pass there is nothing to remove.
        for (const auto& r : note->recordings())
            context().deleteObject(r);
        note->setRecordings({});
        context().save();
        std::map<QString, std::shared_ptr<NoteRecording>> byName;
        // Since C++17 the right side of the assignment is evaluated first, so the map's size is
        // read before the new key is inserted: A gets sort order 0, B gets 1, up to D with 3.
        for (const char* name : { "A", "B", "C", "D" })
            byName[name] = addRecording(name, qint64(byName.size()));
        NoteRecordingSection section(note, context(), services());
        EXPECT_TRUE(section.handleRecordingDrop({ uuidString(byName[c.dragged]->id()) }, byName[c.target]));
        EXPECT_EQ(order(section), c.expected);
        QList<qint64> sortOrders;
        for (const auto& r : section.sortedRecordings())
            sortOrders << r->sortOrder();
        EXPECT_EQ(sortOrders, QList<qint64>({ 0, 1, 2, 3 }));
        EXPECT_FALSE(context().hasChanges()); // saved
    }

    // Works on the four recordings left by the last case, so the order here is A D B C and the
    // target is A. A drop on itself, an unreadable id and an empty drop must be refused.
    NoteRecordingSection section(note, context(), services());
    const auto target = section.sortedRecordings().front();
    const QStringList before = order(section);
    EXPECT_FALSE(section.handleRecordingDrop({ uuidString(target->id()) }, target));
    EXPECT_FALSE(section.handleRecordingDrop({ QStringLiteral("not a uuid") }, target));
    EXPECT_FALSE(section.handleRecordingDrop({}, target));
    // Calls the reorder directly, past the parsing in the drop handler, with a well-formed id that
    // belongs to no recording of the note.
    section.reorderRecording(QUuid::createUuid(), target->id());
    EXPECT_EQ(order(section), before);
}

TEST_F(RecordingSectionTest, EqualSortOrdersKeepTheNotesOrderAndTheChipRowFollowsTheTab)
{
    // Built while the note is still empty; the later expectations hold only if the section reads
    // the note's recordings anew instead of keeping a list from construction.
    NoteRecordingSection section(note, context(), services());
    EXPECT_FALSE(section.showsChipRow());
    addRecording(QStringLiteral("first"), 0);
    addRecording(QStringLiteral("second"), 0);
    // Added last but sorted first, because -1 is below the shared 0. "first" and "second" tie, so
    // the sort has to be stable to keep them in the order they were added.
    addRecording(QStringLiteral("early"), -1);
    EXPECT_EQ(order(section), QStringList({ "early", "first", "second" }));
    EXPECT_TRUE(section.showsChipRow());
    section.setContentMode(NoteContentMode::summary);
    EXPECT_FALSE(section.showsChipRow());
    EXPECT_EQ(section.importButtonSymbol(), "waveform.badge.plus");
    section.setDraggingAudio(true);
    EXPECT_EQ(section.importButtonSymbol(), "arrow.down.circle.fill");
}

// The journal fixes the sequence: cancel the running transcription, track the deletion while the
// context has no pending change, then sync once the delete is saved. The cancel carries the
// transcription's id, the track entry the recording's id. The other recording keeps its file, and
// the note's text comes down to that recording's words.
TEST_F(RecordingSectionTest, DeleteCancelsTracksSavesAndOnlyThenRemovesTheFile)
{
    auto keep = addRecording(QStringLiteral("keep"), 0, true);
    auto keepText = std::make_shared<LocalTranscription>(QStringLiteral("kept words"), clock);
    keepText->setStatus(TranscriptionStatus::completed);
    keep->setTranscription(keepText);
    auto gone = addRecording(QStringLiteral("gone"), 1, true);
    auto goneText = std::make_shared<LocalTranscription>(QStringLiteral("gone words"), clock);
    goneText->setStatus(TranscriptionStatus::transcribing);
    gone->setTranscription(goneText);
    context().save();
    // Taken before the delete, so the test still has the path to check once the recording is gone.
    const QString file = gone->fileURL()->toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(file));

    NoteRecordingSection section(note, context(), services());
    section.deleteRecording(gone);
    EXPECT_EQ(journal,
        QStringList({ "cancel " + uuidString(goneText->id()), "track " + uuidString(gone->id()), "changes none",
            "sync personal saved" }));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(keep->fileURL()->toLocalFile()));
    EXPECT_EQ(order(section), QStringList({ "keep" }));
    EXPECT_EQ(note->transcriptionText(), "kept words");
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(RecordingSectionTest, DeleteOfAWorkspaceNoteSyncsThatWorkspace)
{
    const QUuid workspace = QUuid::createUuid();
    // Not saved here; the save inside addRecording stores the new scope along with the recording.
    note->assignScope(workspace, std::nullopt, clock);
    auto recording = addRecording(QStringLiteral("x"), 0);
    NoteRecordingSection section(note, context(), services());
    section.deleteRecording(recording);
    EXPECT_EQ(journal.last(), QStringLiteral("sync %1 saved").arg(SyncTarget::workspace(workspace).logLabel()));
}

// With the row still in the store, its audio must stay as well, or the recording would point at
// nothing. The failure yields one alert and no sync.
TEST_F(RecordingSectionTest, AFailedDeleteKeepsTheAudioFile)
{
    auto recording = addRecording(QStringLiteral("x"), 0, true);
    const QString file = recording->fileURL()->toLocalFile();
    // Planted after the recording was saved. RAISE(ABORT) makes the DELETE statement fail, so the
    // error surfaces when the section saves.
    execOnStore(storePath(),
        "CREATE TRIGGER refuse BEFORE DELETE ON ZNOTERECORDING BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    NoteRecordingSection section(note, context(), services());
    section.deleteRecording(recording);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(alerts.size(), 1);
    // The last entry exists because the deletion is tracked before the save is tried; on an empty
    // list, last() would not be allowed.
    EXPECT_FALSE(journal.last().startsWith(QLatin1String("sync")));
}

TEST_F(RecordingSectionTest, ImportCopiesStoresAndTranscribesOnce)
{
    const QString source = writeTone(QStringLiteral("Interview.WAV"));
    NoteRecordingSection section(note, context(), services());
    // Follows an import from start to end: the duration comes from the audio within 0.05 seconds,
    // the language from the service, and the stored name joins the recording's id to the source's
    // suffix with its capitals kept, so "Interview.WAV" ends in ".WAV".
    const auto recording = runTask(section.importAudioFile(source), 20000);
    ASSERT_TRUE(recording);
    EXPECT_NEAR(recording->duration(), 1.5, 0.05);
    EXPECT_EQ(recording->sortOrder(), 0);
    EXPECT_EQ(recording->language(), "de");
    EXPECT_EQ(recording->originalFilename(), "Interview.WAV");
    EXPECT_EQ(recording->localFilePath(), QStringLiteral("recordings/%1.WAV").arg(uuidString(recording->id())));
    EXPECT_TRUE(recording->localFileExists());
    // This folder differs from the final "recordings" only in the case of its first letter, so the
    // check counts on a file system that tells the two apart.
    EXPECT_TRUE(filesIn(home.documents() + QStringLiteral("/Recordings")).isEmpty()); // moved into place
    EXPECT_TRUE(QFileInfo::exists(source)); // the user's file stays
    EXPECT_EQ(journal, QStringList({ "transcribe " + uuidString(recording->id()) }));
    EXPECT_EQ(note->recordings().size(), 1u);
    EXPECT_FALSE(context().hasChanges());
}

// Three imports fail for different reasons: content that is not sound despite its .wav suffix, no
// documents directory, and a refused insert. Each returns no recording and adds one alert, which
// makes three in all.
TEST_F(RecordingSectionTest, FailedImportsLeaveNoRecordingAndNoCopy)
{
    const QString good = writeTone(QStringLiteral("good.wav"));
    const QString notAudio = home.path() + QStringLiteral("/incoming/notes.wav");
    {
        QFile f(notAudio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just text, not sound");
    }
    NoteRecordingSection section(note, context(), services());

    EXPECT_FALSE(runTask(section.importAudioFile(notAudio), 20000));
    documents.reset();
    EXPECT_FALSE(runTask(section.importAudioFile(good), 20000));
    EXPECT_TRUE(alerts.last().contains(QLatin1String("documents directory")));
    // Restored so that the third import gets past the directory check and fails at the store
    // instead.
    documents = home.documents();
    execOnStore(storePath(),
        "CREATE TRIGGER refuse BEFORE INSERT ON ZNOTERECORDING BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_FALSE(runTask(section.importAudioFile(good), 20000));

    EXPECT_EQ(alerts.size(), 3);
    // Checks the undoing of the last failure: a refused save must also take the recording off the
    // note in memory and leave no audio in either folder.
    EXPECT_TRUE(note->recordings().empty());
    EXPECT_TRUE(filesIn(home.documents() + QStringLiteral("/Recordings")).isEmpty());
    EXPECT_TRUE(filesIn(home.documents() + QStringLiteral("/recordings")).isEmpty());
    EXPECT_TRUE(journal.isEmpty()); // nothing was sent to transcription
}

TEST_F(RecordingSectionTest, DropImportsOnlyAudioFiles)
{
    const QString wav = writeTone(QStringLiteral("a.wav"));
    const QString text = home.path() + QStringLiteral("/incoming/b.txt");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(text).open(QIODevice::WriteOnly);
    QMimeData drop;
    drop.setUrls({ QUrl::fromLocalFile(wav), QUrl::fromLocalFile(text) });
    NoteRecordingSection section(note, context(), services());
    section.importDroppedAudio(drop);
    // The drop call returns no task to wait on, so the test waits for the transcription entry,
    // which an import writes once its recording is saved.
    ASSERT_TRUE(waitUntil([&] { return journal.size() == 1; }, 20000));
    EXPECT_EQ(note->recordings().size(), 1u);
    EXPECT_TRUE(journal.first().startsWith(QLatin1String("transcribe")));
}

TEST_F(RecordingSectionTest, StartHandsTheFinishedFileToTheNoteInTheLanguageReadAtStart)
{
    NoteRecordingSection section(note, context(), services());
    section.startNoteRecording();
    ASSERT_TRUE(pendingCompletion);
    language = QStringLiteral("fr"); // changed while recording: the start's language holds
    pendingCompletion(QStringLiteral("/tmp/r.m4a"), 12.5);
    section.stopNoteRecording();
    EXPECT_EQ(journal, QStringList({ "start Weekly", "ready Weekly /tmp/r.m4a de 12.5", "stop" }));

    // A completion for a note that has gone does nothing.
    journal.clear();
    {
        // Never inserted into the context, so when this block ends the last owner of the note is
        // gone, and the section with it. The completion stays behind in the fixture and must not
        // keep the note alive: if it did, a "ready Other" entry would follow.
        auto other = std::make_shared<Note>(QStringLiteral("Other"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        NoteRecordingSection otherSection(other, context(), services());
        otherSection.startNoteRecording();
    }
    pendingCompletion(QStringLiteral("/tmp/late.m4a"), 1);
    EXPECT_EQ(journal, QStringList({ "start Other" }));
}

TEST_F(RecordingSectionTest, WidgetShowsChipsOnlyWithRecordingsAndOffTheSummaryTab)
{
    start();
    NoteRecordingSection section(note, context(), services());
    RecordingModel recordingModel;
    RecordingWidgetSource source;
    source.recording = &recordingModel;
    RecordingWidgetView bar(
        note, source, model->transcription(), [] {}, [] {});
    NoteRecordingSectionWidget widget(section, bar, [this] {
        RecordingChipServices s;
        s.clock = &clock;
        s.screenshotMode = false;
        // Does nothing, so the chips cannot reach a real transcription service.
        s.transcribe = [](const std::shared_ptr<NoteRecording>&, ModelContext&) {};
        return s;
    });
    // QWidget::isVisible() is false for a child until its ancestors are shown, so without this the
    // visibility checks below would say nothing about the section's state.
    widget.show();
    EXPECT_EQ(widget.importButton()->objectName(), "note.recording.import");
    EXPECT_FALSE(widget.chipRow()->isVisible());

    // The section and widget already exist, and no refresh or event loop pass follows, so the
    // chips must track the note's changes at once. The second recording has no file and still gets
    // a chip.
    addRecording(QStringLiteral("one"), 0, true);
    addRecording(QStringLiteral("two"), 1);
    ASSERT_EQ(widget.chips().size(), 2);
    EXPECT_TRUE(widget.chipRow()->isVisible());
    EXPECT_EQ(widget.chips().first()->model().recording()->originalFilename(), "one");

    section.setContentMode(NoteContentMode::summary);
    EXPECT_FALSE(widget.chipRow()->isVisible());
    EXPECT_TRUE(widget.recordBar()->isVisible());

    // Goes back from the summary tab before deleting the first of the two recordings, which must
    // leave a single chip.
    section.setContentMode(NoteContentMode::notes);
    section.deleteRecording(section.sortedRecordings().front());
    ASSERT_EQ(widget.chips().size(), 1);
}

} // namespace
} // namespace corvane::test
