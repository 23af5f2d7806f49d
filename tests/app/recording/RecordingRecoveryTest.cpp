/*
 * Tests the recovery of recordings that were never finished, with real segment files, a real store
 * file and a fake clock. Most tests write segments and session markers, let findOrphanedSessions
 * decide what can be saved, pass an entry to recoverAndAttach, then inspect the note, the markers,
 * the temporary folder and the remote records. Files belong to a session through the id in their
 * name; the marker adds the note and the start time. Discovery itself deletes stale markers and
 * worthless files, so the order of calls matters. The later tests cover cleanup of placeholders,
 * temporary files and trims, and a recorder process that is killed.
 */
#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/RecordingRecoveryService.h"
#include "app/recording/RecordingSessionMarker.h"
#include "app/recording/StorageManager.h"
#include "core/media/AudioFileDuration.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <cmath>
#include <numbers>

namespace corvane::test {
namespace {

using Service = RecordingRecoveryService;

// Unlike an empty result, "<missing>" shows that the file could not be opened, so a comparison
// tells an absent file from an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs SQL on the store file over a connection of its own.
void execOnStore(const QString& path, const char* sql)
{
    // This connection is separate from the container's, so a statement changes the store beneath
    // the model layer. That is how a test can make a later save fail.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Collects remote log records in memory. The sink captures this object's address, so the object
// must stay in place and outlive whatever holds the sink.
struct Remote {
    struct Record {
        QString message;
        RemoteLogger::Metadata metadata;
    };
    std::vector<Record> records;
    RemoteLogSink sink()
    {
        RemoteLogSink sink;
        sink.log = [this](const QString& message, RemoteLogger::Level, RemoteLogger::Category,
                       const RemoteLogger::Metadata& metadata) {
            records.push_back({ message, metadata });
        };
        return sink;
    }
    std::vector<Record> named(const QString& message) const
    {
        // Returns copies, so a result stays valid when more records arrive later in the test.
        std::vector<Record> out;
        for (const Record& r : records)
            if (r.message == message)
                out.push_back(r);
        return out;
    }
};

// A private home with a real store file, a temporary recordings folder and
// the capture's own writer for segment files.
class RecordingRecoveryTest : public ::testing::Test {
public:
    RecordingRecoveryTest()
        : container(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")))
        , context(container.mainContext())
    {
        NoteRecording::storageBaseURLProvider = [this] { return std::optional(QUrl::fromLocalFile(home.documents())); };
        services.clock = &clock;
        services.remoteLog = remote.sink();
        // Two separate folders: segments and converted audio live in the first, while the trim
        // tests put their unfinished files in the second.
        services.tempFolder = [this] { return temp.path(); };
        services.systemTemporaryFolder = [this] { return systemTemp.path(); };
    }
    // The provider is static and its lambda captures this fixture. Left in place, it would refer
    // to a destroyed object as soon as a later test resolved a recording's path.
    ~RecordingRecoveryTest() override { NoteRecording::storageBaseURLProvider = nullptr; }

    // `seconds` of a tone through the capture's segment writer.
    QString adts(const QString& name, double seconds, double hz = 440)
    {
        const QString path = temp.filePath(name);
        CompressedAudioWriter writer(path, { 48000, 1 }, 32000, 16000);
        AudioPCMBuffer buffer({ 48000, 1 }, 480);
        // Rounded rather than cut off, so that a product such as 2.2 * 48000 cannot lose a frame
        // to floating-point error.
        const qint64 total = qint64(std::llround(seconds * 48000));
        // Each buffer holds 480 frames, 10 ms at 48 kHz; a length that is no multiple of that ends
        // with a shorter one. The sine uses the frame's position in the whole file, so the tone
        // has no jumps between buffers.
        for (qint64 frame = 0; frame < total; frame += 480) {
            const int n = int(std::min<qint64>(480, total - frame));
            for (int i = 0; i < n; ++i)
                buffer.channel(0)[i] = float(0.4 * std::sin(2 * std::numbers::pi * hz * double(frame + i) / 48000.0));
            buffer.setFrameLength(n);
            writer.write(buffer);
            // Pauses for 1 ms after every 50 buffers, half a second of audio, so the writer does
            // not get everything in one burst.
            if ((frame / 480) % 50 == 49)
                QThread::msleep(1);
        }
        // The file is complete only after finish has run to its end, so a test must not scan the
        // folder before this returns.
        EXPECT_TRUE(runTask(writer.finish(), 20000));
        return path;
    }
    // Fills the file with plain bytes that are not audio. This suits tests that look at names,
    // sizes and ages; a count of 0 makes the empty segment a crash can leave.
    QString file(const QString& name, qsizetype bytes = 10)
    {
        QFile out(temp.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(bytes, 'x'));
        return out.fileName();
    }
    static void mark(const QString& sessionId, std::optional<QUuid> noteId = std::nullopt)
    {
        // The fixed start of 09:00 UTC differs from the time in the ids used below: 1767268800 is
        // 12:00 UTC on the same day. A test can therefore tell which of the two sources was used.
        RecordingSessionMarker::save({ sessionId, noteId, QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC),
            QStringLiteral("coreAudioTap") });
    }
    static QStringList markerIds()
    {
        QStringList ids;
        for (const auto& marker : RecordingSessionMarker::loadAll())
            ids << marker.sessionId;
        return ids;
    }
    std::shared_ptr<Note> makeNote()
    {
        auto note = std::make_shared<Note>(QStringLiteral("Standup"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context.insert(note);
        context.save();
        return note;
    }
    std::shared_ptr<NoteRecording> placeholderIn(const std::shared_ptr<Note>& note, qint64 sortOrder)
    {
        // A duration of 0 and no file path make this the empty row that an interrupted recording
        // leaves in its note. It is dated ten minutes back so its time differs from the clock's.
        auto placeholder = std::make_shared<NoteRecording>(0, sortOrder, std::nullopt, clock);
        placeholder->setRecordedAt(clock.now().addSecs(-600));
        note->addToRecordings(placeholder);
        context.insert(placeholder);
        context.save();
        return placeholder;
    }
    QStringList tempNames() const { return QDir(temp.path()).entryList(QDir::Files, QDir::Name); }
    std::optional<Service::RecoveryResult> recover(const Service::RecoveryInfo& info)
    {
        // Waits for the asynchronous recovery, for up to a minute because it converts audio. An
        // empty result means that nothing was attached.
        return runTask(Service::recoverAndAttach(info, context, QStringLiteral("en"), services), 60000);
    }

    // The order of these members matters. The container's path is built from home and the context
    // is a reference into the container, so home has to be constructed first and destroyed last.
    TestHome home;
    QTemporaryDir temp;
    QTemporaryDir systemTemp;
    FakeClock clock;
    ModelContainer container;
    ModelContext& context;
    Remote remote;
    Service::Services services;
};

TEST_F(RecordingRecoveryTest, SessionIdsComeFromTheTextBeforeTheFirstUnderscore)
{
    // After a known prefix the id runs up to the next underscore: "1767268800_rot1767270000" gives
    // 1767268800. A recovered file repeats its source's name, but only the first id counts. An
    // unknown prefix or an empty id gives nothing.
    const std::vector<std::pair<const char*, std::optional<QString>>> cases = {
        { "corvane_sys_1767268800.aac", QStringLiteral("1767268800") },
        { "corvane_sys_1767268800_rot1767270000.aac", QStringLiteral("1767268800") },
        { "corvane_sys_1767268800_tap1767270000-2.aac", QStringLiteral("1767268800") },
        { "corvane_sys_1767268800_stall1767270000.aac", QStringLiteral("1767268800") },
        { "corvane_mic_1767268800_recovery_1767269000.aac", QStringLiteral("1767268800") },
        { "corvane_recovered_1767268800_corvane_sys_1767268800.m4a", QStringLiteral("1767268800") },
        { "corvane_mixed_1767268800.m4a", QStringLiteral("1767268800") },
        { "other.m4a", std::nullopt },
        { "corvane_sys_.aac", std::nullopt },
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(Service::sessionIdOf(QString::fromUtf8(name)), id) << name;
}

TEST_F(RecordingRecoveryTest, DiscoveryClearsStaleMarkersAndEmptySessionsAndKeepsWhatHoldsAudio)
{
    // Markers with nothing in the folder, and a session whose only segment is empty.
    mark(QStringLiteral("100"));
    mark(QStringLiteral("200"));
    file(QStringLiteral("corvane_sys_200.aac"), 0);
    LogCapture log("Audio");
    // Looking for sessions also tidies up: the marker without files is cleared, and the session
    // with only a zero-byte segment loses both its marker and its file.
    EXPECT_TRUE(Service::findOrphanedSessions(services).isEmpty());
    EXPECT_TRUE(markerIds().isEmpty());
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("Recovery: no files found for marker session 100, clearing stale marker")));
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("corvane_sys_200.aac"))));
    EXPECT_EQ(remote.named(QStringLiteral("Recovery: zero-byte segments skipped")).size(), 1u);
    EXPECT_EQ(remote.named(QStringLiteral("Recovery: session lost — all segments zero-byte")).size(), 1u);

