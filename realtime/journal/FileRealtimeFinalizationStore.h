#pragma once

#include "realtime/journal/RealtimeFinalizationStore.h"

#include <QString>
#include <QUrl>

namespace corvane {

// The journal on disk: <root>/<ACCOUNT>/finalization.lock and one
// <RECORDING>.json per recording, each operation under an exclusive flock
// of the account's lock file, so processes sharing the root serialize.
// Platform failures are thrown as std::system_error.
class FileRealtimeFinalizationStore final : public RealtimeFinalizationStore {
public:
    static constexpr qint64 maximumDocumentBytes = 16 * 1024 * 1024;

    // Throws RealtimeJournalError::invalidRoot for a root that is not a file
    // URL. Touches no file.
    explicit FileRealtimeFinalizationStore(QUrl root);

    const QUrl& root() const { return m_root; }

    std::optional<RealtimeFinalizationRecord> loadRecord(const RealtimeRecordingIdentity& identity) override;
    RealtimeFinalizationRecord updateRecord(
        const RealtimeRecordingIdentity& identity, const Transform& transform) override;

    // Runs `body` with the record file's path while holding the account's
    // lock; the lock is released and its file closed on every path.
    void withRecordLock(const RealtimeRecordingIdentity& identity, const std::function<void(const QString&)>& body);

private:
    std::optional<RealtimeFinalizationRecord> readRecord(
        const QString& recordPath, const RealtimeRecordingIdentity& identity) const;

    QUrl m_root;
};

} // namespace corvane
