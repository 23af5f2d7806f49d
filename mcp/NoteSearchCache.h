#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <unordered_map>

namespace corvane {

class ModelContext;
class Note;

// Keeps the notes a search had to read in full, with their recordings,
// transcriptions and lower-cased merged transcript, from one search to the
// next, so a repeated search reads the store's rows but not the transcripts.
//
// Held objects stay registered in the context and so follow other writers'
// changes; any such change, and any recording or transcription added or
// removed elsewhere, drops everything.
class NoteSearchCache : public QObject {
    Q_OBJECT
public:
    // Beyond this many notes nothing more is kept, to bound memory.
    static constexpr size_t maxNotes = 20000;

    explicit NoteSearchCache(ModelContext& store);

    // Call before a search: drops what may be stale. Throws what the store throws.
    void validate();
    // The note's merged transcript, lower-cased, as UTF-8 (half the size of
    // the text); kept with the note while there is room.
    QByteArray loweredTranscript(const std::shared_ptr<Note>& note);
    void clear();
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::shared_ptr<Note> note;
        QByteArray lowered;
    };

    ModelContext& m_store;
    std::unordered_map<const Note*, Entry> m_entries;
    qint64 m_recordings = -1;
    qint64 m_transcriptions = -1;
};

} // namespace corvane