    // Under two seconds is discarded with its files; two seconds is kept.
    adts(QStringLiteral("corvane_sys_300.aac"), 1.9);
    // Neither 300 nor 400 has a marker, so both are found through their file names alone. The
    // limit of two seconds is inclusive.
    adts(QStringLiteral("corvane_sys_400.aac"), 2.0);
    const auto found = Service::findOrphanedSessions(services);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].sessionId, QStringLiteral("400"));
    EXPECT_GE(found[0].estimatedDuration, 2.0);
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(QStringLiteral("corvane_sys_300.aac"))));
    // A scanned numeric id starts at that second.
    EXPECT_EQ(found[0].startTime, QDateTime::fromSecsSinceEpoch(400, Qt::UTC));
}

TEST_F(RecordingRecoveryTest, DiscoveryGroupsFilesPerSessionWithoutExtraSessions)
{
    const QString id = QStringLiteral("1767268800");
    mark(id);
    adts(QStringLiteral("corvane_sys_1767268800.aac"), 2.2);
    adts(QStringLiteral("corvane_sys_1767268800_tap1767268900.aac"), 2.2);
    adts(QStringLiteral("corvane_sys_1767268800_stall1767269000.aac"), 2.2);
    adts(QStringLiteral("corvane_mic_1767268800.aac"), 2.2);
    // A session id that only begins like the marked one is another session.
    adts(QStringLiteral("corvane_sys_17672688001.aac"), 2.2);
    // Dismissed ids are never scanned.
    adts(QStringLiteral("corvane_sys_555.aac"), 2.2);
    // Kept in the user defaults, so a dismissal is meant to last beyond one run; the id must match
    // the one taken from the file name.
    UserDefaults::standard().setValue(QStringLiteral("RecoveryDismissedSessionIds"), QStringList { "555" });
    // A microphone-only session is the meeting's audio too.
    mark(QStringLiteral("777"));
    adts(QStringLiteral("corvane_mic_777.aac"), 2.5);

    const auto found = Service::findOrphanedSessions(services);
    QStringList ids;
    for (const auto& info : found)
        ids << info.sessionId;
    // Marked sessions come first, then those found only by scanning names. The id 17672688001 is
    // compared as a whole and not as a prefix match, so its file does not end up in the first
    // session.
    EXPECT_EQ(ids, QStringList({ id, "777", "17672688001" }));
    EXPECT_EQ(found[0].systemFiles.size(), 3);
    EXPECT_EQ(found[0].micFiles.size(), 1);
    // Three system files of 2.2 s make 6.6 s. The microphone file covers the same time and is not
    // added; its length counts only for a session without system files, as with 777.
    EXPECT_NEAR(found[0].estimatedDuration, 6.6, 0.5);
    // The marker's 09:00 wins over the 12:00 that the numeric id would give.
    EXPECT_EQ(found[0].startTime, QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));
    EXPECT_TRUE(found[1].systemFiles.isEmpty());
    EXPECT_EQ(found[1].micFiles.size(), 1);
    EXPECT_NEAR(found[1].estimatedDuration, 2.5, 0.2);
}

