#include "core/store/StoreVisibilitySnapshot.h"

namespace corvane {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

EmptyListDiagnosis StoreVisibilitySnapshot::diagnosis() const
{
    if (visibleRowCount > 0)
        return EmptyListDiagnosis::notEmpty;
    if (liveRowCount <= 0)
        return EmptyListDiagnosis::storeIsEmpty;
    return EmptyListDiagnosis::hiddenByFilter;
}

bool StoreVisibilitySnapshot::isSilentlyStranded() const
{
    return diagnosis() == EmptyListDiagnosis::storeIsEmpty && hasSyncWatermark;
}

StoreVisibilityRecovery StoreVisibilitySnapshot::recovery() const
{
    return isSilentlyStranded() ? StoreVisibilityRecovery::resetWatermarkAndPullEverything
                                : StoreVisibilityRecovery::none;
}

QMap<QString, QString> StoreVisibilitySnapshot::logMetadata() const
{
    return {
        { QStringLiteral("diagnosis"), toRaw(diagnosis()) },
        { QStringLiteral("live_rows"), QString::number(liveRowCount) },
        { QStringLiteral("visible_rows"), QString::number(visibleRowCount) },
        { QStringLiteral("scope"), scope },
        { QStringLiteral("has_active_workspace"), flag(hasActiveWorkspace) },
        { QStringLiteral("has_folder_filter"), flag(hasFolderFilter) },
        { QStringLiteral("has_sync_watermark"), flag(hasSyncWatermark) },
        { QStringLiteral("silently_stranded"), flag(isSilentlyStranded()) },
        { QStringLiteral("recovery"), toRaw(recovery()) },
    };
}

} // namespace corvane
