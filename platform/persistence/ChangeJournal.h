#pragma once

#include "platform/persistence/PersistentModel.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class ModelContext;

// Remembers what one piece of work changes in a context (values and links
// it overwrites, objects it inserts and deletes), so that its unsaved changes
// alone can be undone while the changes other code stages in the same
// context stay. Long work that waits in between (a network request) pauses
// the journal so that what others change meanwhile is not counted as its own.
// A save of the context commits everything, so it empties the journal.
// Journals nest: short work done while a longer one waits (an import while a
// sync round waits for its answer) keeps a journal of its own, which alone
// records while it lives. Main thread.
class ChangeJournal {
public:
    explicit ChangeJournal(ModelContext& context);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    // Stops counting changes while it lives; pauses nest. A null journal
    // pauses nothing.
    class Pause {
    public:
        explicit Pause(ChangeJournal* journal);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        ChangeJournal* m_journal;
    };

    // The journal keeping `context`'s changes now (the newest), if any.
    static ChangeJournal* of(const ModelContext& context);

    bool isRecording() const { return m_pauses == 0; }
    bool isEmpty() const { return m_inserted.empty() && m_deleted.empty() && m_changes.empty(); }

    // Takes back the journal's unsaved changes: its inserts leave the context,
    // its deletions are undone, and every value or link it overwrote gets the
    // value it had before (the stored one, or another caller's unsaved edit).
    // Then starts afresh.
    void undo();

private:
    friend class ModelContext;
    friend class PersistentModel;

    // A property's value before the journal's first change of it. A stored
    // value needs no copy: the object keeps it for rollback anyway.
    struct Before {
        int property = 0;
        bool wasDirty = false; // the value was an unsaved edit already
        PersistentValue value; // attributes
        std::unique_ptr<PersistentModel::Slot> slot; // relationships
    };
    struct ObjectChanges {
        std::shared_ptr<PersistentModel> object;
        std::vector<Before> properties; // a few per object
    };
    struct Deletion {
        std::shared_ptr<PersistentModel> object;
        bool wasInserted = false;
    };

    // Called by the context and the objects while recording.
    void willChange(PersistentModel& object, int property);
    void didInsert(const std::shared_ptr<PersistentModel>& object);
    void willDelete(const std::shared_ptr<PersistentModel>& object, bool wasInserted);
    void clear();
    // Empties this journal and every one it nests in.
    void clearAll();

    ModelContext& m_context;
    ChangeJournal* m_outer = nullptr; // the journal that was recording before this one
    int m_pauses = 0;
    std::vector<std::shared_ptr<PersistentModel>> m_inserted;
    std::unordered_set<const PersistentModel*> m_insertedSet;
    std::vector<Deletion> m_deleted;
    std::unordered_map<const PersistentModel*, ObjectChanges> m_changes;
};

} // namespace corvane
