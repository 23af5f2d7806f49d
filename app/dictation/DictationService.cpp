/*
 * Keeps the dictation history, the count of successes and the audio of failed dictations in step
 * across memory, the defaults and the recovery folder. Construction loads the history, then the
 * count, then drops expired failures. Later changes to the history end in saveHistory, which
 * trims, stores and signals; clearHistory instead removes the stored key itself. A recording goes
 * with its record: expiry, trimming and deletion also remove the file, provided it lies inside the
 * recovery folder.
 */
#include "app/dictation/DictationService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/transcription/DictationStoredList.h"
#include "core/async/Clock.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <stdexcept>

namespace corvane {

namespace {

// Tells an absent field from a damaged one. A missing or null value gives nullopt and leaves `ok`
// alone; a value of the wrong type gives nullopt and sets `ok` to false. Nothing here sets `ok` to
// true, so one flag can gather the outcome of several calls, and it has to start out true.
template <typename T> std::optional<T> optionalOf(const QJsonObject& object, const char* key, bool& ok)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if constexpr (std::is_same_v<T, QString>) {
        if (value.isString())
            return value.toString();
    } else if constexpr (std::is_same_v<T, qint64>) {
        // The number is read as a double, so an integer is accepted only if the trip through
        // qint64 changes nothing: 1200.0 gives 1200, while 1200.5 comes back as 1200 and counts as
        // the wrong type.
        if (value.isDouble() && value.toDouble() == double(qint64(value.toDouble())))
            return qint64(value.toDouble());
    } else {
        if (value.isDouble())
            return value.toDouble();
    }
    ok = false;
    return std::nullopt;
}

// All or nothing: a record that lacks one of the four required fields, or has a malformed optional
// one, is refused whole. Absent optional fields are fine, since encodeRecord leaves unset ones
// out.
std::optional<DictationRecord> decodeRecord(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue createdAt = object.value(QStringLiteral("createdAt"));
    const QJsonValue wasInjected = object.value(QStringLiteral("wasInjected"));
    if (!id.isString() || !text.isString() || !createdAt.isDouble() || !wasInjected.isBool())
        return std::nullopt;
    DictationRecord record;
    record.id = QUuid(id.toString());
    // QUuid turns text it cannot parse into the null id. Records are found by id, and several null
    // ids could not be told apart.
    if (record.id.isNull())
        return std::nullopt;
    record.text = text.toString();
    record.createdAt = DictationStoredList::fromReferenceSeconds(createdAt.toDouble());
    record.wasInjected = wasInjected.toBool();
    bool ok = true;
    if (const std::optional<QString> url = optionalOf<QString>(object, "audioFileURL", ok)) {
        const QUrl parsed(*url);
        // The audio is stored as a file URL. Another scheme, or a bare path such as /tmp/a.m4a, is
        // not a local file URL and refuses the record.
        if (!parsed.isLocalFile())
            return std::nullopt;
        record.audioFilePath = parsed.toLocalFile();
    }
    record.targetApp = optionalOf<QString>(object, "targetApp", ok);
    record.provider = optionalOf<QString>(object, "provider", ok);
    record.transcriptionLatencyMs = optionalOf<qint64>(object, "transcriptionLatencyMs", ok);
    record.totalLatencyWithLLMMs = optionalOf<qint64>(object, "totalLatencyWithLLMMs", ok);
    record.audioDurationSec = optionalOf<double>(object, "audioDurationSec", ok);
    record.errorMessage = optionalOf<QString>(object, "errorMessage", ok);
    // One check covers all the optional fields above, the audio URL included, because a false `ok`
    // is never reset.
    if (!ok)
        return std::nullopt;
    return record;
}

// The counterpart of decodeRecord. Keys and JSON types have to match on both sides, or stored
// records would be refused or lose fields at the next load.
QJsonObject encodeRecord(const DictationRecord& record)
{
    QJsonObject object {
        { QStringLiteral("id"), uuidString(record.id) },
        { QStringLiteral("text"), record.text },
        { QStringLiteral("createdAt"), DictationStoredList::referenceSeconds(record.createdAt) },
        { QStringLiteral("wasInjected"), record.wasInjected },
    };
    if (record.audioFilePath)
        object.insert(QStringLiteral("audioFileURL"), QUrl::fromLocalFile(*record.audioFilePath).toString());
    if (record.targetApp)
        object.insert(QStringLiteral("targetApp"), *record.targetApp);
    if (record.provider)
        object.insert(QStringLiteral("provider"), *record.provider);
    if (record.transcriptionLatencyMs)
        object.insert(QStringLiteral("transcriptionLatencyMs"), *record.transcriptionLatencyMs);
    if (record.totalLatencyWithLLMMs)
        object.insert(QStringLiteral("totalLatencyWithLLMMs"), *record.totalLatencyWithLLMMs);
    if (record.audioDurationSec)
        object.insert(QStringLiteral("audioDurationSec"), *record.audioDurationSec);
    if (record.errorMessage)
        object.insert(QStringLiteral("errorMessage"), *record.errorMessage);
    return object;
}

} // namespace