TEST_F(RecordingRecoveryTest, FinalizedFilesPreferTheMixedFileThenEarlierRecoveriesInNumericOrder)
{
    const QString id = QStringLiteral("900");
    adts(QStringLiteral("corvane_sys_900.aac"), 2.2);
    // Converted files are any audio the reader opens.
    QFile::copy(adts(QStringLiteral("seed.aac"), 2.2), temp.filePath(QStringLiteral("corvane_mixed_900.m4a")));
    QFile::copy(
        temp.filePath(QStringLiteral("seed.aac")), temp.filePath(QStringLiteral("corvane_recovered_900_10.m4a")));
    QFile::copy(
        temp.filePath(QStringLiteral("seed.aac")), temp.filePath(QStringLiteral("corvane_recovered_900_2.m4a")));
    QFile::copy(temp.filePath(QStringLiteral("seed.aac")), temp.filePath(QStringLiteral("corvane_segment_900_1.m4a")));
    const auto listing = *StorageManager::listEntries(temp.path());
    // A mixed file already contains the whole session, so it is returned alone even though
    // recovered files are present. The raw segment is not a finished file and is not listed.
    EXPECT_EQ(
        Service::collectFinalizedFiles(id, listing, false), QStringList { temp.filePath("corvane_mixed_900.m4a") });
    QFile::remove(temp.filePath(QStringLiteral("corvane_mixed_900.m4a")));
    // The listing is a snapshot of the folder, so it has to be read again after the mixed file is
    // removed.
    const auto without = *StorageManager::listEntries(temp.path());
    EXPECT_TRUE(Service::collectFinalizedFiles(id, without, false).isEmpty());
    // The last argument admits files from earlier recoveries. They are ordered by number, 2 before
    // 10, where a plain text sort would put 10 first. The corvane_segment file is left out in both
    // cases.
    EXPECT_EQ(Service::collectFinalizedFiles(id, without, true),
        QStringList({ temp.filePath("corvane_recovered_900_2.m4a"), temp.filePath("corvane_recovered_900_10.m4a") }));
}

