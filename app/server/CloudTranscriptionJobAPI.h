#pragma once

#include "app/server/JobService.h"
#include "core/transcription-types/TranscriptionJob.h"
#include "core/transcription-types/TranscriptionOptions.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace corvane {

// What the processor needs of the server; the API facade in the application.
class CloudTranscriptionJobAPI {
public:
    virtual ~CloudTranscriptionJobAPI() = default;
    virtual QCoro::Task<QUuid> createTranscriptionJob(QString filePath, TranscriptionOptions options) = 0;
    virtual QCoro::Task<TranscriptionJob> getJobStatus(QUuid jobId) = 0;
    virtual JobUpdateStream jobUpdates(QUuid jobId) = 0;
};

} // namespace corvane
