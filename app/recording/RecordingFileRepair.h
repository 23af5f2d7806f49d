#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

class ModelContext;
class NoteRecording;

// Finds the audio file of a recording whose stored path does not lead to it,
// and writes the found path back into recordings that lost theirs. Stored
// paths come from the store, which sync and corvane-mcp write too, so a path
// is only ever joined inside its base folder: absolute paths, ".." parts and
// paths leading out of the base are never probed or relinked.
class RecordingFileRepair {
public:
    struct Counts {
        int relinked = 0;
        int copiedToICloud = 0;
        int copyFailures = 0;
        int unresolved = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // The first existing candidate: the base in use, then Documents, then
    // the cloud folder; within each the stored path, then the likely names.
    // Any thread.
    static std::optional<QString> locateFile(const NoteRecording& recording);

    // Relinks every recording without a stored path whose file is found, and
    // saves once when any was relinked. Main thread.
    static Counts repairPaths(ModelContext& context);

    // The candidate base folders, in the order they are searched.
    static QStringList candidateBases();
    // The candidate paths of a recording relative to a base, in order.
    static QStringList candidateRelativePaths(const NoteRecording& recording);

private:
    static std::optional<QString> copyToICloudIfNeeded(const QString& path, Counts& counts);
    static std::optional<QString> relativePath(const QString& path);
};

} // namespace corvane