TEST_F(RecordingRecoveryTest, RecoveryReplacesTheEmptyPlaceholderAndTakesSegmentsInTimeOrder)
{
    const auto note = makeNote();
    // This recording has a duration and a path, so it is not a placeholder and must survive the
    // recovery untouched.
    auto earlier = std::make_shared<NoteRecording>(30, 5, std::nullopt, clock);
    earlier->setLocalFilePath(QStringLiteral("recordings/earlier.m4a"));
    note->addToRecordings(earlier);
    context.insert(earlier);
    const auto placeholder = placeholderIn(note, 6);
    const QDateTime placeholderTime = placeholder->recordedAt();
    const QString id = QStringLiteral("1767268800");
    mark(id, note->id());
    // The later segments are larger: order must come from the names.
    adts(QStringLiteral("corvane_sys_1767268800.aac"), 2.0, 300);
    // Sorted as text, "_1767270000" would come before "_rot1767269000"; by time it comes after.
    // Each segment has its own length, so the durations checked below show which file became which
    // part.
    adts(QStringLiteral("corvane_sys_1767268800_1767270000.aac"), 3.0, 500);
    adts(QStringLiteral("corvane_sys_1767268800_rot1767269000.aac"), 4.0, 700);
    adts(QStringLiteral("corvane_mic_1767268800.aac"), 2.0, 900);
    // Its time, 1767269500, lies between the second and third system segments and matches neither,
    // so it becomes a part of its own in third place.
    adts(QStringLiteral("corvane_mic_1767268800_recovery_1767269500.aac"), 2.5, 1100);

    const auto found = Service::findOrphanedSessions(services);
    ASSERT_EQ(found.size(), 1);
    const auto result = recover(found[0]);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->noteId, note->id());
    std::vector<std::shared_ptr<NoteRecording>> parts;
    for (const auto& recording : note->recordings())
        if (recording->sourceRecordingSessionId() == id)
            parts.push_back(recording);
    std::sort(parts.begin(), parts.end(),
        [](const auto& a, const auto& b) { return *a->sourceRecordingPartIndex() < *b->sourceRecordingPartIndex(); });
    // Three system segments and the microphone segment without a system counterpart.
    ASSERT_EQ(parts.size(), 4u);
    // In time order the parts are the first segment of 2 s, the rot segment of 4 s, the lone
    // microphone segment of 2.5 s and the last segment of 3 s.
    EXPECT_NEAR(parts[0]->duration(), 2.0, 0.3);
    EXPECT_NEAR(parts[1]->duration(), 4.0, 0.3);
    EXPECT_NEAR(parts[2]->duration(), 2.5, 0.3);
    EXPECT_NEAR(parts[3]->duration(), 3.0, 0.3);
    // The first part takes over the placeholder's time and position, so the note keeps its order.
    // The following parts count on from 6, which puts the fourth at 9.
    EXPECT_EQ(parts[0]->recordedAt(), placeholderTime);
    EXPECT_EQ(parts[0]->sortOrder(), 6);
    EXPECT_EQ(parts[1]->sortOrder(), 7);
    EXPECT_EQ(parts[3]->sortOrder(), 9);
    for (const auto& part : parts)
        EXPECT_TRUE(part->localFileExists());
    EXPECT_EQ(note->recordings().size(), 5u); // the placeholder is gone
    EXPECT_TRUE(markerIds().isEmpty());
    EXPECT_TRUE(tempNames().isEmpty());
    const auto restored = remote.named(QStringLiteral("Recovery: recording restored"));
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].metadata.value(QStringLiteral("created_new_note")), QStringLiteral("false"));
    EXPECT_TRUE(
        remote.named(QStringLiteral("Recovery: attached audio far shorter than recovered — possible segment loss"))
            .empty());

    // Run again: already persisted, nothing doubled.
    adts(QStringLiteral("corvane_sys_1767268800.aac"), 2.0);
    // Restores the marker and one source file, the state after a run that saved its recordings but
    // ended before cleaning up.
    mark(id, note->id());
    const auto again = Service::findOrphanedSessions(services);
    ASSERT_EQ(again.size(), 1);
    const auto second = recover(again[0]);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->recording, parts[0]);
    // The file on disk lasts only 2 s, so the total must come from the stored parts: 2 + 4 + 2.5 +
    // 3 = 11.5.
    EXPECT_NEAR(second->duration, 11.5, 1.0);
    EXPECT_EQ(note->recordings().size(), 5u);
    EXPECT_TRUE(markerIds().isEmpty());
    EXPECT_TRUE(tempNames().isEmpty());
}

