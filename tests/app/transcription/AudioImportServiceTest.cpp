/*
 * Runs audio imports against a real store file and real media files, with the clock, cloud status
 * and analytics faked. An import checks the picked file, copies or converts it into the recordings
 * folder, saves a note with one recording and, if asked, hands that recording to the transcriber.
 * The tests look at each place an import can leave traces: the context, the database, the
 * recordings folder, the temporary folder and the event list. Failure cases check that those
 * traces are gone while other pending edits in the shared context survive.
 */
#include "app/transcription/AudioImportService.h"

#include "app/editor/NoteBodyPersistence.h"
#include "core/async/CancellationError.h"
#include "core/media/MediaError.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/SpeechAudioExporter.h"
#include "platform/persistence/Persistence.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/core/sync/SyncDevice.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"
#include "tests/support/SqliteRows.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A cloud drive whose answers the test sets.
class FakeCloudFiles final : public CloudFileStatus {
public:
    // The path is ignored: every file gets the same answer, and there is none until a test sets
    // values.
    std::optional<Values> read(const QString&) override { return values; }
    void startDownloading(const QString& path) override { requested << path; }
    std::optional<Values> values;
    QStringList requested;
};

// Member order matters. home comes before store, whose path is built from it, and events before
// the analytics that record into it. service comes after the objects that services points to, so
// it is destroyed before them.
class AudioImportTest : public ::testing::Test {
protected:
    AudioImportTest()
        : analytics(makeRecordingAnalytics(events))
        , store(CorvaneModelSchema::schema(),
              ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")))
    {
        // The provider is a static shared by all recordings. It names the same folder as
        // documentsDirectory below, so a recording's relative path resolves to where the import
        // put the copy.
        NoteRecording::storageBaseURLProvider
            = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(documents())); };
        services.analytics = analytics.get();
        services.clock = &clock;
        services.cloudFiles = &cloud;
        services.documentsDirectory = [this] { return std::optional<QString>(documents()); };
        services.temporaryFolder = temporary.path();
        service = std::make_unique<AudioImportService>(services);
        // Nothing is transcribed here; the id is noted so that a test can tell whether, and for
        // which recording, transcription was requested.
        service->setTranscriber(
            [this](const std::shared_ptr<NoteRecording>& recording, ModelContext&) { transcribed << recording->id(); });
        // The media writers put their files in this folder, so it has to exist before a test body
        // runs.
        QDir().mkpath(sources());
    }
    // The lambda captures this fixture, so it must not stay in the static once the fixture is
    // gone.
    ~AudioImportTest() override { NoteRecording::storageBaseURLProvider = nullptr; }

    QString documents() const { return home.documents(); }
    QString sources() const { return home.path() + QStringLiteral("/picked"); }
    QString source(const QString& name) const { return sources() + u'/' + name; }
    // A recordings folder that was never created also gives an empty list, so "no files left"
    // holds either way.
    QStringList recordingFiles() const
    {
        return QDir(documents() + QStringLiteral("/recordings")).entryList(QDir::Files);
    }
    QStringList temporaryFiles() const { return QDir(temporary.path()).entryList(QDir::Files); }
    ModelContext& context() { return store.mainContext(); }
    qint64 storedNotes() { return context().fetchCount<Note>(); }
    qint64 storedRecordings() { return context().fetchCount<NoteRecording>(); }

    // The last argument asks for transcription. The 30000 ms limit keeps a stuck import from
    // hanging the test run.
    AudioImportService::ImportResult import(const QString& path)
    {
        return runTask(service->importFile(QUrl::fromLocalFile(path), context(), true), 30000);
    }
    // The failure's text; empty when the import worked.
    QString failure(const QString& path)
    {
        // failureOf hands back the exception instead of letting it escape; a null pointer means
        // the import finished.
        const std::exception_ptr error
            = failureOf(service->importFile(QUrl::fromLocalFile(path), context(), true), 30000);
        return error ? localizedDescription(error) : QString();
    }
    // Matches recorded lines holding "track ", the event name and a space. The closing space keeps
    // a name from matching a longer word that begins with it.
    QStringList tracked(const QString& name) const { return events.filter(QStringLiteral("track ") + name + u' '); }

    TestHome home;
    QTemporaryDir temporary;
    QStringList events;
    std::unique_ptr<AnalyticsService> analytics;
    FakeClock clock;
    FakeCloudFiles cloud;
    ModelContainer store;
    AudioImportService::Services services;
    std::unique_ptr<AudioImportService> service;
    QList<QUuid> transcribed;
};

