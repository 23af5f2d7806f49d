#pragma once

#include <QString>

namespace corvane {

// The desktop notifications the job queue posts when a job ends; the
// application's notification manager shows them.
class TranscriptionNotifications {
public:
    virtual ~TranscriptionNotifications() = default;

    virtual void postTranscriptionReady(const QString& noteTitle, qint64 wordCount) = 0;
    virtual void postTranscriptionFailed(const QString& noteTitle, const QString& errorMessage) = 0;
};

} // namespace corvane