TEST_F(RecordingRecoveryTest, ARecoveredMixRunsToTheEndOfTheLongerTrack)
{
    const auto note = makeNote();
    const QString id = QStringLiteral("1767268800");
    mark(id, note->id());
    // The system audio ends a second before the microphone does.
    adts(QStringLiteral("corvane_sys_1767268800.aac"), 2.0, 300);
    // The tracks use different tones, 300 and 900 Hz, so their shares can be measured separately
    // in the mixed result.
    adts(QStringLiteral("corvane_mic_1767268800.aac"), 3.0, 900);

    const auto found = Service::findOrphanedSessions(services);
    ASSERT_EQ(found.size(), 1);
    const auto result = recover(found[0]);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->recording);
    EXPECT_NEAR(result->recording->duration(), 3.0, 0.15);
    const std::optional<QUrl> url = result->recording->fileURL();
    ASSERT_TRUE(url);
    int rate = 0;
    const std::vector<float> samples = decodeAudio(url->toLocalFile(), &rate);
    ASSERT_GT(rate, 0);
    // Guards the iterators below: a shorter result would make the range up to 2.9 s run past the
    // end of the vector.
    ASSERT_GE(samples.size(), size_t(2.9 * rate));
    // The microphone's last second is there, with the system track silent.
    const std::vector<float> tail(samples.begin() + qsizetype(2.2 * rate), samples.begin() + qsizetype(2.9 * rate));
    // The ratio shows that the microphone dominates, but it could also hold in near silence. The
    // second check therefore asks for a minimum power as well.
    EXPECT_GT(tonePower(tail, rate, 900), 100 * tonePower(tail, rate, 300));
    EXPECT_GT(tonePower(tail, rate, 900), 1e-3);
}

TEST_F(RecordingRecoveryTest, WithoutANoteANewOneIsMadeAndASyncedOrTranscribedRecordingIsNeverReplaced)
{
    // No marker is saved for this session, so there is no note to attach to. The recovery creates
    // one and names it after the start time read from the id.
    adts(QStringLiteral("corvane_sys_1767268800.aac"), 2.2);
    const auto found = Service::findOrphanedSessions(services);
    ASSERT_EQ(found.size(), 1);
    const auto result = recover(found[0]);
    ASSERT_TRUE(result);
    FetchDescriptor<Note> all;
    const auto notes = context.fetch(all);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(
        notes[0]->title(), NoteRecording::defaultFileName(QDateTime::fromSecsSinceEpoch(1767268800, Qt::UTC)));
    EXPECT_EQ(remote.named(QStringLiteral("Recovery: recording restored"))[0].metadata.value(
                  QStringLiteral("created_new_note")),
        QStringLiteral("true"));

    // A recording without a file that reached the server, and one with a transcript, stay.
    const auto note = makeNote();
    // Both rows have no duration and no file, just like a placeholder that may be replaced. Only
    // the server id and the transcript protect them, so the new recording is added beside them and
    // the note ends up with three.
    auto synced = placeholderIn(note, 0);
    synced->setServerId(QUuid::createUuid());
    auto transcribed = placeholderIn(note, 1);
    transcribed->setTranscription(std::make_shared<LocalTranscription>(QStringLiteral("hello"), clock));
    context.save();
    mark(QStringLiteral("1767269999"), note->id());
    adts(QStringLiteral("corvane_sys_1767269999.aac"), 2.2);
    const auto next = Service::findOrphanedSessions(services);
    ASSERT_EQ(next.size(), 1);
    ASSERT_TRUE(recover(next[0]));
    EXPECT_EQ(note->recordings().size(), 3u);
    EXPECT_FALSE(synced->isDeleted());
    EXPECT_FALSE(transcribed->isDeleted());
}