// The longest the main thread went without running a 10 ms timer while
// `work` ran.
template <typename Work> qint64 longestMainThreadStallMs(Work work)
{
    // Each tick measures the time since the one before and restarts the clock. The timer needs a
    // running event loop, so work has to spin one while it waits, as runTask does for a task.
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
    });
    since.start();
    ticks.start();
    work();
    // Counts the stretch after the last tick too. If work blocks for 500 ms without a single tick,
    // this line alone yields the 500.
    longest = std::max(longest, since.elapsed());
    return longest;
}

TEST_F(AudioImportTest, EachSupportedFileBecomesANoteWithOneRecording)
{
    writeToneWav(source("Talk.MP3"), 16000, 1, 2.0, 440); // WAV content: the decoder probes it
    writeToneWav(source("memo.wav"), 48000, 2, 1.5, 440);
    for (const char* name : { "voice.opus", "voice.oga", "voice.ogg" })
        writeOggOpus(source(name), 440, 1.0);
    writeVideoWithAudio(source("clip.mov"), 440, 2.0);

    // title is the file name without its extension. extension shows which path the file took: MP3
    // and WAV are copied under their own extension, Ogg files and video are converted to m4a.
    struct Case {
        const char* file;
        const char* title;
        const char* extension; // of the copy
        double seconds;
    };
    const Case cases[] = {
        { "Talk.MP3", "Talk", "MP3", 2.0 },
        { "memo.wav", "memo", "wav", 1.5 },
        { "voice.opus", "voice", "m4a", 1.0 },
        { "voice.oga", "voice", "m4a", 1.0 },
        { "voice.ogg", "voice", "m4a", 1.0 },
        { "clip.mov", "clip", "m4a", 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const AudioImportService::ImportResult result = import(source(c.file));
        EXPECT_EQ(result.note->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(result.note->scope(), NoteScope::personal);
        ASSERT_EQ(result.note->recordings().size(), 1u);
        EXPECT_EQ(result.note->recordings().front(), result.recording);
        EXPECT_EQ(result.recording->originalFilename(), QString::fromUtf8(c.file));
        EXPECT_NEAR(result.recording->duration(), c.seconds, 0.1);
        // The stored path is relative to the documents folder. A missing path becomes an empty
        // string, which fails the pattern below instead of dereferencing an empty optional.
        const QString path = result.recording->localFilePath().value_or(QString());
        // The copy gets a fresh upper-case UUID as its name, so equal titles cannot collide. The
        // match is case-sensitive: Talk.MP3 must keep "MP3".
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^recordings/[0-9A-F-]{36}\\.") + c.extension + u'$')
                        .match(path)
                        .hasMatch())
            << qPrintable(path);
        EXPECT_TRUE(QFile::exists(documents() + u'/' + path));
        EXPECT_EQ(transcribed.back(), result.recording->id());
    }
    // Imports clip.mov a second time to look at the converted sound. The repeat makes a new note
    // and recording instead of reusing the first.
    const MediaProbe movie = probeMedia(documents() + u'/' + *import(source("clip.mov")).recording->localFilePath());
    EXPECT_EQ(movie.codec, QStringLiteral("aac"));
    EXPECT_EQ(movie.sampleRate, 16000);
    EXPECT_EQ(movie.channels, 1);
    // Six files from the table plus the second clip.mov make seven.
    EXPECT_EQ(storedNotes(), 7);
    EXPECT_EQ(storedRecordings(), 7);
    // Converted files pass through the temporary folder; none may stay there after a successful
    // import.
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(AudioImportTest, RefusedAndDamagedFilesLeaveNothingBehind)
{
    QFile text(source("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    // Closing writes the buffered text to disk, so the copies made next are not empty.
    text.close();
    QFile::copy(source("notes.txt"), source("README"));
    // Plain text under a supported extension gets past the extension check and has to fail when
    // the audio is read.
    QFile::copy(source("notes.txt"), source("letter.mp3"));
    QFile(source("empty.wav")).open(QIODevice::WriteOnly);
    writeToneWav(source("long.wav"), 16000, 1, 3.0, 440);
    // Makes a complete m4a first, so that the half written below is a truncated file and not
    // merely unknown data.
    SpeechAudioExporter::exportFileBlocking(source("long.wav"), source("whole.m4a"));
    QFile whole(source("whole.m4a"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(source("cut.m4a"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    writeVideoOnly(source("silent.mov"));

    EXPECT_EQ(failure(source("notes.txt")), QStringLiteral("Unsupported file type: .txt"));
    // A name without a dot has an empty extension, which leaves just the dot in the message.
    EXPECT_EQ(failure(source("README")), QStringLiteral("Unsupported file type: ."));
    EXPECT_EQ(failure(source("silent.mov")), QStringLiteral("Failed to extract audio: No audio track found in video"));
    // These fail inside the audio reading, so the test asks for some message without fixing its
    // wording.
    for (const char* damaged : { "letter.mp3", "empty.wav", "cut.m4a" }) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(failure(source(damaged)).isEmpty());
    }
    // Checks the database, both folders and the transcriber together, since a failure can come
    // before or after a file has been written.
    EXPECT_EQ(storedNotes(), 0);
    EXPECT_EQ(storedRecordings(), 0);
    EXPECT_TRUE(recordingFiles().isEmpty()) << qPrintable(recordingFiles().join(u' '));
    EXPECT_TRUE(temporaryFiles().isEmpty());
    EXPECT_TRUE(transcribed.isEmpty());
}

TEST_F(AudioImportTest, AFailedSaveTakesTheImportBackAndKeepsEarlierEdits)
{
    writeOggOpus(source("voice.ogg"), 440, 1.0);
    auto saved = std::make_shared<Note>(QStringLiteral("Saved"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    context().insert(saved);
    context().save();
    // A pending note the store refuses: the same id twice.
    auto twin = std::make_shared<Note>(QStringLiteral("Twin"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
    // The duplicate id makes every save of this context fail while twin is pending. The import
    // saves the same context, so it fails although its own file is good.
    twin->setId(saved->id());
    context().insert(twin);

    EXPECT_FALSE(failure(source("voice.ogg")).isEmpty());
    // The sound had to be converted and copied before the save, so both files must be removed
    // again when the save fails.
    EXPECT_TRUE(recordingFiles().isEmpty());
    EXPECT_TRUE(temporaryFiles().isEmpty());
    EXPECT_TRUE(transcribed.isEmpty());
    // Only the earlier edit is pending; no note titled "voice" is in the context.
    const auto pending = context().insertedModels();
    // Taking the import back may not roll back the whole context, because that would lose twin as
    // well.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front(), twin);
    // Without the duplicate the context can be saved again. The counts then show that no part of
    // the import was still waiting to be stored.
    context().deleteObject(twin);
    context().save();
    EXPECT_EQ(storedNotes(), 1);
    EXPECT_EQ(storedRecordings(), 0);
}

// Imports into the context that the editor, the title field and sync rounds
// also use, on a store file another connection can lock.
class AudioImportAmongOthers : public SyncDeviceTest {
protected:
    AudioImportAmongOthers()
        : analytics(makeRecordingAnalytics(events))
    {
        // Set again here because this fixture derives from SyncDeviceTest and does not share
        // AudioImportTest's set-up.
        NoteRecording::storageBaseURLProvider
            = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(home.documents())); };
        AudioImportService::Services services;
        services.analytics = analytics.get();
        services.clock = &clock;
        services.cloudFiles = &cloud;
        services.documentsDirectory = [this] { return std::optional<QString>(home.documents()); };
        services.temporaryFolder = temporary.path();
        service = std::make_unique<AudioImportService>(services);
        // These tests look at stored data, so a requested transcription does nothing.
        service->setTranscriber([](const std::shared_ptr<NoteRecording>&, ModelContext&) {});
        QDir().mkpath(home.path() + QStringLiteral("/picked"));
    }
    ~AudioImportAmongOthers() override { NoteRecording::storageBaseURLProvider = nullptr; }

    // Reads the database file with SQL, past the context, so pending changes do not show up in the
    // answer.
    QStringList stored(const QString& sql) const { return sqliteFirstColumn(a.storePath, sql); }

    QTemporaryDir temporary;
    QStringList events;
    std::unique_ptr<AnalyticsService> analytics;
    FakeCloudFiles cloud;
    RecordingLog log;
    std::unique_ptr<AudioImportService> service;
};

TEST_F(AudioImportAmongOthers, AFailedImportTakesBackOnlyItsOwnChanges)
{
    const QString memo = home.path() + QStringLiteral("/picked/memo.wav");
    writeToneWav(memo, 16000, 1, 1.0, 440);
    a.pendingNotes(1); // a round has something to push
    auto typed = a.note(QStringLiteral("Typed"));
    typed->setUserNotesMarkdown(QStringLiteral("old body"));
    // Starts the note as synced, with a known body, so the editor's change is the edit waiting on
    // it.
    typed->setSyncStatus(SyncStatus::synced);
    auto titled = a.note(QStringLiteral("Titled"));
    a.context.save();
    ModelContextNoteBodySink::Options sinkOptions;
    sinkOptions.screenshotMode = false;
    sinkOptions.clock = &clock;
    // Editor saves must not start rounds of their own; the test counts requests and starts its one
    // round itself.
    sinkOptions.requestSync = [](ModelContext&, const SyncTarget&) {};
    // The editor begins with the body the note already has, so the first text accepted below is a
    // real change.
    NoteBodyPersistenceCoordinator editor(QStringLiteral("old body"),
        std::make_shared<ModelContextNoteBodySink>(typed, a.context, sinkOptions),
        NoteBodyPersistenceCoordinator::Options { &clock, log.sink() });
    const QUuid session = QUuid::createUuid();
    // The same session id goes with each accepted text further down.
    editor.activate(session);

    struct Case {
        const char* name;
        bool roundWaiting; // a sync round waits for its answer meanwhile
    };
    const Case cases[] = { { "alone", false }, { "while a sync round waits", true } };
    // Rises to 1 and then 2. It goes into the text and the title, so the second case cannot pass
    // on what the first one stored.
    quint64 revision = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QStringLiteral("Typed while the store was busy, %1").arg(++revision);
        const QString title = QStringLiteral("Renamed meanwhile, %1").arg(revision);
        std::optional<QCoro::Task<int>> round;
        if (c.roundWaiting) {
            // Gives this round a note to push; the one made at the top was there before the first
            // case.
            a.pendingNotes(1);
            FakeHttpServer::Response late = FakeHttpServer::Response::json(200,
                R"({"changes":[],"folderChanges":[],"syncTimestamp":"2026-02-01T00:00:00.000Z","conflictsResolved":0})");
            // The answer is held back for three seconds, to keep the round open while the editor
            // and the import run into the lock.
            late.delayMs = 3000;
            server.queueAnswer(late);
            const size_t requests = server.requestCount();
            round.emplace(a.client.performSync(a.context, SyncTarget::personal()));
            // Waits until the request has reached the server. Taking the lock earlier could stop
            // the round before it was waiting for its answer.
            ASSERT_TRUE(waitUntil([&] { return server.requestCount() == requests + 1; }));
        }
        {
            // Keeps other connections from writing until the end of this block. The round and the
            // retries come after it, when the store is free again.
            WriteLock lock(a.storePath);
            // The editor's save and the import's both meet the busy store.
            ASSERT_EQ(editor.accept({ session, revision, text }), NoteBodyPersistenceCoordinator::Acceptance::accepted);
            // The failed save must leave the text staged in the note, because the import's
            // clean-up runs on the same context next.
            const PersistResult failed = editor.persistLatest();
            ASSERT_TRUE(failed);
            EXPECT_FALSE(failed->succeeded());
            // Changed but not saved, so this edit lives in the context alone when the import
            // fails.
            titled->setTitle(title);
            EXPECT_FALSE(failureOf(service->importFile(QUrl::fromLocalFile(memo), a.context, true), 30000) == nullptr);

            // The import may undo its own note and recording, but not the body or the title
            // changed just before it.
            EXPECT_EQ(typed->userNotesMarkdown(), text);
            EXPECT_EQ(typed->userNotes(), text);
            EXPECT_EQ(titled->title(), title);
            // A recording left pending would be stored by the next save, long after the import was
            // reported as failed.
            for (const auto& pending : a.context.insertedModels())
                EXPECT_NE(pending->entity().name(), QStringLiteral("NoteRecording"));
            EXPECT_TRUE(QDir(home.documents() + QStringLiteral("/recordings")).entryList(QDir::Files).isEmpty());
        }
        if (round) {
            // The round has to finish normally: neither the lock nor the undone import may break
            // it.
            EXPECT_EQ(runTask(std::move(*round), 10000), 0);
        }
        // The editor's retry and the title's next save store what was staged.
        const PersistResult retried = editor.persistLatest();
        ASSERT_TRUE(retried);
        EXPECT_TRUE(retried->succeeded());
        a.context.save();
        // Queries the file to prove that the staged text reached the store and not just the note
        // object.
        EXPECT_EQ(stored(QStringLiteral("SELECT ZUSERNOTESMARKDOWN FROM ZNOTE WHERE ZTITLE = 'Typed'")),
            QStringList { text });
        EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE ZTITLE = '%1'").arg(title)),
            QStringList { QStringLiteral("1") });
        // The import's note would be titled "memo" after its file; none may appear once the later
        // saves have gone through.
        EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE ZTITLE = 'memo'")),
            QStringList { QStringLiteral("0") });
        EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM ZNOTERECORDING")), QStringList { QStringLiteral("0") });
        if (round) {
            // A round marks notes as syncing while it waits. Undoing the import must not bring
            // that mark back after the round has settled them.
            EXPECT_EQ(stored(QStringLiteral("SELECT COUNT(*) FROM ZNOTE WHERE ZSYNCSTATUSRAW = 'syncing'")),
                QStringList { QStringLiteral("0") });
        }
    }
}

TEST_F(AudioImportTest, ABatchGoesOnPastFailuresAndReportsWhatWorked)
{
    writeToneWav(source("one.wav"), 16000, 1, 1.6, 440);
    writeToneWav(source("three.wav"), 16000, 1, 2.7, 440);
    // two.txt has a refused extension and is not created on disk. It stands in the middle to show
    // that the file after it is still imported.
    const QList<QUrl> urls { QUrl::fromLocalFile(source("one.wav")), QUrl::fromLocalFile(source("two.txt")),
        QUrl::fromLocalFile(source("three.wav")) };
    const std::vector<AudioImportService::ImportResult> results
        = runTask(service->importFiles(urls, context(), false), 30000);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].note->title(), QStringLiteral("one"));
    EXPECT_EQ(results[1].note->title(), QStringLiteral("three"));
    EXPECT_TRUE(transcribed.isEmpty()); // not asked for
    ASSERT_EQ(tracked("Audio Import - Started").size(), 1);
    // Started counts the files handed in, here 3; Completed below counts the 2 that worked.
    EXPECT_TRUE(tracked("Audio Import - Started").front().contains("file_count=3"));
    EXPECT_TRUE(tracked("Audio Import - Started").front().contains("method=file_picker"));
    ASSERT_EQ(tracked("Audio Import - Completed").size(), 1);
    EXPECT_TRUE(tracked("Audio Import - Completed").front().contains("file_count=2"));
    // The lengths are added before being shortened: 1.6 + 2.7 = 4.3 gives 4. Rounding each first
    // would give 2 + 3 = 5, cutting each 1 + 2 = 3.
    EXPECT_TRUE(tracked("Audio Import - Completed").front().contains("total_duration_seconds=4"));

    // Cleared so that front() below is an event of the next batch.
    events.clear();
    // An empty batch still reports a start, with a count of 0, but no completion.
    EXPECT_TRUE(runTask(service->importFiles({}, context(), true)).empty());
    EXPECT_TRUE(tracked("Audio Import - Started").front().contains("file_count=0"));
    EXPECT_TRUE(tracked("Audio Import - Completed").isEmpty());

    events.clear();
    // A batch in which every file fails ends like an empty one: an empty result, no exception and
    // no Completed event.
    EXPECT_TRUE(runTask(service->importFiles({ QUrl::fromLocalFile(source("two.txt")) }, context(), true)).empty());
    EXPECT_EQ(tracked("Audio Import - Started").size(), 1);
    EXPECT_TRUE(tracked("Audio Import - Completed").isEmpty());
}

// A 2 GB WAV whose samples are a hole: its header says 18 hours of 16 kHz mono.
void writeSparseWav(const QString& path, qint64 dataBytes)
{
    // A canonical WAV header is 44 bytes. Fields are written little-endian whatever the machine's
    // own byte order.
    QByteArray header(44, '\0');
    auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, header.data() + at); };
    auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, header.data() + at); };
    header.replace(0, 4, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 + dataBytes - 8. For the size used below
    // that is 2^31 - 8, which fits the unsigned field.
    put32(4, quint32(36 + dataBytes));
    header.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 1);
    put32(24, 16000);
    // Bytes per second: 16000 samples of one channel at 2 bytes each. The length read from the
    // file depends on this agreeing with the fields around it.
    put32(28, 32000);
    put16(32, 2);
    put16(34, 16);
    header.replace(36, 4, "data");
    put32(40, quint32(dataBytes));
    QFile file(path);
    // ASSERT macros return from the function they stand in, which is why this helper returns void.
    // The calling test goes on, with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    // Extends the file without writing samples, so a file system with sparse files stores little
    // more than the header.
    ASSERT_TRUE(file.resize(44 + dataBytes));
}

