#include "app/recording/UnreferencedRecordingFiles.h"

#include "app/recording/RecordingSessionMarker.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/UuidString.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::test {

namespace {

// A real store in a private home; recordings live in its Documents folder.
class UnreferencedRecordingFilesTest : public ::testing::Test {
public:
    UnreferencedRecordingFilesTest()
        : container(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")))
        , context(container.mainContext())
    {
        NoteRecording::storageBaseURLProvider = [this] { return std::optional(QUrl::fromLocalFile(home.documents())); };
        options.clock = &clock;
    }
    ~UnreferencedRecordingFilesTest() override { NoteRecording::storageBaseURLProvider = nullptr; }

    // A file in the recordings folder, last changed an hour before the clock.
    QString audio(const QString& name, qint64 ageSeconds = 3600)
    {
        const QString path = home.documents() + QStringLiteral("/recordings/") + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("audio");
        out.close();
        const qint64 seconds = clock.now().toSecsSinceEpoch() - ageSeconds;
        const struct timespec times[2] = { { time_t(seconds), 0 }, { time_t(seconds), 0 } };
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return path;
    }
    std::shared_ptr<NoteRecording> recording(const std::shared_ptr<Note>& note)
    {
        auto made = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
        note->addToRecordings(made);
        context.insert(made);
        return made;
    }
    std::shared_ptr<Note> note()
    {
        auto made = std::make_shared<Note>();
        context.insert(made);
        return made;
    }

    TestHome home;
    FakeClock clock;
    ModelContainer container;
    ModelContext& context;
    UnreferencedRecordingFiles::Options options;
};

} // namespace

// Only audio no recording could ever find again goes: files named by a row's
// path or trim snapshot, by a soft-deleted note's row (it can be restored),
// by the name the path repair would link for a row without a path, files of
// a session crash recovery found or still marks, files too new to judge and
// files that are not audio all stay.
TEST_F(UnreferencedRecordingFilesTest, OnlyAudioThatNoRecordingOrSessionNamesIsRemoved)
{
    auto live = note();
    auto stored = recording(live);
    const QString storedFile = audio(uuidString(stored->id()) + QStringLiteral(".m4a"));
    stored->setLocalFilePath(QStringLiteral("recordings/") + QFileInfo(storedFile).fileName());
    const QString snapshot = audio(QStringLiteral("trimmed-before.original.m4a"));
    stored->setOriginalSnapshotPath(QStringLiteral("recordings/trimmed-before.original.m4a"));

    auto deleted = note();
    auto restorable = recording(deleted);
    const QString restorableFile = audio(QStringLiteral("restorable.m4a"));
    restorable->setLocalFilePath(QStringLiteral("recordings/restorable.m4a"));
    deleted->softDelete(clock);

    auto unlinked = recording(live);
    const QString byId = audio(uuidString(unlinked->id()).toLower() + QStringLiteral(".wav"));
    auto named = recording(live);
    named->setOriginalFilename(QStringLiteral("Interview.mp3"));
    const QString byName = audio(QStringLiteral("Interview.mp3"));
    context.save();

    const QString recovered = audio(QStringLiteral("corvane_recovered_SESSION-FOUND_1.m4a"));
    const QString marked = audio(QStringLiteral("corvane_mixed_SESSION-MARKED.m4a"));
    RecordingSessionMarker::save(
        { QStringLiteral("SESSION-MARKED"), std::nullopt, clock.now(), QStringLiteral("coreAudioTap") });
    options.protectedSessionIds = { QStringLiteral("SESSION-FOUND") };
    const QString fresh = audio(QStringLiteral("just-placed.m4a"), 60);
    const QString notAudio = audio(QStringLiteral("readme.txt"));
    const QString trimming = audio(QStringLiteral("x.trimming.m4a"));

    const QString orphan = audio(uuidString(QUuid::createUuid()) + QStringLiteral(".m4a"));
    const QString orphanSnapshot = audio(QStringLiteral("gone.original.m4a"));

    EXPECT_EQ(UnreferencedRecordingFiles::remove(context, options), 2);
    for (const QString& kept :
        { storedFile, snapshot, restorableFile, byId, byName, recovered, marked, fresh, notAudio, trimming })
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_FALSE(QFileInfo::exists(orphanSnapshot));

    // Once is enough: a second pass finds nothing more.
    EXPECT_EQ(UnreferencedRecordingFiles::remove(context, options), 0);
}

// A link in the recordings folder is never followed: what it points to stays.
TEST_F(UnreferencedRecordingFilesTest, ALinkIsLeftAlone)
{
    const QString target = home.path() + QStringLiteral("/elsewhere.m4a");
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.close();
    QDir().mkpath(home.documents() + QStringLiteral("/recordings"));
    const QString link = home.documents() + QStringLiteral("/recordings/link.m4a");
    ASSERT_TRUE(QFile::link(target, link));
    audio(QStringLiteral("orphan.m4a"));

    EXPECT_EQ(UnreferencedRecordingFiles::remove(context, options), 1);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
}

} // namespace corvane::test
