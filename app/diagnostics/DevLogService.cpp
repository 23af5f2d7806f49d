/*
 * Holds the log as a list in memory and mirrors it into one defaults value as JSON. Construction
 * loads the stored entries; after that, add puts an entry in front, trims the tail, signals the
 * change and restarts a timer whose callback writes the whole list. The static logging calls post
 * to the application's thread, so the unlocked list is changed on one thread.
 */
#include "app/diagnostics/DevLogService.h"

#include "app/diagnostics/AppLogs.h"
#include "core/async/Clock.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

const QString DevLogService::storageKey = QStringLiteral("dev.logs");

namespace {

using Level = DevLogService::LogEntry::LogLevel;

const QDateTime& referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

// These texts are part of the stored form. Changing one makes entries already stored with it
// unreadable, and decode then rejects their whole list.
QString levelText(Level level)
{
    switch (level) {
    case Level::info:
        return QStringLiteral("INFO");
    case Level::warning:
        return QStringLiteral("WARN");
    case Level::error:
        return QStringLiteral("ERROR");
    case Level::debug:
        break;
    }
    return QStringLiteral("DEBUG");
}

// Searches through levelText, so both directions share one table. A new level must also join this
// list, or entries with it could be written but not read back.
std::optional<Level> levelFrom(const QString& text)
{
    for (Level level : { Level::info, Level::warning, Level::error, Level::debug }) {
        if (levelText(level) == text)
            return level;
    }
    return std::nullopt;
}

} // namespace

DevLogService::DevLogService(UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    // The signal from load is sent before anyone can connect to this object, so a view has to read
    // logs() once itself.
    load();
}

DevLogService& DevLogService::shared()
{
    static DevLogService* service = new DevLogService(UserDefaults::standard(), Clock::system());
    return *service;
}

void DevLogService::logInfo(const QString& message, const std::optional<QString>& source)
{
    // Queued even when called on the main thread, so the entry appears, and gets its time, when
    // the event loop runs the call. Taking shared() inside the lambda keeps a first use on a
    // worker from creating the service there.
    QMetaObject::invokeMethod(
        qApp, [message, source] { shared().add(message, Level::info, source); }, Qt::QueuedConnection);
}

void DevLogService::logError(const QString& message, const std::optional<QString>& source)
{
    QMetaObject::invokeMethod(
        qApp, [message, source] { shared().add(message, Level::error, source); }, Qt::QueuedConnection);
}

QByteArray DevLogService::encode(const QList<LogEntry>& entries)
{
    QJsonArray array;
    for (const LogEntry& entry : entries) {
        QJsonObject object {
            { QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper() },
            { QStringLiteral("timestamp"), double(referenceDate().msecsTo(entry.timestamp)) / 1000.0 },
            { QStringLiteral("level"), levelText(entry.level) },
            { QStringLiteral("message"), entry.message },
        };
        if (entry.source)
            object.insert(QStringLiteral("source"), *entry.source);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<DevLogService::LogEntry>> DevLogService::decode(const QByteArray& data, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QList<LogEntry>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // An empty array is valid and gives an empty list; any other top-level value fails.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return fail(QStringLiteral("not a JSON array"));
    QList<LogEntry> entries;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QUuid id(object.value(QStringLiteral("id")).toString());
        const std::optional<Level> level = levelFrom(object.value(QStringLiteral("level")).toString());
        const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
        const QJsonValue message = object.value(QStringLiteral("message"));
        const QJsonValue source = object.value(QStringLiteral("source"));
        // One bad entry rejects the whole list. An element that is no object reads as an empty one
        // and fails by its null id; a null source is treated like a missing one.
        if (id.isNull() || !level || !timestamp.isDouble() || !message.isString()
            || !(source.isUndefined() || source.isNull() || source.isString()))
            return fail(QStringLiteral("an entry cannot be read"));
        LogEntry entry;
        entry.id = id;
        // A stored 1.5 becomes 1500 ms after the reference date, in UTC.
        entry.timestamp = referenceDate().addMSecs(qint64(timestamp.toDouble() * 1000.0));
        entry.level = *level;
        entry.message = message.toString();
        if (source.isString())
            entry.source = source.toString();
        entries.append(entry);
    }
    return entries;
}

void DevLogService::load()
{
    const std::optional<QByteArray> data = m_defaults.data(storageKey);
    if (!data)
        return;
    QString error;
    const std::optional<QList<LogEntry>> entries = decode(*data, &error);
    // The stored bytes stay as they are after a failure, until the next save replaces them.
    if (!entries) {
        qCCritical(AppLogs::app, "Failed to load dev logs: %s", qUtf8Printable(error));
        return;
    }
    // Counting days in local time keeps the clock time across a daylight-saving change, so the
    // week can be an hour shorter or longer than 168 hours. An entry exactly at the cutoff is
    // dropped.
    const QDateTime cutoff = m_clock.now().toLocalTime().addDays(-7);
    for (const LogEntry& entry : *entries) {
        if (entry.timestamp > cutoff)
            m_logs.append(entry);
    }
    Q_EMIT logsChanged();
}

void DevLogService::add(const QString& message, LogEntry::LogLevel level, const std::optional<QString>& source)
{
    m_logs.prepend({ QUuid::createUuid(), m_clock.now(), level, message, source });
    // The newest entry is in front, so cutting the tail drops the oldest.
    if (m_logs.size() > maxLogs)
        m_logs.resize(maxLogs);
    Q_EMIT logsChanged();
    scheduleSave();
}

void DevLogService::scheduleSave()
{
    // A burst of additions is written once, half a second after the last.
    if (m_saveScheduled)
        m_clock.cancel(m_saveTimer);
    m_saveScheduled = true;
    m_saveTimer = m_clock.schedule(500, this, [this] {
        // Cleared first, so a later addition does not cancel a timer that has already fired.
        m_saveScheduled = false;
        save();
    });
}

void DevLogService::save() { m_defaults.setData(storageKey, encode(m_logs)); }

} // namespace corvane