TEST_F(AudioImportTest, ALargeFileIsCopiedWithoutHoldingTheMainThread)
{
    // The 44 header bytes are taken off to make the whole file exactly 2 GiB. The qint64 cast
    // matters: 2 << 30 does not fit a 32-bit int.
    constexpr qint64 dataBytes = (qint64(2) << 30) - 44;
    writeSparseWav(source("all-day.wav"), dataBytes);
    std::optional<AudioImportService::ImportResult> result;
    // Times the whole import, as the limit below scales with it: 2000 ms allow a stall of 500 ms,
    // and anything up to 200 ms gets the floor of 50.
    QElapsedTimer whole;
    whole.start();
    const qint64 stall = longestMainThreadStallMs([&] {
        result = runTask(service->importFile(QUrl::fromLocalFile(source("all-day.wav")), context(), false), 120000);
    });
    // A copy on the main thread stalls it for the whole import; a busy
    // machine alone can stall it for a few scheduler slices, never for most
    // of a copy that long.
    EXPECT_LT(stall, std::max<qint64>(50, whole.elapsed() / 4)) << "import took " << whole.elapsed() << " ms";
    ASSERT_TRUE(result);
    // 2147483604 bytes at 32000 a second are about 67109 seconds, some 18.6 hours.
    EXPECT_NEAR(result->recording->duration(), double(dataBytes) / 32000, 1);
    const QString copy = documents() + u'/' + result->recording->localFilePath().value_or(QString());
    EXPECT_EQ(QFileInfo(copy).size(), 44 + dataBytes);
    // A copy need not keep the hole, so up to 2 GB of real zeros may be on disk; they are freed at
    // once.
    QFile::remove(copy);
}

