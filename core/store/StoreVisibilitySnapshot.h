#pragma once

#include <QMap>
#include <QString>

namespace corvane {

enum class EmptyListDiagnosis { notEmpty, storeIsEmpty, hiddenByFilter };
enum class StoreVisibilityRecovery { none, resetWatermarkAndPullEverything };

QString toRaw(EmptyListDiagnosis diagnosis);
QString toRaw(StoreVisibilityRecovery recovery);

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
