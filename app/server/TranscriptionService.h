#pragma once

#include "app/server/AccountRecords.h"
#include "app/server/DictationCloudBudget.h"
#include "app/server/generated/APITranscription.h"
#include "core/transcription-types/TranscriptionOptions.h"
#include "core/transcription-types/TranscriptionResult.h"

#include <QDateTime>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class Clock;
class HTTPClient;

// The answer of a synchronous cloud transcription: "text" required;
// "enhancedText", "segments", "language" and "duration" absent when missing
// or null.
using TranscriptionResponse = TranscriptionResult;

// The server's transcription endpoints other than jobs: the history, the
// synchronous cloud transcription, results transcribed on the device, the
// record of a finished dictation and the wait for an enhanced text. Main
// thread only.
class TranscriptionService {
public:
    struct LocalTranscriptionResponse {
        QUuid id;
        QString text;
        std::optional<QString> enhancedText;
        QString provider; // "local" when the server names none
        bool isEnhancementQueued = false;
        QDateTime createdAt;
    };

    static constexpr int maxHistoryPageSize = 100;
    static constexpr qsizetype localTextLimit = 100'000; // characters
    static constexpr double uploadTimeoutSeconds = 1800.0;

    explicit TranscriptionService(HTTPClient& client, Clock* clock = nullptr);

    // One page; the server is asked for at most 100 items, the result reports
    // the limit asked for.
    QCoro::Task<TranscriptionHistoryResponse> getHistory(int page, int limit);
    // Uploads a small copy of the file (removed again on every way out). A
    // dictation passes its deadline: one attempt, each step checked against
    // it, the request's limit cut to the time left.
    QCoro::Task<TranscriptionResponse> transcribe(QString filePath, TranscriptionOptions options,
        std::optional<DictationCloudBudget::Deadline> deadline = std::nullopt);
    // Texts over 100,000 characters are cut at the last space or line feed
    // and marked as cut.
    QCoro::Task<LocalTranscriptionResponse> submitLocalTranscription(QString text, std::optional<QString> language,
        std::optional<double> duration, std::optional<QUuid> noteID,
        std::optional<APICreateLocalTranscriptionDto::EnhancementModel> enhancementModel,
        std::optional<QString> workflowSlug);
    // Best effort: failures are logged, never reported.
    QCoro::Task<> saveDictationResult(QString rawText, QString enhancedText, std::optional<QString> language,
        std::optional<double> duration, std::optional<QString> model);
    // Asks up to `maxAttempts` (at least 1) times, waiting between attempts
    // from `initialInterval` seconds, doubled up to `maxInterval`. Absent when
    // the enhancement finished empty or never came.
    QCoro::Task<std::optional<QString>> pollEnhancedText(
        QUuid noteId, QUuid transcriptionId, int maxAttempts, double initialInterval, double maxInterval);

    // The server's address, `path` and the options' query. Throws
    // APIError::invalidParameters when no URL results.
    static QUrl uploadURL(const QString& path, const TranscriptionOptions& options);

    // The text a local submission sends: unchanged up to the limit, else cut.
    static QString limitLocalText(const QString& text);

private:
    // What the upload's remote-log entries say about it.
    struct UploadFacts {
        QString uploadPath;
        QString uploadFileName;
        QString uploadMegabytes;
        QString originalMegabytes;
        QString preparedAudio;
        QDateTime started;
    };

    QCoro::Task<TranscriptionResponse> uploadAttempt(
        UploadFacts facts, TranscriptionOptions options, std::optional<DictationCloudBudget::Deadline> deadline);

    HTTPClient& m_client;
    Clock& m_clock;
};

} // namespace corvane
