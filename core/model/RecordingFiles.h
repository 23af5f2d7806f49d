#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QLoggingCategory;

// File work for recordings. Relative paths come from the store, which
// corvane-mcp and sync write too, so nothing here follows a stored path out
// of the recordings base folder: absolute paths and ".." parts are refused,
// and containment is judged on canonical paths (links resolved), never on a
// text prefix.
namespace corvane::RecordingFiles {

// Where recording file work logs, here and in NoteRecording.
const QLoggingCategory& logger();

// Something is at `path`, a link whose target is gone included.
bool entryExists(const QString& path);

// The absolute path of `relativePath` under `base`, when it names something
// strictly inside `base`; nothing otherwise (also for an empty path).
std::optional<QString> pathInside(const QString& base, const QString& relativePath);

// The path of `path` relative to `base` when `path` lies strictly inside it;
// nothing otherwise. A sibling folder whose name merely starts with the base
// folder's name is not inside.
std::optional<QString> relativePathInside(const QString& base, const QString& path);

// Both name the same existing file.
bool isSameFile(const QString& a, const QString& b);

// The size of a regular file, or nothing when it cannot be read.
std::optional<qint64> fileSize(const QString& path);

enum class Placement { copy, move };

// Puts `source` at `destination`, creating the destination's folders. A copy
// goes to a temporary name beside the destination and is renamed over it, so
// a failed copy leaves an earlier file at the destination untouched. A move
// never replaces an existing destination. True when the destination now holds
// the source's content; false (and a log line) when nothing was placed.
bool place(const QString& source, const QString& destination, Placement mode);

// Removes a file. True when nothing is left at `path` (also when nothing was
// there); false, with a log line, when the removal failed.
bool remove(const QString& path);

// Removes many files named by `relativePaths` under `base`, with the same
// refusals as `pathInside`: each distinct folder is resolved once and the
// files in it unlinked, so a large batch costs about one system call a file.
// A link is removed itself, never its target. Returns how many could not be
// removed (a file already gone counts as removed).
qsizetype removeAllInside(const QString& base, const QStringList& relativePaths);

} // namespace corvane::RecordingFiles
