#pragma once

#include "realtime/journal/RealtimeFinalizationStore.h"

#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

struct stat;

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
    // A file's identity and last change: a record file that still shows the
    // same one has not been touched since it was decoded.
    struct FileStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Decoded {
        QString path;
        FileStamp stamp;
        RealtimeFinalizationRecord record;
    };

    static FileStamp stampOf(const struct stat& info);
    std::optional<RealtimeFinalizationRecord> readRecord(
        const QString& recordPath, const RealtimeRecordingIdentity& identity);
    void remember(const QString& recordPath, const RealtimeFinalizationRecord& record);

    QUrl m_root;
    // The last record read or written, so an operation that finds its file
    // unchanged skips reading and decoding it again.
    std::mutex m_decodedMutex;
    std::optional<Decoded> m_decoded;
};

} // namespace corvane