// Null dependencies fall back to the shared instances. All of them are held by reference and must
// outlive the service. loadHistory has to run first, because the other two steps read m_history.
DictationService::DictationService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_defaults(dependencies.defaults ? *dependencies.defaults : UserDefaults::standard())
    , m_clock(dependencies.clock ? *dependencies.clock : Clock::system())
    , m_remote(dependencies.remoteLogger ? *dependencies.remoteLogger : RemoteLogger::shared())
    , m_recoveryDirectory(
          dependencies.recoveryDirectory.isEmpty() ? recoveryDirectory() : dependencies.recoveryDirectory)
{
    loadHistory();
    loadSuccessfulCount();
    cleanupExpiredRecoveryFiles();
}

DictationService& DictationService::shared()
{
    // Allocated once on first use and never deleted, so references to it stay valid until the
    // process ends.
    static auto* instance = new DictationService(Dependencies {});
    return *instance;
}

QString DictationService::recoveryDirectory()
{
    const QString support = StandardPaths::applicationSupport();
    if (support.isEmpty())
        return QDir::tempPath() + QStringLiteral("/DictationRecovery");
    return support + QStringLiteral("/Corvane/DictationRecovery");
}

bool DictationService::isInRecoveryFolder(const QString& path) const
{
    // Canonical paths have links and ".." resolved, so a path that only starts in the folder and
    // then leads out of it does not match. They are empty for anything that does not exist, which
    // makes a missing folder or file give false.
    const QString folder = QFileInfo(m_recoveryDirectory).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling such as "DictationRecovery2" from matching by its prefix.
    return !folder.isEmpty() && !file.isEmpty() && QFileInfo(file).isFile()
        && file.startsWith(folder + QLatin1Char('/'));
}

void DictationService::removeRecoveryAudio(const DictationRecord& record) const
{
    // Stored paths can be edited: only our own folder's files are ever removed.
    if (record.audioFilePath && isInRecoveryFolder(*record.audioFilePath))
        QFile::remove(*record.audioFilePath);
}

void DictationService::loadHistory()
{
    const std::function<std::optional<DictationRecord>(const QJsonObject&)> decode = decodeRecord;
    const std::optional<std::vector<DictationRecord>> stored
        = DictationStoredList::read(m_defaults, QString::fromLatin1(historyKey), "dictation record", decode);
    // When the read yields nothing the history starts empty, and the stored value stays as it is
    // until the next save.
    m_history = stored ? QList<DictationRecord>(stored->begin(), stored->end()) : QList<DictationRecord>();
}

void DictationService::loadSuccessfulCount()
{
    const QString key = QString::fromLatin1(successfulCountKey);
    // A stored count wins over counting, because the history is capped at 100 records while the
    // count keeps growing. The count is derived from the history only when none is stored, and is
    // then stored at once.
    if (const std::optional<qint64> stored = m_defaults.integer(key)) {
        m_successfulDictationCount = *stored;
        return;
    }
    qint64 count = 0;
    for (const DictationRecord& record : std::as_const(m_history)) {
        // A record is left out only if it has both an error and an audio file, as a failure kept
        // for a retry does. Of five records with two such failures, three are counted.
        if (!record.errorMessage || !record.audioFilePath)
            ++count;
    }
    m_successfulDictationCount = count;
    m_defaults.setInteger(key, count);
}

void DictationService::cleanupExpiredRecoveryFiles()
{
    // Seven calendar days back in local time, so the time of day holds across a clock change. The
    // comparison below is strict: a record made exactly at the cutoff stays.
    const QDateTime cutoff = m_clock.now().toLocalTime().addDays(-7);
    // Ids are collected first and the records removed after the loop, since removing them during
    // it would invalidate its iterators.
    QSet<QUuid> expired;
    for (const DictationRecord& record : std::as_const(m_history)) {
        if (record.errorMessage && record.audioFilePath && record.createdAt < cutoff) {
            removeRecoveryAudio(record);
            expired.insert(record.id);
        }
    }
    if (expired.isEmpty())
        return;
    m_history.removeIf([&expired](const DictationRecord& record) { return expired.contains(record.id); });
    saveHistory();
    qCInfo(AppLogs::transcription, "Cleaned up %lld expired recovery file(s)", qlonglong(expired.size()));
}

void DictationService::addRecord(const DictationRecord& record)
{
    // Prepending keeps the newest first, the order on which the trimming in saveHistory relies.
    m_history.prepend(record);
    saveHistory();
}

void DictationService::incrementSuccessfulCount()
{
    ++m_successfulDictationCount;
    m_defaults.setInteger(QString::fromLatin1(successfulCountKey), m_successfulDictationCount);
    Q_EMIT successfulDictationCountChanged();
}

