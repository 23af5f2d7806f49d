/*
 * Converts queue jobs to and from the JSON the queue stores, and works out what a job shows but
 * does not store: status text, time left and failure category. Encoding writes the fields in a
 * fixed order and decoding reads the same keys back, so a new or renamed field has to change on
 * both sides together. Dates go through one pair of reference-second helpers in both directions.
 * Dismissed-job fingerprints are stored by the same scheme, while the word counter at the end
 * works on plain text and touches no job.
 */
#include "app/transcription/QueuedJob.h"

#include "app/transcription/DictationStoredList.h"
#include "core/json/OrderedJson.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using DictationStoredList::fromReferenceSeconds;
using DictationStoredList::referenceSeconds;

// QUuid does not report a parse error; it yields the null id. The null test therefore catches
// malformed text, and it also rejects a stored all-zero id, which could not identify a job.
QUuid readUuid(const JsonReader& json)
{
    const QUuid id(json.toString());
    if (id.isNull())
        throw DecodingError::dataCorrupted(json.codingPath(), QStringLiteral("not a UUID"));
    return id;
}

// A missing key stays unset instead of turning into the reference date, so a job that was not
// started still reads that way after a save and a load.
std::optional<QDateTime> optionalDate(const JsonReader& json, const QString& key)
{
    if (const auto seconds = json.optionalDouble(key))
        return fromReferenceSeconds(*seconds);
    return std::nullopt;
}

} // namespace

QueuedJob QueuedJob::fromRemoteJob(const TranscriptionJob& job)
{
    QueuedJob out;
    out.id = job.id;
    // The path fills a required field and points at no real file. At a restart such a job is kept
    // because of its remoteJobId, without a look at the disk.
    out.fileURL = QUrl::fromLocalFile(QStringLiteral("/remote-only/") + job.originalFilename);
    out.fileName = job.originalFilename;
    out.fileSize = job.fileSize;
    out.status = job.status;
    out.progress = job.progress;
    out.error = job.error;
    out.result = job.result;
    out.createdAt = job.createdAt;
    // Both ids are the server's, so launch recovery can use one value to find the job in the list
    // and to ask the server about it.
    out.remoteJobId = job.id;
    out.provider = TranscriptionProviderType::cloud;
    out.isRemoteOnly = true;
    return out;
}

// Pending is left out because such a job still waits for a slot. The queue counts these five
// states against its concurrency limit and resets them to pending after a restart.
bool QueuedJob::isInFlight() const
{
    switch (status) {
    case TranscriptionJobStatus::uploading:
    case TranscriptionJobStatus::queued:
    case TranscriptionJobStatus::sending:
    case TranscriptionJobStatus::transcribing:
    case TranscriptionJobStatus::postProcessing:
        return true;
    default:
        return false;
    }
}

// A failed job without an error text falls through to the generic name of its status.
QString QueuedJob::statusText() const
{
    if (status == TranscriptionJobStatus::failed && error)
        return *error;
    return displayName(status);
}

// Extrapolates from the progress so far, assuming it advances evenly. There is no estimate below 6
// per cent, where the sample is too small to extrapolate, nor at 100 per cent, nor for a job
// without a start time.
std::optional<double> QueuedJob::estimatedTimeRemaining(const QDateTime& now) const
{
    if (!(isInFlight() || status == TranscriptionJobStatus::pending) || progress < 6 || progress > 99 || !startedAt)
        return std::nullopt;
    const double elapsed = double(startedAt->msecsTo(now)) / 1000.0;
    // A clock set back since the start gives a negative span, and a call in the starting
    // millisecond gives zero; neither can be extrapolated.
    if (elapsed <= 0)
        return std::nullopt;
    // With 30 seconds gone at 25 per cent the whole job is put at 120 seconds, which leaves 90.
    // The cap holds the answer at half an hour when a slow start would predict far more.
    return std::min(elapsed / double(progress) * 100.0 - elapsed, 1800.0);
}

std::optional<QString> QueuedJob::estimatedTimeRemainingText(const QDateTime& now) const
{
    const std::optional<double> remaining = estimatedTimeRemaining(now);
    if (!remaining)
        return std::nullopt;
    // Fractions are cut off, not rounded: 59.9 seconds shows as 59s, and 119 seconds shows as 1
    // min.
    if (*remaining < 60)
        return localizedFormat("~%llds remaining", { QString::number(qint64(*remaining)) });
    return localizedFormat("~%lld min remaining", { QString::number(qint64(*remaining / 60)) });
}

// The category is derived from the error text on each call and is not stored, so a change to the
// wording of an error can change its category.
std::optional<TranscriptionFailureCategory> QueuedJob::failureCategory() const
{
    if (status != TranscriptionJobStatus::failed || !error)
        return std::nullopt;
    return TranscriptionFailureCategory(*error);
}