TEST_F(AudioImportTest, AFifoOrADeviceIsRefusedBeforeAnythingOpensItAndTheBatchGoesOn)
{
    writeToneWav(source("one.wav"), 16000, 1, 1.0, 440);
    writeToneWav(source("three.wav"), 16000, 1, 1.0, 440);
    // Opening the FIFO would wait for a writer for ever; reading the device never ends.
    ASSERT_EQ(::mkfifo(QFile::encodeName(source("stream.mp3")).constData(), 0600), 0);
    // The link looks like a WAV by name but leads to a character device, so the kind of file has
    // to be judged by the link's target.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), source("zeros.wav")));
    // Builds the expected text from MediaError itself, so the test follows that class's wording
    // and checks just the reason given.
    const auto unreadable = [](const char* name) {
        return MediaError::readerSetupFailed(QString::fromLatin1(name) + QStringLiteral(" holds no readable audio"))
            .description();
    };
    EXPECT_EQ(failure(source("stream.mp3")), unreadable("stream.mp3"));
    EXPECT_EQ(failure(source("zeros.wav")), unreadable("zeros.wav"));

    // The good files stand first and last, so a batch that stopped or hung at either special file
    // would lose "three".
    const QList<QUrl> urls { QUrl::fromLocalFile(source("one.wav")), QUrl::fromLocalFile(source("stream.mp3")),
        QUrl::fromLocalFile(source("zeros.wav")), QUrl::fromLocalFile(source("three.wav")) };
    // Far longer than two one-second files need; a batch stuck on opening the FIFO would run into
    // this limit.
    const auto results = runTask(service->importFiles(urls, context(), false), 10000);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].note->title(), QStringLiteral("one"));
    EXPECT_EQ(results[1].note->title(), QStringLiteral("three"));
    EXPECT_EQ(recordingFiles().size(), 2);
    EXPECT_EQ(storedNotes(), 2);
}

