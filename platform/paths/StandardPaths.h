#pragma once

#include <QString>

namespace corvane {

// The user's folders as the rest of the code names them.
class StandardPaths {
public:
    // "Application Support": $XDG_DATA_HOME (usually ~/.local/share).
    static QString applicationSupport();
    static QString documents();
    static QString caches();
    // Per-bundle configuration folder: $XDG_CONFIG_HOME/<bundle identifier>.
    static QString configFolder();
    // Private folder (0700) for recordings, segments and journals, kept across
    // reboots so crash recovery finds its files: <Application Support>/<id>/tmp.
    // Created on first use; empty when it cannot be created.
    static QString temporaryFolder();
    // The bundle identifier, or "unidentified-bundle" when the program has none.
    static QString bundleFolderName();
};

} // namespace corvane
