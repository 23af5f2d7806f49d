#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ModelContext;
class Note;

// Removes the signed-out user's data from this computer: every note with
// its recordings, pending transcription work and revisions, every folder,
// the dictation history, the sync watermarks and the temporary recording
// files. Recording files go only after the store has saved the deletions,
// so a failed save leaves notes whose audio is still there.
class LocalDataWiper {
public:
    struct Services {
        // Stops a transcription and its pending server submission; the
        // shared transcription service's when empty.
        std::function<void(const QUuid& transcriptionId)> cancelTranscription;
        // The rest of the wipe after the store saved; the shared services'
        // when empty.
        std::function<void()> clearDictationHistory;
        std::function<void()> resetSync;
        std::function<void()> cleanTempFiles;
        // Removes the collected recording files (stored paths, relative to
        // the recordings base), off the main thread when empty; `done` runs
        // on the main thread afterwards.
        std::function<void(QStringList paths, std::function<void()> done)> removeFiles;
        // Saves the context; ModelContext::save when empty (tests make it fail).
        std::function<void(ModelContext&)> save;
    };

    struct Result {
        bool succeeded = false;
        qint64 notes = 0;
        qint64 folders = 0;
        QString error;
    };

    // The per-note part, shared with Delete All Notes: cancels each
    // recording's transcription, deletes the note's revisions and the note
    // (its recordings with it). The stored paths of the recording files to
    // remove once the deletion is saved are added to `files`.
    static void removeNote(const std::shared_ptr<Note>& note, ModelContext& context, const Services& services,
        QStringList& files, bool withRevisions = true);

    // The whole wipe, the notes with what `removeNote` does to each, but in
    // bulk: the store's rows go by set-based deletion in the save. On a
    // failed read or save nothing is removed, the context is rolled back and
    // the later steps are skipped.
    static Result clearLocalData(ModelContext& context, const Services& services = {});

    // Removes the stored recording paths `paths` off the main thread, each
    // checked to lie inside the recordings base; `done` runs on the main
    // thread.
    static void removeFilesInBackground(QStringList paths, std::function<void()> done = {});
};

} // namespace corvane
