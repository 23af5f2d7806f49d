#pragma once

#include "core/transcription-types/TranscriptionResult.h"
#include "core/transcription-types/TranscriptionStatus.h"

#include <QDateTime>
#include <QUuid>

namespace corvane {

// A server transcription job as the application tracks it. Built by the server
// session from the job records it receives; never JSON-coded itself.
struct TranscriptionJob {
    QUuid id;
    TranscriptionJobStatus status = TranscriptionJobStatus::pending;
    int progress = 0; // as the server reports it
    std::optional<QString> error;
    std::optional<TranscriptionResult> result;
    QString originalFilename;
    qint64 fileSize = 0; // bytes
    QDateTime createdAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> completedAt;

    friend bool operator==(const TranscriptionJob&, const TranscriptionJob&) = default;
};

} // namespace corvane
