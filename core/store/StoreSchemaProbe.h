#pragma once

#include "core/util/RawEnum.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvane {

// A read-only look at a store file's schema, for noticing a store that was
// replaced, changed or emptied under the running application.
class StoreSchemaProbe {
public:
    struct Snapshot {
        // Expected tables absent from the file, in census order; empty when
        // the table list could not be read.
        QStringList missingTables;
        std::optional<std::int32_t> schemaVersion;
        std::optional<std::uint64_t> inode;
        // Why opening the file or reading its table list failed.
        std::optional<QString> openError;
        std::optional<std::int32_t> sqliteResultCode;
        std::optional<std::int32_t> sqliteSystemError;
        // Failure to read the file's attributes.
        std::optional<QString> fileErrorDomain;
        std::optional<qint64> fileErrorCode;
        std::optional<qint64> filePOSIXErrorCode;

        bool operator==(const Snapshot&) const = default;
    };

    enum class Verdict { healthy, unreadable, tablesMissing, fileReplaced, schemaChangedInPlace };

    // The error domain recorded for a failure to read the file's attributes;
    // on this platform those failures are plain errno values.
    static QString posixErrorDomain();

    // Never fails; whatever went wrong is recorded in the snapshot. Opens the
    // file read-only and waits at most 2000 ms on a locked database.
    static Snapshot snapshot(const QString& storePath);
    static Verdict verdict(const Snapshot& baseline, const Snapshot& current);
};

template <> struct RawEnumTraits<StoreSchemaProbe::Verdict> {
    static constexpr std::array values {
        RawCase { StoreSchemaProbe::Verdict::healthy, "healthy" },
        RawCase { StoreSchemaProbe::Verdict::unreadable, "unreadable" },
        RawCase { StoreSchemaProbe::Verdict::tablesMissing, "tablesMissing" },
        RawCase { StoreSchemaProbe::Verdict::fileReplaced, "fileReplaced" },
        RawCase { StoreSchemaProbe::Verdict::schemaChangedInPlace, "schemaChangedInPlace" },
    };
};

} // namespace corvane
