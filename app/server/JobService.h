#pragma once

#include "app/server/generated/APITranscription.h"
#include "core/async/StreamChannel.h"
#include "core/json/DecodingError.h"
#include "core/transcription-types/TranscriptionJob.h"
#include "core/transcription-types/TranscriptionOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class HTTPClient;
class JSONValue;

using JobUpdateChannel = StreamChannel<TranscriptionJob>;
using JobUpdateStream = EventStream<TranscriptionJob>;

// The server's transcription jobs: creating one by uploading a recording,
// reading one, listing the active ones, and following one over its event
// stream. Undecodable answers are reported by their shape, never their JSON
// content. Main thread only.
class JobService {
public:
    // An answer that did not decode into the expected record.
    class TranscriptionDecodeError : public std::exception {
    public:
        TranscriptionDecodeError(QString operation, std::optional<int> httpStatus, QString shape, QString bodySnippet,
            DecodingError underlying);
        const QString& operation() const { return m_operation; }
        std::optional<int> httpStatus() const { return m_httpStatus; }
        const QString& shape() const { return m_shape; }
        const QString& bodySnippet() const { return m_bodySnippet; }
        const DecodingError& underlying() const { return m_underlying; }
        const char* what() const noexcept override { return "TranscriptionDecodeError"; }

    private:
        QString m_operation;
        std::optional<int> m_httpStatus;
        QString m_shape;
        QString m_bodySnippet;
        DecodingError m_underlying;
    };

    static constexpr qint64 streamIdleTimeoutMs = 1'800'000;

    explicit JobService(HTTPClient& client, Clock* clock = nullptr);

    QCoro::Task<QUuid> createJob(QString filePath, TranscriptionOptions options);
    QCoro::Task<TranscriptionJob> getJobStatus(QUuid jobId);
    QCoro::Task<QList<TranscriptionJob>> getActiveJobs();

    // Follows the job's event stream into `channel` until a final job, the
    // end of the body or a failure; returns at once.
    void streamJobUpdates(std::shared_ptr<JobUpdateChannel> channel, QUuid jobId);
    JobUpdateStream jobUpdates(QUuid jobId);

    // One second per 500,000 bytes, at least 120 s.
    static double uploadTimeoutSeconds(qint64 uploadBytes);

    // Decodes `body` with `decode`; a decoding failure is logged and
    // reported by the body's shape and thrown as TranscriptionDecodeError.
    template <typename T>
    static T decodeWithDiagnostics(const QByteArray& body, std::optional<int> httpStatus, const QString& operation,
        const std::function<T(const JSONValue&)>& decode)
    {
        try {
            return decode(parseBody(body));
        } catch (const DecodingError& error) {
            throw diagnosed(body, httpStatus, operation, error);
        }
    }

    // A job record with its dates read by the job timestamp rule.
    static APITranscriptionJobDto decodeJobRecord(const JSONValue& json);
    static std::optional<TranscriptionJob> makeTranscriptionJob(const APITranscriptionJobDto& record);
    // The fractional, then the plain internet date-time; anything else is
    // data corruption at `codingPath`.
    static QDateTime decodeJobTimestamp(const JSONValue& value, const QStringList& codingPath);

    // The job stream's own rules, visible for tests.
    static bool isPingEvent(const QString& text);
    static std::optional<TranscriptionJob> parseJobEvent(const QString& text, const QUuid& jobId);

private:
    static JSONValue parseBody(const QByteArray& body);
    static TranscriptionDecodeError diagnosed(
        const QByteArray& body, std::optional<int> httpStatus, const QString& operation, const DecodingError& error);
    QCoro::Task<> runJobEventStream(QUuid jobId, std::shared_ptr<JobUpdateChannel> channel);
    QCoro::Task<> readJobEvents(QUuid jobId, std::shared_ptr<JobUpdateChannel> channel);

    HTTPClient& m_client;
    Clock& m_clock;
};

} // namespace corvane