TEST_F(RecordingRecoveryTest, AFailedSaveKeepsTheMarkerAndTheFiles)
{
    const auto note = makeNote();
    const QString id = QStringLiteral("1767268800");
    mark(id, note->id());
    const QString segment = adts(QStringLiteral("corvane_sys_1767268800.aac"), 2.2);
    const auto found = Service::findOrphanedSessions(services);
    ASSERT_EQ(found.size(), 1);
    const QString store = home.dataHome() + QStringLiteral("/store/default.store");
    // The trigger aborts inserts into the recordings table. The audio is converted as usual and
    // the failure comes only when the store is saved, the point at which deleted sources could not
    // be brought back.
    execOnStore(
        store, "CREATE TRIGGER refuse BEFORE INSERT ON ZNOTERECORDING BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_FALSE(recover(found[0]));
    // The marker has to stay, because it alone links the session to its note for the next attempt.
    EXPECT_EQ(markerIds(), QStringList { id });
    // The converted audio waits in the temporary folder for the next start.
    EXPECT_TRUE(QFileInfo::exists(segment)
        || QFileInfo::exists(temp.filePath(QStringLiteral("corvane_recovered_1767268800_corvane_sys_1767268800.m4a"))));
    EXPECT_EQ(remote.named(QStringLiteral("Recovery: store save failed during recovery")).size(), 1u);
    // The object in memory must not keep the recording either; otherwise the note would show audio
    // that the store never accepted.
    EXPECT_TRUE(note->recordings().empty());

    // The next start recovers it.
    execOnStore(store, "DROP TRIGGER refuse;");
    // Works from whichever file survived, the segment or its converted copy. Exactly one recording
    // must result, so the failed attempt may not leave a second one behind.
    const auto again = Service::findOrphanedSessions(services);
    ASSERT_EQ(again.size(), 1);
    ASSERT_TRUE(recover(again[0]));
    EXPECT_EQ(note->recordings().size(), 1u);
    EXPECT_TRUE(markerIds().isEmpty());
}

TEST_F(RecordingRecoveryTest, SegmentLossIsReportedBelowEightyPercent)
{
    const QString message
        = QStringLiteral("Recovery: attached audio far shorter than recovered — possible segment loss");
    // Exactly 80 of 100 seconds is still accepted; only less than that counts as a loss. With 70
    // attached the record gives 100 - 70 = 30 seconds lost.
    Service::reportSegmentLoss(QStringLiteral("1"), 80, 100, 4, 4, services);
    EXPECT_TRUE(remote.named(message).empty());
    Service::reportSegmentLoss(QStringLiteral("1"), 70, 100, 4, 3, services);
    const auto lost = remote.named(message);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].metadata.value(QStringLiteral("lost_sec")), QStringLiteral("30"));
    EXPECT_EQ(lost[0].metadata.value(QStringLiteral("attached_sec")), QStringLiteral("70"));
}

TEST_F(RecordingRecoveryTest, PlaceholderCleanupDeletesOnlyEmptyOldOnes)
{
    const auto note = makeNote();
    // Builds rows that differ only in the properties the cleanup looks at: age, duration,
    // transcript text and server id. None of them has a file.
    const auto make = [&](qint64 ageSeconds, double duration, std::optional<QString> text, bool server) {
        auto recording = std::make_shared<NoteRecording>(duration, 0, std::nullopt, clock);
        recording->setRecordedAt(clock.now().addSecs(-ageSeconds));
        if (text)
            recording->setTranscription(std::make_shared<LocalTranscription>(*text, clock));
        if (server)
            recording->setServerId(QUuid::createUuid());
        note->addToRecordings(recording);
        context.insert(recording);
        return recording;
    };
    const auto young = make(30, 0, std::nullopt, false);
    const auto old = make(61, 0, std::nullopt, false);
    const auto synced = make(6000, 0, std::nullopt, true);
    const auto withText = make(600, 0, QStringLiteral("words"), false);
    const auto withDuration = make(600, 12.34, std::nullopt, false);
    const auto emptyTranscript = make(600, 0, QString(), false);
    context.save();
    // With a limit of 60 s the row aged 30 s is too young and the one aged 61 s goes. An empty
    // transcript counts as no transcript, so that row is the second one deleted.
    EXPECT_EQ(Service::cleanupOrphanedPlaceholders(context, 60, services), 2);
    EXPECT_FALSE(young->isDeleted());
    EXPECT_TRUE(old->isDeleted());
    EXPECT_FALSE(synced->isDeleted());
    EXPECT_FALSE(withText->isDeleted());
    EXPECT_FALSE(withDuration->isDeleted());
    EXPECT_TRUE(emptyTranscript->isDeleted());
    const auto kept = remote.named(QStringLiteral("orphan-cleanup: kept placeholder with real content (not deleted)"));
    // Only rows kept for their content are reported: the one with text and the one with a
    // duration. The young row and the synced row stay without a record.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].metadata.value(QStringLiteral("has_transcript_text")), QStringLiteral("true"));
    EXPECT_EQ(kept[1].metadata.value(QStringLiteral("duration")), QStringLiteral("12.3"));
    EXPECT_EQ(kept[1].metadata.value(QStringLiteral("has_transcript_text")), QStringLiteral("false"));
    // A second run finds nothing more to delete, so the cleanup can be repeated.
    EXPECT_EQ(Service::cleanupOrphanedPlaceholders(context, 60, services), 0);
}

