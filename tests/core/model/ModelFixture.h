#pragma once

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvane::test {

// An in-memory notes store, a private home (its Documents folder is the
// recordings base), a fake clock, and the recording hooks cleared around
// each test.
class ModelFixture : public ::testing::Test {
protected:
    ModelFixture()
        : container(CorvaneModelSchema::schema(), ModelConfiguration::inMemory())
        , context(container.mainContext())
    {
        clearRecordingHooks();
    }
    ~ModelFixture() override { clearRecordingHooks(); }

    static void clearRecordingHooks()
    {
        NoteRecording::storageBaseURLProvider = nullptr;
        NoteRecording::fileExistenceChecker = nullptr;
        NoteRecording::fallbackFileURLResolver = nullptr;
    }

    // A store file in the private home, for tests that need a second
    // connection.
    std::unique_ptr<ModelContainer> openFileStore() const
    {
        return std::make_unique<ModelContainer>(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")));
    }
    QString documents() const { return home.documents(); }

    std::shared_ptr<Note> makeNote(const QString& title = QStringLiteral("Note"), const QString& userNotes = {})
    {
        auto note = std::make_shared<Note>(title, userNotes, std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        context.insert(note);
        return note;
    }

    // A recording of `note` made `secondsIn` after the clock's start, with a
    // transcription in `status` holding `text`.
    std::shared_ptr<NoteRecording> addRecording(const std::shared_ptr<Note>& note, qint64 secondsIn,
        const std::optional<QString>& text = std::nullopt,
        TranscriptionStatus status = TranscriptionStatus::completed, double duration = 10)
    {
        auto recording = std::make_shared<NoteRecording>(duration, 0, std::nullopt, clock);
        recording->setRecordedAt(clock.now().addSecs(secondsIn));
        note->addToRecordings(recording);
        if (text) {
            auto transcription = std::make_shared<LocalTranscription>(*text, clock);
            transcription->setStatus(status);
            recording->setTranscription(transcription);
        }
        return recording;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    TestHome home;
    FakeClock clock;
    ModelContainer container;
    ModelContext& context;
};

} // namespace corvane::test
