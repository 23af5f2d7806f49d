/*
 * Gives the tool tests a real store file with two separate ways in: `app` seeds notes and folders,
 * while `mcp` serves the tools through the registry. A test normally seeds with the add methods,
 * runs a tool with result() or expectFailure(), then reads the file back with stored(), which uses
 * a new context so that objects already in memory cannot hide what was saved. Time comes from one
 * fake clock shared by the seeded models and the registry. The retry waits of the tools land in
 * `sleeps`, and `onSleep` lets a test act in the middle of a save, for example to let go of a
 * WriteLock.
 */
#pragma once

#include "core/json/JSONCodec.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "mcp/MCPToolSupport.h"
#include "mcp/ToolRegistry.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>

namespace corvane {

// Readable values in test failures.
inline void PrintTo(const JSONValue& value, std::ostream* os) { *os << jsonText(value).toStdString(); }

} // namespace corvane

namespace corvane::test {

// A notes store file in a private home, opened twice: once as the
// application sees it (seeding and checking), once for the tools, through
// their registry. Waits between save attempts are recorded, not slept.
class ToolFixture : public ::testing::Test {
protected:
    // The tools' container gets a busy timeout of 0, so a locked store fails at once and the retry
    // logic takes over. With the default of 5000 ms, SQLite would do the waiting itself and the
    // recorded waits would no longer describe it.
    ToolFixture()
        : appContainer(open())
        , app(appContainer->makeContext())
        , mcpContainer(open(0))
        , mcp(mcpContainer->makeContext())
        , registry(*mcp, ToolRegistry::Options { &clock, [this](qint64 ms) {
                                                    // The wait is recorded before the callback runs, so
                                                    // onSleep receives a number that starts at 1: the
                                                    // first wait passes 1, the second 2.
                                                    sleeps.push_back(ms);
                                                    if (onSleep)
                                                        onSleep(int(sleeps.size()));
                                                } })
    {
    }

    QString storePath() const { return home.dataHome() + QStringLiteral("/io.velbor.lumenscribe.debug/default.store"); }