TEST_F(RecordingRecoveryTest, TempCleanupDeletesByAgeClassAndSparesMarkedSessions)
{
    std::map<QString, qint64> ages;
    TempCleanup::Services cleanup;
    cleanup.clock = &clock;
    cleanup.remoteLog = remote.sink();
    cleanup.tempFolder = [this] { return temp.path(); };
    // Files created by the test are all new on disk, so their dates come from this table, keyed by
    // file name. A file without an entry has no known age.
    cleanup.fileAge = [&](const QFileInfo& info) -> std::optional<QDateTime> {
        const auto found = ages.find(info.fileName());
        return found == ages.end() ? std::nullopt : std::optional(clock.now().addSecs(-found->second));
    };
    const auto add = [&](const QString& name, qint64 age, qsizetype bytes = 10) {
        file(name, bytes);
        ages[name] = age;
    };
    // Raw segments outlive finished files: two days is kept, and one second over three days is
    // deleted. For mixed and recovered files the limit is one day, and exactly 86400 s is still
    // kept.
    add(QStringLiteral("corvane_sys_1_a.aac"), 2 * 86400);
    add(QStringLiteral("corvane_sys_2_a.aac"), 3 * 86400 + 1, 1'500'000);
    add(QStringLiteral("corvane_mixed_3.m4a"), 25 * 3600, 260'000);
    add(QStringLiteral("corvane_recovered_4.m4a"), 86400);
    // The name begins like a raw segment, yet it falls under the one-day limit. The more specific
    // prefix has to be recognised before the general one.
    add(QStringLiteral("corvane_sys_concat_5.aac"), 86400 + 1, 0);
    add(QStringLiteral("corvane_mic_77.aac"), 10 * 86400);
    add(QStringLiteral("corvane_segment_6_1.m4a"), 100 * 86400);
    add(QStringLiteral("notes.txt"), 100 * 86400);
    // The marker protects the microphone file despite its ten days, since that session may still
    // be recovered. The corvane_segment file and notes.txt stay for another reason: the cleanup
    // has no age limit for such names.
    mark(QStringLiteral("77"));
    TempCleanup::run(cleanup);
    EXPECT_EQ(tempNames(),
        QStringList({ "corvane_mic_77.aac", "corvane_recovered_4.m4a", "corvane_segment_6_1.m4a", "corvane_sys_1_a.aac",
            "notes.txt" }));
    const auto done = remote.named(QStringLiteral("Temp cleanup completed"));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].metadata.value(QStringLiteral("deleted_count")), QStringLiteral("3"));
    // 1,500,000 + 260,000 + 0 bytes. Megabytes are counted as a million bytes, so 1.76 is shown as
    // 1.8.
    EXPECT_EQ(done[0].metadata.value(QStringLiteral("freed_bytes")), QStringLiteral("1760000"));
    EXPECT_EQ(done[0].metadata.value(QStringLiteral("freed_mb")), QStringLiteral("1.8"));

    remote.records.clear();
    LogCapture log("Storage");
    // With nothing left to delete the cleanup sends no record at all, not one with a count of
    // zero.
    TempCleanup::run(cleanup);
    EXPECT_TRUE(remote.records.empty());
}

TEST_F(RecordingRecoveryTest, ExpiredTrimSnapshotsGoAfterSevenDays)
{
    const auto note = makeNote();
    QDir().mkpath(home.documents() + QStringLiteral("/recordings"));
    // Makes a trimmed recording whose untouched original is kept as a snapshot, so the trim could
    // be undone. Without the file only the stored path remains, as when the snapshot has already
    // vanished.
    const auto trimmed = [&](qint64 daysAgo, bool withFile) {
        auto recording = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
        const QString relative
            = QStringLiteral("recordings/%1.original.m4a").arg(recording->id().toString(QUuid::WithoutBraces));
        if (withFile) {
            QFile snapshot(home.documents() + QLatin1Char('/') + relative);
            EXPECT_TRUE(snapshot.open(QIODevice::WriteOnly));
        }
        recording->setOriginalSnapshotPath(relative);
        recording->setTrimmedAt(clock.now().addDays(-daysAgo));
        recording->setIsLocallyTrimmed(true);
        note->addToRecordings(recording);
        context.insert(recording);
        return std::pair(recording, home.documents() + QLatin1Char('/') + relative);
    };
    // The first is within the seven days. The other two are past them, and a missing snapshot file
    // must not stop the stored fields from being cleared.
    const auto [recent, recentFile] = trimmed(6, true);
    const auto [old, oldFile] = trimmed(8, true);
    const auto [gone, goneFile] = trimmed(8, false);
    context.save();
    TempCleanup::Services cleanup;
    cleanup.clock = &clock;
    LogCapture log("Storage");
    TempCleanup::removeExpiredTrimSnapshots(context, cleanup);
    EXPECT_TRUE(QFileInfo::exists(recentFile));
    EXPECT_TRUE(recent->trimmedAt());
    EXPECT_FALSE(QFileInfo::exists(oldFile));
    EXPECT_FALSE(old->trimmedAt());
    EXPECT_FALSE(old->originalSnapshotPath());
    // Only the way back is gone; the audio itself is still the trimmed version, so this flag has
    // to stay set.
    EXPECT_TRUE(old->isLocallyTrimmed());
    EXPECT_FALSE(gone->trimmedAt());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("TempCleanup: removed 2 expired trim snapshots")));
}

