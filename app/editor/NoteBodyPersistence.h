#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/editor/EditorSession.h"
#include "core/async/Clock.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

class ModelContext;
class Note;
class NoteRevision;
class SyncTarget;

// The most recent retired editor sessions, at most 32, oldest first.
struct RecentEditorSessionIDs {
    static constexpr qsizetype capacity = 32;

    QList<QUuid> order;
    QSet<QUuid> values;

    // A new id goes last, pushing out the oldest past the capacity; a known
    // one keeps its place.
    void insert(const QUuid& id);
    bool contains(const QUuid& id) const { return values.contains(id); }
};

// Where accepted bodies go. Called only by the coordinator, main thread.
class NoteBodyPersistenceSink {
public:
    virtual ~NoteBodyPersistenceSink() = default;
    // A history revision of the note as it is now.
    virtual void recordRevision() = 0;
    // Stages a new body in the note.
    virtual void applyBody(const QString& markdown) = 0;
    // Saves; throws the save's error. Only after a success asks for a sync.
    virtual void commit() = 0;
    // Whether the note still holds `markdown` as staged or stored; false
    // when something took a staged body back after a failed save.
    virtual bool holdsBody(const QString& markdown) const
    {
        Q_UNUSED(markdown);
        return true;
    }
};

// One persist attempt that had something to do.
struct PersistOutcome {
    std::exception_ptr error; // null: saved

    bool succeeded() const { return !error; }
    static PersistOutcome success() { return {}; }
    static PersistOutcome failure(std::exception_ptr error) { return { std::move(error) }; }
};
// Nothing when there was nothing to persist.
using PersistResult = std::optional<PersistOutcome>;

// Decides which snapshots of one shown note may overwrite its stored body:
// only the active session's, each newer than the last accepted. Stages the
// newest into the note and saves it; a failed save stays staged for the next
// attempt. Main thread.
class NoteBodyPersistenceCoordinator {
public:
    enum class Acceptance { accepted, duplicate, mismatch };
    static constexpr qsizetype recentPersistedCapacity = 8;

    struct Options {
        Clock* clock = nullptr; // save durations; the system clock when null
        RemoteLogSink telemetry; // the shared remote logger when empty
    };

    NoteBodyPersistenceCoordinator(QString lastPersistedMarkdown, std::shared_ptr<NoteBodyPersistenceSink> sink);
    NoteBodyPersistenceCoordinator(
        QString lastPersistedMarkdown, std::shared_ptr<NoteBodyPersistenceSink> sink, Options options);

    // Retired sessions are refused; a new one retires the one before.
    bool activate(const QUuid& sessionID);
    Acceptance accept(const EditorSnapshot& snapshot);
    // As `accept`, but an equal revision replaces the latest snapshot.
    bool acceptIfNotOlder(const EditorSnapshot& snapshot);
    // This very content is in hand and will be saved.
    bool holdsUnpersisted(const EditorSnapshot& snapshot) const;
    // The body is the stored one, or was stored recently at a revision not
    // below `revision`.
    bool isAlreadyPersisted(const QString& markdown, quint64 revision) const;
    // The body was stored by other means: anything pending is forgotten.
    void markPersisted(const QString& markdown);
    PersistResult persistLatest();

    const std::optional<EditorSnapshot>& latestSnapshot() const { return m_latestSnapshot; }
    const std::optional<EditorSnapshot>& preparedSnapshot() const { return m_preparedSnapshot; }
    const QString& lastPersistedMarkdown() const { return m_lastPersistedMarkdown; }
    quint64 lastPersistedRevision() const { return m_lastPersistedRevision; }
    qint64 failureCount() const { return m_failureCount; }
    const std::optional<QUuid>& activeSessionID() const { return m_activeSessionID; }
    const RecentEditorSessionIDs& retiredSessionIDs() const { return m_retiredSessionIDs; }

private:
    std::optional<Acceptance> refusal(const EditorSnapshot& snapshot) const;

    std::shared_ptr<NoteBodyPersistenceSink> m_sink;
    Clock& m_clock;
    RemoteLogSink m_telemetry;
    std::optional<EditorSnapshot> m_preparedSnapshot;
    qint64 m_failureCount = 0;
    RecentEditorSessionIDs m_retiredSessionIDs;
    std::optional<QUuid> m_activeSessionID;
    std::optional<quint64> m_lastAcceptedRevision;
    QString m_lastPersistedMarkdown;
    std::optional<EditorSnapshot> m_latestSnapshot;
    QList<std::pair<QString, quint64>> m_recentPersistedMarkdown;
    quint64 m_lastPersistedRevision = 0;
};

// Writes bodies into a note of a model context: a history revision of the
// old body, both body fields, the note marked modified; a successful save
// asks for a sync of the note's target, except in screenshot mode.
class ModelContextNoteBodySink final : public NoteBodyPersistenceSink {
public:
    using SyncRequester = std::function<void(ModelContext& context, const SyncTarget& target)>;

    struct Options {
        SyncRequester requestSync; // the shared sync client's `syncNow` when empty
        std::optional<bool> screenshotMode; // the launch switch when absent
        Clock* clock = nullptr; // the system clock when null
    };

    ModelContextNoteBodySink(std::shared_ptr<Note> note, ModelContext& context);
    ModelContextNoteBodySink(std::shared_ptr<Note> note, ModelContext& context, Options options);

    void recordRevision() override;
    void applyBody(const QString& markdown) override;
    void commit() override;
    bool holdsBody(const QString& markdown) const override;

    const std::shared_ptr<Note>& note() const { return m_note; }

private:
    std::shared_ptr<Note> m_note;
    ModelContext& m_context;
    // The note's history, kept loaded while the note is edited, so each save's
    // history check finds its revisions in the context instead of reading
    // every body again.
    std::vector<std::shared_ptr<NoteRevision>> m_history;
    SyncRequester m_requestSync;
    bool m_screenshotMode;
    Clock& m_clock;
};

} // namespace corvane
