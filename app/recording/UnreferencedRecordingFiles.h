#pragma once

#include "core/async/Clock.h"

#include <QSet>
#include <QString>

namespace corvane {

class ModelContext;

// Audio in the recordings folder that no recording names any more: what a
// deleted note left before its audio went with it, or what a crash left
// between placing a file and storing its row. Reachable from no screen, so
// the launch removes it once, after crash recovery. Main thread.
class UnreferencedRecordingFiles {
public:
    struct Options {
        Clock* clock = nullptr; // the system clock when null
        // Sessions that crash recovery found; their files are never touched.
        QSet<QString> protectedSessionIds;
    };

    // A file younger than this may belong to a recording whose row is not
    // stored yet.
    static constexpr qint64 minimumAgeSeconds = 600;

    // Removes the audio files of "<base>/recordings" that no recording row
    // names (by its stored path, its trim snapshot, or, for a row without a
    // path, a name the path repair would link), that belong to no recording
    // session and that are old enough. Nothing is removed when the rows
    // cannot be read. Returns how many files went.
    static int remove(ModelContext& context, const Options& options);
};

} // namespace corvane
