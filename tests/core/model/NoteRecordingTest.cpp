/*
 * Checks how a recording's row and its audio file stay in step. A file is copied or moved below a
 * base folder, the row keeps a path relative to that folder, and later calls resolve the path,
 * test it, delete the file or decide whether a trim can be undone. The base folder provider, the
 * fallback resolver and the existence checker are static hooks, so setting one affects every
 * recording and not just the one under test. The files are real ones below the fixture's temporary
 * home.
 */
#include "tests/core/model/ModelFixture.h"

#include <QFileInfo>

using namespace corvane;
using namespace corvane::test;

namespace {

class NoteRecordingFile : public ModelFixture {
protected:
    // Inserted but not saved. The duration, sort order and language given here are the values that
    // the first test expects.
    std::shared_ptr<NoteRecording> makeRecording()
    {
        auto recording = std::make_shared<NoteRecording>(12.5, 3, QStringLiteral("de"), clock);
        context.insert(recording);
        return recording;
    }
    // The form of the id used in stored file names: upper case, without braces. Case matters
    // wherever the file system tells it apart.
    QString idText(const NoteRecording& recording) const
    {
        return recording.id().toString(QUuid::WithoutBraces).toUpper();
    }
};

} // namespace

TEST_F(NoteRecordingFile, NewRecordingHasNoFileYet)
{
    auto recording = makeRecording();
    EXPECT_FALSE(recording->id().isNull());
    EXPECT_EQ(recording->sortOrder(), 3);
    EXPECT_EQ(recording->language(), QStringLiteral("de"));
    EXPECT_EQ(recording->duration(), 12.5);
    EXPECT_EQ(recording->recordedAt(), clock.now());
    // The chain of "or" fails as soon as one of these optional fields has a value, so a new
    // recording must leave every one of them absent.
    EXPECT_FALSE(recording->isLocallyTrimmed());
    EXPECT_FALSE(recording->serverId() || recording->localFilePath() || recording->originalFilename()
        || recording->audioSourceRaw() || recording->sourceRecordingSessionId() || recording->sourceRecordingPartIndex()
        || recording->originalSnapshotPath() || recording->trimmedAt() || recording->transcription()
        || recording->note());
    // 12.5 seconds show as 12 in both forms; the half second does not bring the text up to 13.
    EXPECT_EQ(recording->durationText(), u"0:12");
    EXPECT_EQ(recording->durationShortText(), u"12s");
    EXPECT_FALSE(recording->hasUsableTranscription());
}

TEST_F(NoteRecordingFile, BaseFolderComesFromTheProviderOrDocuments)
{
    EXPECT_EQ(NoteRecording::storageBaseURL(), QUrl::fromLocalFile(documents()));
    // A provider may be set and still have no answer; the documents folder is then used just as if
    // there were no provider.
    NoteRecording::storageBaseURLProvider = [] { return std::optional<QUrl>(); };
    EXPECT_EQ(NoteRecording::storageBaseURL(), QUrl::fromLocalFile(documents()));
    const QString elsewhere = home.path() + QStringLiteral("/Cloud");
    NoteRecording::storageBaseURLProvider = [&] { return std::optional<QUrl>(QUrl::fromLocalFile(elsewhere)); };
    EXPECT_EQ(NoteRecording::storageBaseURL(), QUrl::fromLocalFile(elsewhere));

    // Switching the base moves where the same stored path resolves.
    auto recording = makeRecording();
    // The path is stored relative to the base, so a change of base needs no change to the rows.
    recording->setLocalFilePath(QStringLiteral("recordings/a.m4a"));
    EXPECT_EQ(recording->fileURL(), QUrl::fromLocalFile(elsewhere + QStringLiteral("/recordings/a.m4a")));
}