TEST_F(AudioImportTest, ALengthThatDoesNotComeInTimeGivesTheFileUp)
{
    writeToneWav(source("slow.wav"), 16000, 1, 1.0, 440);
    writeToneWav(source("quick.wav"), 16000, 1, 1.0, 440);
    // The slow file's length never comes while the test runs: without the
    // time-out the batch would hang here.
    const auto gate = std::make_shared<QSemaphore>();
    // Real milliseconds, kept short because the test has to sit through them once for slow.wav.
    services.durationTimeoutMs = 200;
    // The lambda shares ownership of the semaphore, so a reader still blocked in acquire() keeps
    // it alive even after the test body has returned.
    services.readDuration = [gate](const QString& path) -> std::optional<double> {
        // Copies are named by UUID, so this match relies on the length being read from the picked
        // file's own path.
        if (path.endsWith(QStringLiteral("slow.wav")))
            gate->acquire();
        return 1.0;
    };
    // The fixture built its service before these two settings were changed, so a new one is made
    // with them. It has no transcriber, and the batch below asks for no transcription.
    service = std::make_unique<AudioImportService>(services);
    const QList<QUrl> urls { QUrl::fromLocalFile(source("slow.wav")), QUrl::fromLocalFile(source("quick.wav")) };
    const auto results = runTask(service->importFiles(urls, context(), false), 10000);
    // Lets the blocked reader finish. It comes after the batch has returned, so the length cannot
    // arrive in time by accident.
    gate->release();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].note->title(), QStringLiteral("quick"));
    // The file given up leaves no copy behind; the one found belongs to "quick".
    EXPECT_EQ(recordingFiles().size(), 1);
}