    // Both containers are built here from the same path and schema and differ only in how long
    // they wait for a lock.
    std::unique_ptr<ModelContainer> open(int busyTimeoutMs = 5000) const
    {
        ModelConfiguration config = ModelConfiguration::file(storePath());
        config.busyTimeoutMs = busyTimeoutMs;
        return std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), config);
    }

    MCPToolOutcome call(const QString& name, const JSONObject& arguments = {})
    {
        return registry.execute(name, arguments);
    }
    // The tool's text when it succeeded, else a failure of the test.
    QString text(const MCPToolOutcome& outcome)
    {
        // This check does not stop the test, so the next line still has to guard against taking
        // the front of an empty list.
        EXPECT_EQ(outcome.content.size(), 1);
        return outcome.content.isEmpty() ? QString() : outcome.content.front().text;
    }
    // The parsed result of a call that must succeed.
    JSONValue result(const QString& name, const JSONObject& arguments = {})
    {
        // The checks here are not fatal either: when the text does not parse, the caller gets a
        // default JSONValue and the test carries on, already marked as failed.
        const MCPToolOutcome outcome = call(name, arguments);
        EXPECT_FALSE(outcome.isError) << name.toStdString() << ": " << text(outcome).toStdString();
        EXPECT_FALSE(outcome.failureReason.has_value());
        EXPECT_TRUE(outcome.telemetryFields.isEmpty());
        const auto parsed = parseJSON(text(outcome).toUtf8());
        EXPECT_TRUE(parsed.has_value()) << text(outcome).toStdString();
        return parsed.value_or(JSONValue());
    }
    // A refusal or failure with exactly this text and reason.
    void expectFailure(const QString& name, const JSONObject& arguments, const QString& message,
        MCPToolFailureReason reason, const std::string& label = {})
    {
        const MCPToolOutcome outcome = call(name, arguments);
        EXPECT_TRUE(outcome.isError) << label;
        EXPECT_EQ(text(outcome), message) << label;
        EXPECT_EQ(outcome.failureReason, std::optional(reason)) << label;
        // One context serves all the calls of a test, so changes left behind by a refused call
        // could leak into a later one.
        EXPECT_FALSE(mcp->hasChanges()) << label;
    }

    // Seeding through the application's connection.
    std::shared_ptr<Note> addNote(const QString& title, const std::function<void(Note&)>& configure = {})
    {
        // `configure` runs between insert and save, so its changes are written together with the
        // new note. The returned object still belongs to `app` and can be edited and saved again
        // through it.
        auto note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        app->insert(note);
        if (configure)
            configure(*note);
        app->save();
        return note;
    }
    std::shared_ptr<NoteFolder> addFolder(const QString& name, qint64 sortOrder,
        const std::optional<QUuid>& workspace = std::nullopt, const std::function<void(NoteFolder&)>& configure = {})
    {
        // The scope follows from the workspace argument: with an id the folder is a workspace
        // folder, without one it is personal.
        auto folder = std::make_shared<NoteFolder>(name, QStringLiteral("folder"), QStringLiteral("FF0000"), sortOrder,
            workspace, std::nullopt, workspace ? NoteScope::workspace : NoteScope::personal, clock);
        app->insert(folder);
        if (configure)
            configure(*folder);
        app->save();
        return folder;
    }
    // A recording of `note` (not saved) made `secondsIn` after the clock's
    // start, with a transcription when `text` is given.
    std::shared_ptr<NoteRecording> addRecording(Note& note, qint64 secondsIn, double duration,
        const std::optional<QString>& text = std::nullopt,
        TranscriptionStatus status = TranscriptionStatus::completed)
    {
        auto recording = std::make_shared<NoteRecording>(duration, 0, std::nullopt, clock);
        // The offset counts from clock.now() at the moment of this call, so advancing the clock
        // beforehand shifts the recording too.
        recording->setRecordedAt(clock.now().addSecs(secondsIn));
        note.addToRecordings(recording);
        // Only an absent value skips the transcription; an empty string still creates one.
        // `status` has no effect without text.
        if (text) {
            auto transcription = std::make_shared<LocalTranscription>(*text, clock);
            transcription->setStatus(status);
            recording->setTranscription(transcription);
        }
        return recording;
    }

    // The stored state, read on a connection of its own.
    std::shared_ptr<Note> stored(const QUuid& id)
    {
        // The context is kept in `readers` so that it outlives the note returned from it. The
        // search goes by id alone, so deleted notes are found as well, and an unknown id gives
        // null.
        readers.push_back(appContainer->makeContext());
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == id;
        const auto found = readers.back()->fetch(descriptor);
        return found.empty() ? nullptr : found.front();
    }
    template <class T> qint64 storedCount()
    {
        readers.push_back(appContainer->makeContext());
        return readers.back()->fetchCount(FetchDescriptor<T> {});
    }
    std::vector<std::shared_ptr<NoteRevision>> storedRevisions(const QUuid& noteId)
    {
        readers.push_back(appContainer->makeContext());
        FetchDescriptor<NoteRevision> descriptor;
        descriptor.predicate = Where(QStringLiteral("noteId")) == noteId;
        return readers.back()->fetch(descriptor);
    }

    // Holds the store's write lock from a connection of its own until released.
    class WriteLock {
    public:
        explicit WriteLock(const QString& path)
        {
            // The flags do not include creation, so the store file must already exist.
            sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
            // BEGIN IMMEDIATE takes the write lock right away instead of at the first write, and
            // other connections can still read. If it fails, m_held stays false, so tests check
            // held() before relying on the lock.
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        ~WriteLock()
        {
            // The commit needs an open connection, so it has to come before the close.
            release();
            sqlite3_close(m_db);
        }
        bool held() const { return m_held; }
        void release()
        {
            // The flag makes a second call harmless, which matters because a test may release
            // early and the destructor releases again.
            if (m_held)
                sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            m_held = false;
        }

    private:
        sqlite3* m_db = nullptr;
        bool m_held = false;
    };

    static JSONObject args(std::initializer_list<std::pair<const QString, JSONValue>> members) { return JSONObject(members); }
    // The form the tools use in their answers: upper case, with hyphens and without braces.
    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
    static JSONValue stringList(const QStringList& strings) { return mcptool::stringArray(strings); }
    static std::optional<QUuid> parseId(const QString& text) { return mcptool::parseUUID(text); }

    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse. The path from `home` is needed to open the containers, each context needs its
    // container, and `registry` needs `mcp`, `clock` and the sleep members. `readers` comes last,
    // so its contexts are gone before appContainer.
    TestHome home;
    FakeClock clock;
    std::unique_ptr<ModelContainer> appContainer;
    std::unique_ptr<ModelContext> app;
    std::unique_ptr<ModelContainer> mcpContainer;
    std::unique_ptr<ModelContext> mcp;
    std::vector<qint64> sleeps;
    // May stay empty. It runs inside the tool call, on the same thread, between two save attempts.
    std::function<void(int)> onSleep;
    ToolRegistry registry;
    std::vector<std::unique_ptr<ModelContext>> readers;
};

} // namespace corvane::test