TEST_F(NoteRecordingFile, StoringAudio)
{
    const QString base = documents();
    struct Case {
        const char* name;
        const char* source; // relative to the home folder
        QByteArray content;
        bool copy;
        const char* existingDestination; // content already at the destination, or nullptr
        // The expected return value of storeAudioFile(); when it is false the recording must still
        // have no path.
        bool stored;
        const char* expectedPath; // "ID" stands for the recording's id; nullptr: unchanged (absent)
        bool sourceRemains;
    };
    // The cases take the base to be home/Documents. A move from inside it leaves the file in place
    // and records its present path, while a copy still goes to recordings/ under the id.
    // "Documents2" starts with the same letters as the base, so comparing path prefixes as plain
    // text would take it for inside; the ".." case shows its real folder only once the path is
    // cleaned.
    const Case cases[] = {
        { "copy", "in/meeting.wav", "audio", true, nullptr, true, "recordings/ID.wav", true },
        { "copy replaces", "in/meeting.wav", "new", true, "old", true, "recordings/ID.wav", true },
        { "no extension", "in/memo", "audio", true, nullptr, true, "recordings/ID.m4a", true },
        { "move", "in/import.mp3", "audio", false, nullptr, true, "recordings/ID.mp3", false },
        { "move inside base stays", "home/Documents/imports/a.ogg", "audio", false, nullptr, true, "imports/a.ogg",
            true },
        { "copy inside base copies", "home/Documents/imports/b.ogg", "audio", true, nullptr, true,
            "recordings/ID.ogg", true },
        { "sibling folder is outside", "home/Documents2/c.wav", "audio", false, nullptr, true, "recordings/ID.wav",
            false },
        { "via .. is outside", "home/Documents/../Documents2/d.wav", "audio", false, nullptr, true,
            "recordings/ID.wav", false },
        { "zero bytes", "in/empty.wav", "", true, nullptr, false, nullptr, true },
        { "move onto existing", "in/late.wav", "late", false, "old", false, nullptr, true },
        { "missing source", nullptr, "", true, nullptr, false, nullptr, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recording per case means a new id and so a new destination, which keeps the
        // results of earlier cases out of the way.
        auto recording = makeRecording();
        const QString id = idText(*recording);
        // The case without a source points at a file that is never written.
        const QString source = c.source ? home.path() + QLatin1Char('/') + QString::fromUtf8(c.source)
                                        : home.path() + QStringLiteral("/in/none.wav");
        if (c.source)
            writeFile(source, c.content);
        const QString suffix = QFileInfo(source).suffix();
        // Worked out here independently of the code under test: the source's extension is kept,
        // and "m4a" is used when there is none, as with "in/memo".
        const QString destination
            = base + QStringLiteral("/recordings/") + id + QLatin1Char('.') + (suffix.isEmpty() ? "m4a" : suffix);
        if (c.existingDestination)
            writeFile(destination, c.existingDestination);

        EXPECT_EQ(recording->storeAudioFile(QUrl::fromLocalFile(source), false, c.copy), c.stored);
        if (c.expectedPath) {
            const QString expected = QString::fromUtf8(c.expectedPath).replace(QStringLiteral("ID"), id);
            EXPECT_EQ(recording->localFilePath(), expected);
            EXPECT_EQ(readFile(base + QLatin1Char('/') + expected), c.content);
            EXPECT_TRUE(recording->localFileExists());
            EXPECT_TRUE(recording->hasAudioFile());
        } else {
            EXPECT_FALSE(recording->localFilePath());
        }
        // A copy leaves the source, and a move from outside the base takes it away. A refused move
        // must leave it too, or the audio would exist nowhere.
        EXPECT_EQ(QFileInfo::exists(source), c.sourceRemains);
        // An existing destination is overwritten by a copy but stops a move, so in the refused
        // case both the old and the new audio are still there.
        if (c.existingDestination && !c.stored) {
            EXPECT_EQ(readFile(destination), QByteArray(c.existingDestination)); // nothing lost
        }
    }
}

// Source and destination are the same file here. Clearing the destination before copying or moving
// would destroy the only audio, so both ways must succeed without touching it.
TEST_F(NoteRecordingFile, StoringTheRecordingsOwnFileKeepsIt)
{
    auto recording = makeRecording();
    const QString relative = QStringLiteral("recordings/") + idText(*recording) + QStringLiteral(".m4a");
    const QString own = documents() + QLatin1Char('/') + relative;
    writeFile(own, "audio");
    for (bool copy : { true, false }) {
        // Cleared in each round, so that the path checked below must come from this call and not
        // from the round before.
        recording->setLocalFilePath(std::nullopt);
        EXPECT_TRUE(recording->storeAudioFile(QUrl::fromLocalFile(own), false, copy));
        EXPECT_EQ(recording->localFilePath(), relative);
        EXPECT_EQ(readFile(own), "audio");
    }
}

TEST_F(NoteRecordingFile, StoringFillsTheDisplayNameOnlyWhenAsked)
{
    auto recording = makeRecording();
    // The second argument asks for the display name. It is filled in even though the file is
    // missing and nothing gets stored.
    EXPECT_FALSE(recording->storeAudioFile(QUrl::fromLocalFile(home.path() + "/in/gone.wav"), true, true));
    EXPECT_EQ(recording->originalFilename(), QStringLiteral("gone.wav"));
    writeFile(home.path() + "/in/other.wav", "x");
    EXPECT_TRUE(recording->storeAudioFile(QUrl::fromLocalFile(home.path() + "/in/other.wav"), true, true));
    // The second call stores its file but finds a name already present and leaves it, so
    // "other.wav" does not replace "gone.wav".
    EXPECT_EQ(recording->originalFilename(), QStringLiteral("gone.wav"));
}

TEST_F(NoteRecordingFile, StoredPathsNeverLeadOutOfTheBase)
{
    writeFile(home.path() + QStringLiteral("/secret.txt"), "keep me");
    auto recording = makeRecording();
    // Four shapes of unusable path: straight up, down and then up again, empty, and absolute. None
    // of them may give a URL.
    for (const char* path : { "../secret.txt", "recordings/../../secret.txt", "", "/etc/hostname" }) {
        SCOPED_TRACE(path);
        recording->setLocalFilePath(QString::fromUtf8(path));
        EXPECT_FALSE(recording->fileURL());
        EXPECT_FALSE(recording->resolvedFileURL());
        EXPECT_FALSE(recording->localFileExists());
        // With no URL to act on, deletion does nothing and keeps the stored path. This differs
        // from a usable path whose file is already gone, which is cleared.
        recording->deleteLocalFile();
        EXPECT_EQ(recording->localFilePath(), QString::fromUtf8(path));
    }
    EXPECT_EQ(readFile(home.path() + QStringLiteral("/secret.txt")), "keep me");
}

TEST_F(NoteRecordingFile, ResolvingFallsBackOnlyWhenNothingIsThere)
{
    auto recording = makeRecording();
    const QUrl found = QUrl::fromLocalFile(home.path() + QStringLiteral("/found.m4a"));
    int resolverCalls = 0;

    // No path: no fileURL, and only the resolver can answer.
    EXPECT_FALSE(recording->resolvedFileURL());
    NoteRecording::fallbackFileURLResolver = [&](const NoteRecording&) {
        ++resolverCalls;
        return std::optional<QUrl>(found);
    };
    EXPECT_FALSE(recording->fileURL());
    EXPECT_EQ(recording->resolvedFileURL(), found);

    // A stored path whose file is missing: the resolver's answer, untested.
    recording->setLocalFilePath(QStringLiteral("recordings/missing.m4a"));
    EXPECT_EQ(recording->resolvedFileURL(), found);
    EXPECT_FALSE(recording->localFileExists());
    // The resolver's answer serves this one call; it is not written back to the recording.
    EXPECT_EQ(recording->localFilePath(), QStringLiteral("recordings/missing.m4a"));

    // A resolver with no answer leaves the missing stored path.
    NoteRecording::fallbackFileURLResolver = [](const NoteRecording&) { return std::optional<QUrl>(); };
    // A URL from resolvedFileURL() is therefore no proof that a file exists. Callers that need the
    // file have to test for it.
    EXPECT_EQ(recording->resolvedFileURL(), recording->fileURL());

    // A file at the stored path wins without asking the resolver.
    writeFile(documents() + QStringLiteral("/recordings/missing.m4a"), "x");
    NoteRecording::fallbackFileURLResolver = [&](const NoteRecording&) {
        ++resolverCalls;
        return std::optional<QUrl>(found);
    };
    // The counter has already gone up in the earlier steps, so the check compares it with its
    // value just before the call.
    const int before = resolverCalls;
    EXPECT_EQ(recording->resolvedFileURL(), recording->fileURL());
    EXPECT_EQ(resolverCalls, before);
}

TEST_F(NoteRecordingFile, AvailabilityAndEmptiness)
{
    auto recording = makeRecording();
    EXPECT_FALSE(recording->hasAudioFile());
    EXPECT_FALSE(recording->hasEmptyAudioFile());
    recording->setLocalFilePath(QStringLiteral("recordings/a.m4a"));
    EXPECT_FALSE(recording->hasAudioFile());
    // Missing is not the same as empty: hasEmptyAudioFile() needs a file that is there and has
    // zero bytes.
    EXPECT_FALSE(recording->hasEmptyAudioFile());

    // The availability hook decides for files not on disk yet.
    NoteRecording::fileExistenceChecker = [](const QUrl&) { return true; };
    EXPECT_TRUE(recording->hasAudioFile());
    // localFileExists() looks at the disk itself and does not ask the hook, so the two answers may
    // differ for one recording.
    EXPECT_FALSE(recording->localFileExists());

    writeFile(documents() + QStringLiteral("/recordings/a.m4a"), "");
    EXPECT_TRUE(recording->hasEmptyAudioFile());
    writeFile(documents() + QStringLiteral("/recordings/a.m4a"), "data");
    EXPECT_FALSE(recording->hasEmptyAudioFile());
}

// The stored path is the row's link to its file. Forgetting it after a failed removal would leave
// the file on disk with nothing pointing to it.
TEST_F(NoteRecordingFile, DeletingTheFileForgetsThePathOnlyWhenItIsGone)
{
    auto recording = makeRecording();
    writeFile(documents() + QStringLiteral("/recordings/a.m4a"), "x");
    recording->setLocalFilePath(QStringLiteral("recordings/a.m4a"));
    recording->deleteLocalFile();
    EXPECT_FALSE(recording->localFilePath());
    EXPECT_FALSE(QFileInfo::exists(documents() + QStringLiteral("/recordings/a.m4a")));

    // Already gone: the path is cleared all the same.
    recording->setLocalFilePath(QStringLiteral("recordings/a.m4a"));
    recording->deleteLocalFile();
    EXPECT_FALSE(recording->localFilePath());

    // A removal that fails keeps the path (a folder is never removed).
    QDir().mkpath(documents() + QStringLiteral("/recordings/folder"));
    recording->setLocalFilePath(QStringLiteral("recordings/folder"));
    recording->deleteLocalFile();
    EXPECT_EQ(recording->localFilePath(), QStringLiteral("recordings/folder"));
    EXPECT_TRUE(QFileInfo(documents() + QStringLiteral("/recordings/folder")).isDir());
}

TEST_F(NoteRecordingFile, RestoreWindow)
{
    auto recording = makeRecording();
    writeFile(documents() + QStringLiteral("/recordings/original.m4a"), "x");
    EXPECT_FALSE(recording->canRestoreOriginal(clock));
    recording->setOriginalSnapshotPath(QStringLiteral("recordings/original.m4a"));
    EXPECT_FALSE(recording->canRestoreOriginal(clock)); // no trim date
    // 604800 seconds are seven days of 86400. A trim exactly that old is too late, and one second
    // less is still in time.
    recording->setTrimmedAt(clock.now().addSecs(-604800));
    EXPECT_FALSE(recording->canRestoreOriginal(clock));
    recording->setTrimmedAt(clock.now().addSecs(-604799));
    EXPECT_TRUE(recording->canRestoreOriginal(clock));
    // The date is still within the window here, so the refusal comes from the missing snapshot
    // file alone.
    recording->setOriginalSnapshotPath(QStringLiteral("recordings/gone.m4a"));
    EXPECT_FALSE(recording->canRestoreOriginal(clock));
    writeFile(home.path() + QStringLiteral("/outside.m4a"), "x");
    // A snapshot path follows the same rule as the audio path: one that climbs out of the base is
    // refused.
    recording->setOriginalSnapshotPath(QStringLiteral("../outside.m4a"));
    EXPECT_FALSE(recording->canRestoreOriginal(clock));
}

TEST_F(NoteRecordingFile, DeletingARecordingDeletesItsTranscription)
{
    auto note = makeNote();
    auto recording = addRecording(note, 0, QStringLiteral("hello"));
    auto transcription = recording->transcription();
    context.save();
    EXPECT_TRUE(recording->hasUsableTranscription());
    // Deleting the transcription clears the recording's reference to it, but the recording stays
    // with its note; the deletion runs downwards only.
    context.deleteObject(transcription);
    EXPECT_FALSE(recording->transcription());
    EXPECT_EQ(note->recordings().size(), 1u);
    addRecording(note, 0, QStringLiteral("again"));
    // Deleting the note takes both recordings with it, and through them the new transcription, so
    // the counts over the whole context drop to zero.
    context.deleteObject(note);
    context.save();
    EXPECT_EQ(context.fetchCount(FetchDescriptor<NoteRecording>()), 0);
    EXPECT_EQ(context.fetchCount(FetchDescriptor<LocalTranscription>()), 0);
}