TEST_F(AudioImportTest, ACloudFileIsAwaitedWithItsStatusShown)
{
    int statusChanges = 0;
    // Counts changes so that the first case can prove the status was not even set and cleared
    // again in between.
    QObject::connect(service.get(), &AudioImportService::iCloudDownloadStatusChanged, [&] { ++statusChanges; });
    const QString cloudFolder = home.path() + QStringLiteral("/iCloud Drive");
    QDir().mkpath(cloudFolder);
    const QString present = cloudFolder + QStringLiteral("/talk.wav");
    writeToneWav(present, 16000, 1, 1.0, 440);

    // Current: no text, no request.
    cloud.values = CloudFileStatus::Values { CloudFileStatus::current, false };
    // Finishes without the fake clock being moved, so a current file is not made to wait for a
    // poll.
    runTask(service->waitForICloudDownload(present));
    EXPECT_EQ(statusChanges, 0);
    EXPECT_TRUE(cloud.requested.isEmpty());

    // Not downloaded yet but readable with bytes: proceeds after one poll.
    cloud.values = CloudFileStatus::Values { QStringLiteral("notDownloaded"), false };
    // The task is kept instead of run to its end, so the status can be read while the download is
    // awaited.
    QCoro::Task<> waiting = service->waitForICloudDownload(present);
    ASSERT_TRUE(waitUntil([&] { return service->iCloudDownloadStatus().has_value(); }));
    EXPECT_EQ(*service->iCloudDownloadStatus(), QStringLiteral("Downloading talk.wav..."));
    EXPECT_EQ(cloud.requested, QStringList { present });
    // One poll interval. The fake clock moves by hand, so the wait cannot end before the checks
    // above.
    clock.advance(200);
    runTask(std::move(waiting));
    EXPECT_FALSE(service->iCloudDownloadStatus().has_value());

    // Neither current nor readable: a time-out after 60 s, the text cleared.
    const QString absent = cloudFolder + QStringLiteral("/missing.wav");
    // The cloud answer is still "notDownloaded", and no file exists at this path, so neither way
    // of finishing is open.
    QCoro::Task<> stuck = service->waitForICloudDownload(absent);
    // 300 steps of 200 ms make exactly 60000 ms. The limit has to be passed, not just reached, so
    // step 301 ends the wait.
    for (int i = 0; i < 300; ++i)
        clock.advance(200);
    EXPECT_TRUE(service->iCloudDownloadStatus().has_value()); // exactly 60 s: not yet
    clock.advance(200);
    try {
        runTask(std::move(stuck));
        // Reached if the task returns normally; without it a missing time-out would go unnoticed.
        ADD_FAILURE() << "no time-out";
    } catch (const AudioImportService::ImportError& error) {
        EXPECT_EQ(error.kind(), AudioImportService::ImportError::Case::iCloudDownloadTimeout);
    }
    // The status is cleared on failure as well as on success, so no download text stays on show
    // after the time-out.
    EXPECT_FALSE(service->iCloudDownloadStatus().has_value());

    // The platform's own answer: every file is current.
    EXPECT_EQ(CloudFileStatus::platform().read(present)->downloadingStatus, CloudFileStatus::current);
}

} // namespace
} // namespace corvane::test
