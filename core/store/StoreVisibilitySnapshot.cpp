#include "core/store/StoreVisibilitySnapshot.h"

namespace corvane {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString toRaw(EmptyListDiagnosis diagnosis)
{
    switch (diagnosis) {
    case EmptyListDiagnosis::notEmpty:
        return QStringLiteral("not_empty");
    case EmptyListDiagnosis::storeIsEmpty:
        return QStringLiteral("store_empty");
    case EmptyListDiagnosis::hiddenByFilter:
        return QStringLiteral("hidden_by_filter");
    }
    return {};
}

QString toRaw(StoreVisibilityRecovery recovery)
{
    switch (recovery) {
    case StoreVisibilityRecovery::none:
        return QStringLiteral("none");
    case StoreVisibilityRecovery::resetWatermarkAndPullEverything:
        return QStringLiteral("reset_watermark");
    }
    return {};
}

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
