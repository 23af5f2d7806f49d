#pragma once

#include "core/util/RawEnum.h"

#include <QMap>
#include <QString>

namespace corvane {

enum class EmptyListDiagnosis { notEmpty, storeIsEmpty, hiddenByFilter };
enum class StoreVisibilityRecovery { none, resetWatermarkAndPullEverything };

template <> struct RawEnumTraits<EmptyListDiagnosis> {
    static constexpr std::array values {
        RawCase { EmptyListDiagnosis::notEmpty, "not_empty" },
        RawCase { EmptyListDiagnosis::storeIsEmpty, "store_empty" },
        RawCase { EmptyListDiagnosis::hiddenByFilter, "hidden_by_filter" },
    };
};

template <> struct RawEnumTraits<StoreVisibilityRecovery> {
    static constexpr std::array values {
        RawCase { StoreVisibilityRecovery::none, "none" },
        RawCase { StoreVisibilityRecovery::resetWatermarkAndPullEverything, "reset_watermark" },
    };
};

// Why the notes list shows what it shows, filled by the list at launch.
struct StoreVisibilitySnapshot {
    int liveRowCount = 0;
    int visibleRowCount = 0;
    QString scope;
    bool hasActiveWorkspace = false;
    bool hasFolderFilter = false;
    bool hasSyncWatermark = false;

    EmptyListDiagnosis diagnosis() const;
    // No notes although a sync has completed: an incremental sync would never
    // bring them back.
    bool isSilentlyStranded() const;
    StoreVisibilityRecovery recovery() const;
    QMap<QString, QString> logMetadata() const;
};

} // namespace corvane
