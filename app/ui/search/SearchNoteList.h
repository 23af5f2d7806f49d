#pragma once

#include "app/ui/search/SearchSignature.h"
#include "platform/persistence/FetchDescriptor.h"

#include <QObject>

#include <memory>
#include <vector>

namespace corvane {

class Note;
class StoreChangeWatcher;

// The notes the search palette searches (not deleted, newest change first),
// kept from one opening of the palette to the next: the objects stay
// resident with the search forms they cache, so an opening reads nothing.
// While no palette is open a change of the store is only noted; the next
// opening reads the store's order again, loading only notes it does not
// hold yet. Main thread.
class SearchNoteList final : public QObject {
    Q_OBJECT
public:
    using NotePtr = std::shared_ptr<Note>;

    explicit SearchNoteList(StoreChangeWatcher& watcher, QObject* parent = nullptr);
    ~SearchNoteList() override;

    const std::vector<NotePtr>& notes() const { return m_notes; }
    // Whether the note at `index` of `notes` may hold a query of signature
    // `query` in its note text or its transcript (search forms): false
    // only when it cannot. Each note's signatures are kept until its text
    // changes.
    bool notesMayContain(size_t index, const SearchSignature& query);
    bool transcriptMayContain(size_t index, const SearchSignature& query);
    StoreChangeWatcher& watcher() const { return m_watcher; }

    // A palette came on the screen, or left it. While one is open, changes
    // are read as they come.
    void open();
    void close();
    bool isOpen() const { return m_open > 0; }

Q_SIGNALS:
    // The list was read again (while open).
    void changed();

private:
    // One text's signature, with the text it was taken from: the copy keeps
    // that text's buffer alive, so the same address means the same text.
    struct Signed {
        QString source;
        SearchSignature signature;
        bool valid = false;
        const SearchSignature& of(const QString& text);
    };
    struct NoteSignatures {
        Signed userNotes;
        Signed mergedText;
    };

    void storeChanged();
    void refetch();
    NoteSignatures& signaturesAt(size_t index);

    StoreChangeWatcher& m_watcher;
    // Fetched again only when it is stale and a palette is open: a live
    // query would fetch on every change, open or not.
    FetchDescriptor<Note> m_query;
    std::vector<NotePtr> m_notes;
    std::vector<NoteSignatures> m_signatures; // by index of m_notes, once searched
    int m_open = 0;
    bool m_stale = true;
    // The list took in unsaved changes, which may be dropped without a save.
    bool m_tookUnsaved = false;
};

} // namespace corvane
