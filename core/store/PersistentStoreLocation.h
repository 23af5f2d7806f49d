#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Where the notes store lives, where its mirror copy goes, and the older
// places where a release build may have left a store. A pure computation:
// it touches no file. Paths are absolute file paths.
struct PersistentStoreLocation {
    // "io.velbor.lumenscribe": the released application's bundle identifier.
    static const QString releaseBundleIdentifier;

    QString store; // <Application Support>/<id>/default.store
    QString mirror; // <Application Support>/<id>/Corvane/Corvane.store
    bool isReleaseStore = false;
    // Release store only: <Application Support>/default.store, then
    // <Application Support>/Corvane/Corvane.store. Order matters.
    QStringList legacyStores;

    // `applicationSupport` is QStandardPaths::GenericDataLocation in the
    // application; a missing identifier uses the folder "unidentified-bundle".
    static PersistentStoreLocation resolve(
        const std::optional<QString>& bundleIdentifier, const QString& applicationSupport);

    bool operator==(const PersistentStoreLocation&) const = default;
};

} // namespace corvane
