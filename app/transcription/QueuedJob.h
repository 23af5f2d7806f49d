#pragma once

#include "core/json/JsonReader.h"
#include "core/transcription-types/TranscriptionFailureCategory.h"
#include "core/transcription-types/TranscriptionJob.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "core/transcription-types/TranscriptionStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvane {

// One file transcription job of the job queue, or a server job it only
// follows. JSON keys equal the field names; absent optionals are left out and
// every other key is required; dates are seconds since 2001-01-01 UTC.
struct QueuedJob {
    QUuid id;
    QUrl fileURL;
    QString fileName;
    qint64 fileSize = 0; // bytes
    TranscriptionJobStatus status = TranscriptionJobStatus::pending;
    int progress = 0; // per cent
    std::optional<QString> error;
    std::optional<TranscriptionResult> result;
    QDateTime createdAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QUuid> remoteJobId;
    TranscriptionProviderType provider = TranscriptionProviderType::cloud;
    bool isRemoteOnly = false;

    friend bool operator==(const QueuedJob&, const QueuedJob&) = default;

    // A job that exists only on the server: its file is the placeholder
    // "/remote-only/<name>".
    static QueuedJob fromRemoteJob(const TranscriptionJob& job);

    // Uploading, queued, sending, transcribing or post-processing.
    bool isInFlight() const;
    QString statusText() const;
    std::optional<double> estimatedTimeRemaining(const QDateTime& now) const;
    std::optional<QString> estimatedTimeRemainingText(const QDateTime& now) const;
    std::optional<TranscriptionFailureCategory> failureCategory() const;
    // The audio length the server is told to expect: the size at 64 kbit/s.
    double estimatedDuration() const { return double(fileSize) * 8.0 / 64000.0; }

    QByteArray toJson() const;
    // Throws DecodingError.
    static QueuedJob fromJson(const JsonReader& json);
    static QByteArray encodeList(const QList<QueuedJob>& jobs);
    // Throws DecodingError: one bad object fails the whole list.
    static QList<QueuedJob> decodeList(const QByteArray& json);
};

// What is kept of a dismissed cloud job so that the server's copy of it is
// not brought back at launch.
struct DismissedRemoteJobFingerprint {
    QString fileName;
    qint64 fileSize = 0;
    QDateTime dismissedAt;

    friend bool operator==(const DismissedRemoteJobFingerprint&, const DismissedRemoteJobFingerprint&) = default;

    bool matches(const QueuedJob& job) const { return fileName == job.fileName && fileSize == job.fileSize; }
    static QByteArray encodeList(const QList<DismissedRemoteJobFingerprint>& list);
    // Throws DecodingError.
    static QList<DismissedRemoteJobFingerprint> decodeList(const QByteArray& json);
};

// Words are maximal runs of characters that are neither white space nor
// line breaks.
qsizetype countWords(const QString& text);

} // namespace corvane