void DictationService::saveHistory()
{
    // The records past the limit are the oldest. With 101 records the one at index 100 loses its
    // audio and is then cut off by the resize. The files have to go first, while the records that
    // name them still exist.
    if (m_history.size() > maxHistoryItems) {
        // Audio of dropped failures would otherwise stay on disk with no record to retry it.
        for (qsizetype i = maxHistoryItems; i < m_history.size(); ++i)
            removeRecoveryAudio(m_history.at(i));
        m_history.resize(maxHistoryItems);
    }
    QJsonArray array;
    for (const DictationRecord& record : std::as_const(m_history))
        array.append(encodeRecord(record));
    DictationStoredList::write(m_defaults, QString::fromLatin1(historyKey), array);
    Q_EMIT historyChanged();
}

// The record is added only after the audio has reached its new place, so it never points at a file
// that failed to move. If the folder cannot be made or the move fails, the history is unchanged.
std::optional<QString> DictationService::saveFailedDictation(const QString& audioFile, const QString& errorMessage,
    const std::optional<QString>& targetApp, const std::optional<QString>& provider)
{
    if (!QDir().mkpath(m_recoveryDirectory)) {
        qCCritical(
            AppLogs::transcription, "Failed to create recovery directory: %s", qUtf8Printable(m_recoveryDirectory));
        return std::nullopt;
    }
    // QFile::rename does not overwrite an existing file, so each recording gets a name with a
    // fresh UUID.
    const QString destination
        = QDir(m_recoveryDirectory)
              .filePath(QStringLiteral("dictation_") + uuidString(QUuid::createUuid()) + QStringLiteral(".m4a"));
    if (!QFile::rename(audioFile, destination)) {
        qCCritical(AppLogs::transcription, "Failed to move audio to recovery: %s",
            qUtf8Printable(QFileInfo(audioFile).fileName()));
        return std::nullopt;
    }
    addRecord(DictationRecord::failed(errorMessage, destination, m_clock.now(), targetApp, provider));
    qCInfo(AppLogs::transcription, "Saved failed dictation audio to %s",
        qUtf8Printable(QFileInfo(destination).fileName()));
    return destination;
}

// An unknown id changes nothing, and then nothing is saved or signalled.
void DictationService::markInjected(const QUuid& id)
{
    for (DictationRecord& record : m_history) {
        if (record.id == id) {
            record.wasInjected = true;
            saveHistory();
            return;
        }
    }
}

// The audio is removed while the record that holds its path is still in the list. Unlike
// markInjected, this saves and signals even if no record has the id.
void DictationService::deleteRecord(const QUuid& id)
{
    for (const DictationRecord& record : std::as_const(m_history)) {
        if (record.id == id) {
            removeRecoveryAudio(record);
            break;
        }
    }
    m_history.removeIf([&id](const DictationRecord& record) { return record.id == id; });
    saveHistory();
}

void DictationService::clearHistory()
{
    // Memory, the stored list and the signal come before the folder, so the history is already
    // empty when this throws. The count of successes is not touched.
    m_history.clear();
    m_defaults.remove(QString::fromLatin1(historyKey));
    Q_EMIT historyChanged();
    // The whole folder goes, including files that no record names; saveFailedDictation creates it
    // again when needed.
    QDir folder(m_recoveryDirectory);
    // Nothing to remove is not a failure: the history is cleared either way.
    if (folder.exists() && !folder.removeRecursively())
        throw std::runtime_error("The dictation recovery folder could not be removed.");
}

void DictationService::logCompletion(qint64 transcriptionMs, const std::optional<QString>& provider,
    std::optional<qint64> totalMsWithLLM, std::optional<double> audioDurationSeconds)
{
    RemoteLogger::Metadata metadata {
        { QStringLiteral("event_type"), QStringLiteral("dictation_latency") },
        { QStringLiteral("transcription_ms"), QString::number(transcriptionMs) },
        { QStringLiteral("provider"), provider.value_or(QStringLiteral("unknown")) },
    };
    if (totalMsWithLLM) {
        metadata.insert(QStringLiteral("total_latency_ms"), QString::number(*totalMsWithLLM));
        // The total includes the transcription, so the difference is the time added after it: a
        // total of 1800 with 1200 for transcription logs 600.
        metadata.insert(QStringLiteral("llm_ms"), QString::number(*totalMsWithLLM - transcriptionMs));
    } else {
        // Without a language model time the transcription is the total, and "llm_ms" is left out
        // instead of being logged as zero.
        metadata.insert(QStringLiteral("total_latency_ms"), QString::number(transcriptionMs));
    }
    if (audioDurationSeconds)
        metadata.insert(QStringLiteral("duration_seconds"), QString::number(*audioDurationSeconds, 'f', 2));
    m_remote.log(QStringLiteral("Dictation completed"), RemoteLogger::Level::info,
        RemoteLogger::Category::transcription, metadata);
}

} // namespace corvane
