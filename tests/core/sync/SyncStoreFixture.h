/*
 * Sets up an on-disk notes store for a sync test and fills it with notes, folders, recordings and
 * transcripts. The builders insert into the one main context and return the object for further
 * edits; a test calls context.save() to bring them into the file. Reading back goes through
 * freshContext(), which sees what was saved. The same fake clock is handed to the objects and used
 * for the offsets from at().
 */
#pragma once

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncStoreQueries.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/persistence/Persistence.h"
#include "tests/core/sync/SyncDevice.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace corvane::test {

// A notes store file in a private home (its Documents folder holds the
// recordings), a fake clock, and builders for sync fixtures.
class SyncStoreFixture : public ::testing::Test {
public:
    SyncStoreFixture()
        : store(std::make_unique<ModelContainer>(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store"))))
        , context(store->mainContext())
    {
        clearRecordingHooks();
    }
    ~SyncStoreFixture() override { clearRecordingHooks(); }

    // The hooks are static members of NoteRecording, shared by the tests of a process. Clearing
    // them before and after each test keeps one test's hook from reaching the next.
    static void clearRecordingHooks()
    {
        NoteRecording::storageBaseURLProvider = nullptr;
        NoteRecording::fileExistenceChecker = nullptr;
        NoteRecording::fallbackFileURLResolver = nullptr;
    }

    QDateTime at(qint64 seconds) const { return clock.now().addSecs(seconds); }

    // The scope follows from workspaceId: workspace with an id, personal without one, so the two
    // agree unless a test changes them later.
    std::shared_ptr<Note> makeNote(const QString& title, SyncStatus status = SyncStatus::local,
        const std::optional<QUuid>& workspaceId = std::nullopt)
    {
        auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, workspaceId,
            std::nullopt, workspaceId ? NoteScope::workspace : NoteScope::personal, NoteVisibility::private_, clock);
        note->setSyncStatus(status);
        context.insert(note);
        return note;
    }

    std::shared_ptr<NoteFolder> makeFolder(const QString& name, SyncStatus status = SyncStatus::local,
        const std::optional<QUuid>& workspaceId = std::nullopt, qint64 sortOrder = 0)
    {
        auto folder = std::make_shared<NoteFolder>(name, QStringLiteral("folder"), QStringLiteral("8E8E93"), sortOrder,
            workspaceId, std::nullopt, workspaceId ? NoteScope::workspace : NoteScope::personal, clock);
        folder->setSyncStatus(status);
        context.insert(folder);
        return folder;
    }

    std::shared_ptr<NoteRecording> addRecording(
        const std::shared_ptr<Note>& note, double duration = 10, qint64 sortOrder = 0)
    {
        auto recording = std::make_shared<NoteRecording>(duration, sortOrder, std::nullopt, clock);
        note->addToRecordings(recording);
        context.insert(recording);
        return recording;
    }

    std::shared_ptr<LocalTranscription> addTranscription(const std::shared_ptr<NoteRecording>& recording,
        const QString& text, TranscriptionStatus status = TranscriptionStatus::completed)
    {
        auto transcription = std::make_shared<LocalTranscription>(text, clock);
        transcription->setStatus(status);
        recording->setTranscription(transcription);
        context.insert(transcription);
        return transcription;
    }

    // Gives the recording an audio file of `bytes` under the recordings folder.
    void giveAudioFile(const std::shared_ptr<NoteRecording>& recording, qsizetype bytes)
    {
        const QString relative
            = QStringLiteral("recordings/%1.m4a").arg(recording->id().toString(QUuid::WithoutBraces));
        const QString path = home.documents() + QLatin1Char('/') + relative;
        // QFile::open does not create directories, so the folder has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failure here leaves only this function: the recording's path stays as it was and the
        // test itself runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'a'));
        // The stored path is relative to the documents folder, not the full path the file was
        // opened with.
        recording->setLocalFilePath(relative);
    }

    static QDateTime logMark() { return remoteLogMark(); }
    static QList<RemoteLogger::LogEntry> remoteEntries(
        const QString& message, const QDateTime& since, qsizetype count = 1)
    {
        return remoteRecords(message, since, int(count));
    }

    // A new context on the store file, so what it reads comes from the file.
    ModelContext& freshContext()
    {
        // The contexts are kept until the fixture goes, because callers hold references to them.
        // The vector stores pointers, so its growth does not move a context.
        readers.push_back(store->makeContext());
        return *readers.back();
    }

    // Declaration order is construction order: the store's path needs `home`, and `context` needs
    // `store`. Destruction runs the other way, so the readers go before the store that made them.
    TestHome home;
    FakeClock clock;
    std::unique_ptr<ModelContainer> store;
    ModelContext& context;
    std::vector<std::unique_ptr<ModelContext>> readers;
};

} // namespace corvane::test