TEST_F(RecordingRecoveryTest, InterruptedTrimsAreRolledBack)
{
    const QString recordings = home.documents() + QStringLiteral("/recordings");
    QDir().mkpath(recordings);
    const auto touch = [](const QString& path, const QByteArray& content = "x") {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // The first id stands for a trim that was cut off while the main file was absent, the second
    // for one where the main file is in place. The second is in upper case, so the id's case must
    // not matter.
    const QString missing = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString present = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    touch(systemTemp.filePath(missing + ".trimming.m4a"));
    touch(recordings + "/" + missing + ".original.m4a", "original");
    touch(systemTemp.filePath(present + ".trimming.m4a"));
    touch(recordings + "/" + present + ".m4a", "trimmed");
    touch(recordings + "/" + present + ".original.m4a", "original");
    // The system temporary folder is shared with other programs, so a file there is touched only
    // if its name starts with a valid id. In the recordings folder the same suffix is enough for
    // removal.
    touch(systemTemp.filePath("notes.trimming.m4a"));
    touch(recordings + "/notes.trimming.m4a.trimming.m4a");
    LogCapture log("Storage");
    Service::rollbackOrphanTrims(services);
    // With the main file missing, the snapshot is the only full copy and is put back under the
    // main name. Where a main file exists it is left alone, and so is its snapshot.
    EXPECT_EQ(readAll(recordings + "/" + missing + ".m4a"), QByteArray("original"));
    EXPECT_FALSE(QFileInfo::exists(systemTemp.filePath(missing + ".trimming.m4a")));
    EXPECT_EQ(readAll(recordings + "/" + present + ".m4a"), QByteArray("trimmed"));
    EXPECT_TRUE(QFileInfo::exists(recordings + "/" + present + ".original.m4a"));
    EXPECT_TRUE(QFileInfo::exists(systemTemp.filePath("notes.trimming.m4a")));
    EXPECT_FALSE(QFileInfo::exists(recordings + "/notes.trimming.m4a.trimming.m4a"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("RecordingRecovery: removed orphan .trimming.m4a for notes")));
    EXPECT_EQ(log.lines().filter(QStringLiteral("restored primary")).size(), 1);

    // Without a recordings base nothing is looked at.
    NoteRecording::storageBaseURLProvider = [] { return std::optional<QUrl>(); };
    touch(systemTemp.filePath(missing + ".trimming.m4a"));
    const auto documents = NoteRecording::storageBaseURL();
    // The rollback runs here only if there really is no base folder. Should storageBaseURL still
    // return one, the block is skipped, so the rollback does not work on a folder outside the test
    // home.
    if (!documents) {
        Service::rollbackOrphanTrims(services);
        EXPECT_TRUE(QFileInfo::exists(systemTemp.filePath(missing + ".trimming.m4a")));
    }
}

// A recorder killed mid-recording: the next start attaches its audio to
// the note with only the unflushed tail lost, then the marker and sources go.
TEST_F(RecordingRecoveryTest, AKilledRecordingIsRecoveredIntoItsNoteAtTheNextStart)
{
    const auto note = makeNote();
    const QString id = QStringLiteral("1767268800");
    mark(id, note->id());
    const QString segment = temp.filePath(QStringLiteral("corvane_sys_1767268800.aac"));
    QProcess recorder;
    // A separate program does the recording, because SIGKILL ends a process without running
    // destructors or flushing buffers, and inside the test process it would end the test too.
    recorder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/corvane_test_recorder"),
        { segment, QStringLiteral("4") });
    ASSERT_TRUE(recorder.waitForStarted(10000));
    // The recorder must have reported stored audio before it is killed. The text after the first
    // space of its line is the number of seconds it had stored by then.
    ASSERT_TRUE(recorder.waitForReadyRead(30000));
    const double stored = QString::fromUtf8(recorder.readLine()).section(QLatin1Char(' '), 1).toDouble();
    ::kill(pid_t(recorder.processId()), SIGKILL);
    // Waits until the process is gone, so the segment file can no longer change while it is
    // scanned.
    recorder.waitForFinished(5000);
    const auto found = Service::findOrphanedSessions(services);
    ASSERT_EQ(found.size(), 1);
    const auto result = recover(found[0]);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->noteId, note->id());
    // Two limits: at most one of the four seconds may be lost, and the audio the recorder reported
    // as stored must be there, give or take 0.1 s.
    EXPECT_GE(result->duration, 4.0 - 1.0);
    EXPECT_GE(result->duration, stored - 0.1);
    ASSERT_EQ(note->recordings().size(), 1u);
    EXPECT_TRUE(note->recordings()[0]->localFileExists());
    EXPECT_TRUE(markerIds().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(segment));
}

} // namespace
} // namespace corvane::test