QByteArray QueuedJob::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("id"), uuidString(id));
    json.insert(QStringLiteral("fileURL"), fileURL.toString(QUrl::FullyEncoded));
    json.insert(QStringLiteral("fileName"), fileName);
    json.insert(QStringLiteral("fileSize"), fileSize);
    json.insert(QStringLiteral("status"), toRaw(status));
    json.insert(QStringLiteral("progress"), progress);
    if (error)
        json.insert(QStringLiteral("error"), *error);
    // The result is already encoded JSON, so it goes in as a nested value and not as a quoted
    // string.
    if (result)
        json.insertJson(QStringLiteral("result"), result->toJson());
    json.insert(QStringLiteral("createdAt"), referenceSeconds(createdAt));
    if (startedAt)
        json.insert(QStringLiteral("startedAt"), referenceSeconds(*startedAt));
    if (completedAt)
        json.insert(QStringLiteral("completedAt"), referenceSeconds(*completedAt));
    if (remoteJobId)
        json.insert(QStringLiteral("remoteJobId"), uuidString(*remoteJobId));
    json.insert(QStringLiteral("provider"), toRaw(provider));
    json.insert(QStringLiteral("isRemoteOnly"), isRemoteOnly);
    return json.toJson();
}

QueuedJob QueuedJob::fromJson(const JsonReader& json)
{
    QueuedJob job;
    job.id = readUuid(json.at(QStringLiteral("id")));
    const JsonReader url = json.at(QStringLiteral("fileURL"));
    // Strict parsing suits the fully encoded form that toJson writes. An empty string gives an
    // invalid URL and is refused as well.
    job.fileURL = QUrl(url.toString(), QUrl::StrictMode);
    if (!job.fileURL.isValid())
        throw DecodingError::dataCorrupted(url.codingPath(), QStringLiteral("not a URL"));
    job.fileName = json.at(QStringLiteral("fileName")).toString();
    job.fileSize = json.at(QStringLiteral("fileSize")).toInt64();
    job.status = json.at(QStringLiteral("status")).toRawEnum<TranscriptionJobStatus>();
    job.progress = json.at(QStringLiteral("progress")).toInt();
    job.error = json.optionalString(QStringLiteral("error"));
    if (const auto result = json.optionalAt(QStringLiteral("result")))
        job.result = TranscriptionResult::fromJson(*result);
    job.createdAt = fromReferenceSeconds(json.at(QStringLiteral("createdAt")).toDouble());
    job.startedAt = optionalDate(json, QStringLiteral("startedAt"));
    job.completedAt = optionalDate(json, QStringLiteral("completedAt"));
    if (const auto remote = json.optionalAt(QStringLiteral("remoteJobId")))
        job.remoteJobId = readUuid(*remote);
    job.provider = json.at(QStringLiteral("provider")).toRawEnum<TranscriptionProviderType>();
    job.isRemoteOnly = json.at(QStringLiteral("isRemoteOnly")).toBool();
    return job;
}

// The array keeps the order of the list, which is also the order in which the queue picks pending
// jobs after a restart.
QByteArray QueuedJob::encodeList(const QList<QueuedJob>& jobs)
{
    QList<QByteArray> elements;
    elements.reserve(jobs.size());
    for (const QueuedJob& job : jobs)
        elements.append(job.toJson());
    return compactJsonArray(elements);
}

QList<QueuedJob> QueuedJob::decodeList(const QByteArray& json) { return JsonReader::parse(json).map(&fromJson); }

QByteArray DismissedRemoteJobFingerprint::encodeList(const QList<DismissedRemoteJobFingerprint>& list)
{
    QList<QByteArray> elements;
    elements.reserve(list.size());
    for (const DismissedRemoteJobFingerprint& fingerprint : list) {
        OrderedJsonObject json;
        json.insert(QStringLiteral("fileName"), fingerprint.fileName);
        json.insert(QStringLiteral("fileSize"), fingerprint.fileSize);
        json.insert(QStringLiteral("dismissedAt"), referenceSeconds(fingerprint.dismissedAt));
        elements.append(json.toJson());
    }
    return compactJsonArray(elements);
}

QList<DismissedRemoteJobFingerprint> DismissedRemoteJobFingerprint::decodeList(const QByteArray& json)
{
    return JsonReader::parse(json).map([](const JsonReader& item) {
        // The values are matched to the struct's members by position, so the members must stay in
        // the order name, size, date.
        return DismissedRemoteJobFingerprint { item.at(QStringLiteral("fileName")).toString(),
            item.at(QStringLiteral("fileSize")).toInt64(),
            fromReferenceSeconds(item.at(QStringLiteral("dismissedAt")).toDouble()) };
    });
}

// Counts the steps from white space into a word, so leading, trailing and repeated spaces add
// nothing: " one  two " gives 2. Punctuation standing alone counts as a word, so "a - b" gives 3.
qsizetype countWords(const QString& text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

} // namespace corvane
