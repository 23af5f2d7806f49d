#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

class Clock;
class UserDefaults;

// A small in-application log of notable events, newest first, kept in the
// defaults under "dev.logs" (at most 500 entries, a week at most) and sent
// nowhere. Main thread; `logInfo` and `logError` may be called from any thread.
class DevLogService : public QObject {
    Q_OBJECT
public:
    struct LogEntry {
        enum class LogLevel { info, warning, error, debug };
        QUuid id;
        QDateTime timestamp;
        LogLevel level = LogLevel::info;
        QString message;
        std::optional<QString> source;

        bool operator==(const LogEntry&) const = default;
    };

    static constexpr int maxLogs = 500;
    static const QString storageKey; // "dev.logs"

    // Loads what is stored at once.
    DevLogService(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    // Over the standard defaults and the system clock; created on first use.
    static DevLogService& shared();

    static void logInfo(const QString& message, const std::optional<QString>& source = std::nullopt);
    static void logError(const QString& message, const std::optional<QString>& source = std::nullopt);

    const QList<LogEntry>& logs() const { return m_logs; }
    void add(const QString& message, LogEntry::LogLevel level, const std::optional<QString>& source);

    // The stored form: a JSON array, dates in seconds since 2001-01-01 UTC.
    static QByteArray encode(const QList<LogEntry>& entries);
    // Nothing when any entry cannot be read.
    static std::optional<QList<LogEntry>> decode(const QByteArray& data, QString* error = nullptr);

Q_SIGNALS:
    void logsChanged();

private:
    void load();
    void scheduleSave();
    void save();

    UserDefaults& m_defaults;
    Clock& m_clock;
    QList<LogEntry> m_logs;
    quint64 m_saveTimer = 0;
    bool m_saveScheduled = false;
};

} // namespace corvane
