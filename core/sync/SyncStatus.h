#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace corvane {

// The sync client's state as the interface shows it.
class SyncClientStatus {
public:
    enum class Kind { success, error, idle, syncing, offline };

    static SyncClientStatus success(const QDateTime& at) { return SyncClientStatus(Kind::success, at, {}); }
    static SyncClientStatus error(const QString& message) { return SyncClientStatus(Kind::error, {}, message); }
    static SyncClientStatus idle() { return SyncClientStatus(Kind::idle, {}, {}); }
    static SyncClientStatus syncing() { return SyncClientStatus(Kind::syncing, {}, {}); }
    static SyncClientStatus offline() { return SyncClientStatus(Kind::offline, {}, {}); }

    SyncClientStatus() = default;

    Kind kind() const { return m_kind; }
    // The time of the last good sync, for `success`.
    const QDateTime& date() const { return m_date; }
    // The user-facing message, for `error`.
    const QString& message() const { return m_message; }

    // A round is running for a target that has never synced.
    bool isFirstSync(const std::optional<QDateTime>& watermark) const { return m_kind == Kind::syncing && !watermark; }

    friend bool operator==(const SyncClientStatus& a, const SyncClientStatus& b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        if (a.m_kind == Kind::success)
            return a.m_date == b.m_date;
        if (a.m_kind == Kind::error)
            return a.m_message == b.m_message;
        return true;
    }

private:
    SyncClientStatus(Kind kind, QDateTime date, QString message)
        : m_kind(kind)
        , m_date(std::move(date))
        , m_message(std::move(message))
    {
    }

    Kind m_kind = Kind::idle;
    QDateTime m_date;
    QString m_message;
};

// What a running round is doing, for display: waiting for the server's
// answer, or applying its note changes.
class SyncPhase {
public:
    enum class Kind { receiving, applying };

    static SyncPhase receiving(double elapsedSeconds) { return SyncPhase(Kind::receiving, elapsedSeconds, 0, 0); }
    static SyncPhase applying(int applied, int total) { return SyncPhase(Kind::applying, 0, applied, total); }

    Kind kind() const { return m_kind; }
    double elapsedSeconds() const { return m_elapsed; }
    int applied() const { return m_applied; }
    int total() const { return m_total; }

    // Absent while receiving; never above 1.
    std::optional<double> progressFraction() const;
    // "3 / 10" while applying; "m:ss" of the whole seconds waited while
    // receiving (minutes are not folded into hours).
    QString displayText() const;

    friend bool operator==(const SyncPhase&, const SyncPhase&) = default;

private:
    SyncPhase(Kind kind, double elapsed, int applied, int total)
        : m_kind(kind)
        , m_elapsed(elapsed)
        , m_applied(applied)
        , m_total(total)
    {
    }

    Kind m_kind;
    double m_elapsed;
    int m_applied;
    int m_total;
};

// Progress of a push sent in chunks.
struct SyncProgress {
    int totalChunks = 0;
    int completedChunks = 0;
    int totalNotes = 0;
    int syncedNotes = 0;

    // 0 to 100; 0 when there are no notes.
    double percentComplete() const { return totalNotes > 0 ? double(syncedNotes) / double(totalNotes) * 100.0 : 0.0; }
    bool isComplete() const { return completedChunks >= totalChunks; }

    friend bool operator==(const SyncProgress&, const SyncProgress&) = default;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::SyncClientStatus)
