#include "app/server/JobService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/ErrorAlertState.h"
#include "app/server/EventPayload.h"
#include "app/server/EventStreamConnection.h"
#include "app/server/HTTPClient.h"
#include "app/server/PreparedTranscriptionUpload.h"
#include "app/server/TranscriptionService.h"
#include "app/server/generated/APIConfiguration.h"
#include "core/async/Clock.h"
#include "core/json/JSONCodec.h"
#include "core/telemetry/ISO8601.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ResponseDiagnostics.h"
#include "core/util/UuidString.h"
#include "platform/network/UrlError.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <cmath>

namespace corvane {

namespace {

const QString kCreateContext = QStringLiteral("Create transcription job");

// A number's value truncated toward zero, when it fits 64 bits.
std::optional<qint64> truncatedInt64(const JSONValue& value)
{
    if (value.isInt())
        return value.toInt();
    if (!value.isDouble())
        return std::nullopt;
    const double truncated = std::trunc(value.toDouble());
    if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(truncated);
}

std::optional<qint64> truncatedInt64(double value) { return truncatedInt64(JSONValue(value)); }

int clampedInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(std::clamp(std::trunc(value), double(INT_MIN), double(INT_MAX)));
}

QString nilOr(const std::optional<QString>& value) { return value.value_or(QStringLiteral("nil")); }

using EventPayload::lastDataLine;
using EventPayload::member;
const auto jsonObject = EventPayload::object;
const auto stringMember = EventPayload::string;

bool isNumber(const JSONValue* value) { return value && (value->isInt() || value->isDouble()); }

std::optional<TranscriptionSegment> parseEventSegment(const JSONObject& object, qsizetype position)
{
    const JSONValue* start = member(object, "start");
    const JSONValue* end = member(object, "end");
    const std::optional<QString> text = stringMember(object, "text");
    if (!isNumber(start) || !isNumber(end) || !text)
        return std::nullopt;
    TranscriptionSegment segment;
    const JSONValue* id = member(object, "id");
    segment.id = (id ? truncatedInt64(*id) : std::nullopt).value_or(position);
    segment.start = start->toDouble();
    segment.end = end->toDouble();
    segment.text = *text;
    segment.speaker = stringMember(object, "speaker");
    return segment;
}

TranscriptionResult parseEventResult(const JSONObject& object)
{
    TranscriptionResult result;
    result.text = stringMember(object, "text").value_or(QString());
    result.language = stringMember(object, "language");
    if (const JSONValue* duration = member(object, "duration"); isNumber(duration))
        result.duration = duration->toDouble();
    const JSONValue* segments = member(object, "segments");
    if (segments && segments->isArray()) {
        const JSONArray& elements = segments->toArray();
        const bool allObjects
            = std::all_of(elements.begin(), elements.end(), [](const JSONValue& e) { return e.isObject(); });
        if (allObjects) {
            QList<TranscriptionSegment> parsed;
            for (size_t i = 0; i < elements.size(); ++i) {
                if (auto segment = parseEventSegment(elements[i].toObject(), qsizetype(i)))
                    parsed.append(std::move(*segment));
            }
            result.segments = std::move(parsed);
        }
    }
    return result;
}

} // namespace

JobService::TranscriptionDecodeError::TranscriptionDecodeError(
    QString operation, std::optional<int> httpStatus, QString shape, QString bodySnippet, DecodingError underlying)
    : m_operation(std::move(operation))
    , m_httpStatus(httpStatus)
    , m_shape(std::move(shape))
    , m_bodySnippet(std::move(bodySnippet))
    , m_underlying(std::move(underlying))
{
}

JobService::JobService(HTTPClient& client, Clock* clock)
    : m_client(client)
    , m_clock(clock ? *clock : Clock::system())
{
}

double JobService::uploadTimeoutSeconds(qint64 uploadBytes) { return std::max(120.0, double(uploadBytes) / 500000.0); }

JSONValue JobService::parseBody(const QByteArray& body) { return Coding::parseAnswer(body); }

JobService::TranscriptionDecodeError JobService::diagnosed(
    const QByteArray& body, std::optional<int> httpStatus, const QString& operation, const DecodingError& error)
{
    const ResponseDiagnostics::Summary summary = ResponseDiagnostics::summarize(body);
    QString snippet;
    if (summary.shape == QLatin1String("json_object") || summary.shape == QLatin1String("json_array")) {
        // JSON content never reaches a log or an error.
        snippet = QStringLiteral("<redacted %1 %2B>").arg(summary.shape).arg(summary.byteCount);
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(body);
        snippet = decoder.hasError() ? QStringLiteral("<non-utf8 %1B>").arg(summary.byteCount) : text.left(500);
    }
    qCCritical(AppLogs::api, "Decode failed (%s): shape=%s, bytes=%ld", qUtf8Printable(operation),
        qUtf8Printable(summary.shape), long(summary.byteCount));
    RemoteLogger::Metadata metadata { { QStringLiteral("operation"), operation },
        { QStringLiteral("shape"), summary.shape }, { QStringLiteral("encoding"), summary.encoding },
        { QStringLiteral("byte_count"), QString::number(summary.byteCount) },
        { QStringLiteral("decode_context"), ResponseDiagnostics::describe(error) },
        { QStringLiteral("body_snippet"), snippet } };
    if (httpStatus)
        metadata.insert(QStringLiteral("http_status"), QString::number(*httpStatus));
    RemoteLogger::shared().error(
        QStringLiteral("Transcription API decode failed"), RemoteLogger::Category::transcription, metadata);
    return TranscriptionDecodeError(operation, httpStatus, summary.shape, snippet, error);
}

QDateTime JobService::decodeJobTimestamp(const JSONValue& value, const QStringList& codingPath)
{
    if (!value.isString())
        throw DecodingError::typeMismatch(QStringLiteral("String"), codingPath);
    const QString text = value.toString();
    if (auto date = ISO8601::parseWithFraction(text))
        return *date;
    if (auto date = ISO8601::parse(text))
        return *date;
    throw DecodingError::dataCorrupted(
        codingPath, QStringLiteral("Expected an ISO8601 job timestamp, with or without fractional seconds"));
}

APITranscriptionJobDto JobService::decodeJobRecord(const JSONValue& json)
{
    const CodingPath root;
    const JSONObject& members = Coding::object(json, root);
    APITranscriptionJobDto record = APITranscriptionJobDto::decode(json);
    // The REST codec reads more date forms than job records may carry.
    for (const char* key : { "createdAt", "startedAt", "completedAt" }) {
        const QString name = QString::fromLatin1(key);
        if (const JSONValue* value = Coding::member(members, name)) {
            const QDateTime date = decodeJobTimestamp(*value, CodingPath(root, name).toList());
            if (name == QLatin1String("createdAt"))
                record.createdAt = date;
            else if (name == QLatin1String("startedAt"))
                record.startedAt = date;
            else
                record.completedAt = date;
        }
    }
    return record;
}

std::optional<TranscriptionJob> JobService::makeTranscriptionJob(const APITranscriptionJobDto& record)
{
    const std::optional<TranscriptionJobStatus> status = fromRaw<TranscriptionJobStatus>(toRaw(record.status));
    if (!status)
        return std::nullopt;
    TranscriptionJob job;
    job.id = record.jobID;
    job.status = *status;
    job.progress = clampedInt(record.progress);
    job.error = record.error;
    if (record.result) {
        const APITranscriptionResponseDto& answer = *record.result;
        TranscriptionResult result;
        result.text = answer.text;
        result.language = answer.language;
        result.duration = answer.duration;
        result.enhancedText = answer.enhancedText;
        if (answer.segments) {
            QList<TranscriptionSegment> segments;
            for (qsizetype i = 0; i < answer.segments->size(); ++i) {
                const APITranscriptionSegment& from = answer.segments->at(i);
                TranscriptionSegment segment;
                segment.id = (from.id ? truncatedInt64(*from.id) : std::nullopt).value_or(i);
                segment.start = from.start;
                segment.end = from.end;
                segment.text = from.text;
                segment.speaker = from.speaker;
                segments.append(std::move(segment));
            }
            result.segments = std::move(segments);
        }
        job.result = std::move(result);
    }
    job.originalFilename = record.originalFilename;
    job.fileSize = truncatedInt64(record.fileSize).value_or(0);
    job.createdAt = record.createdAt;
    job.startedAt = record.startedAt;
    job.completedAt = record.completedAt;
    return job;
}

QCoro::Task<QUuid> JobService::createJob(QString filePath, TranscriptionOptions options)
{
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    const QUrl url = TranscriptionService::uploadURL(QStringLiteral("/transcription/jobs"), options);

    qCInfo(AppLogs::api, "Job URL: %s", qUtf8Printable(url.toString(QUrl::FullyEncoded)));
    const std::optional<QString> speakers
        = options.numSpeakers ? std::optional<QString>(QString::number(*options.numSpeakers)) : std::nullopt;
    const std::optional<QString> diarization
        = options.diarizationSetting ? std::optional<QString>(toRaw(*options.diarizationSetting)) : std::nullopt;
    qCInfo(AppLogs::api, "Job options: recordingType=%s, provider=%s, task=%s, diarization_setting=%s, num_speakers=%s",
        qUtf8Printable(toRaw(options.recordingType)), qUtf8Printable(toRaw(options.provider)),
        qUtf8Printable(toRaw(options.task)), qUtf8Printable(nilOr(diarization)), qUtf8Printable(nilOr(speakers)));

    const PreparedTranscriptionUpload prepared = co_await PreparedTranscriptionUpload::prepare(filePath);
    std::exception_ptr failure;
    QUuid jobId;
    try {
        const double timeout = uploadTimeoutSeconds(prepared.uploadSize);
        qCInfo(AppLogs::api, "Creating job for: %s (%lld KB upload, original: %lld KB, prepared: %s, timeout: %lds)",
            qUtf8Printable(QFileInfo(filePath).fileName()), static_cast<long long>(prepared.uploadSize / 1024),
            static_cast<long long>(prepared.originalSize / 1024), prepared.didReencode ? "true" : "false",
            long(timeout));
        HttpResponse answer;
        std::optional<UrlError> transport;
        try {
            answer = co_await m_client.uploadWithTokenRefresh(
                url, prepared.url, prepared.uploadFileName(), {}, kCreateContext, std::nullopt, timeout);
        } catch (const UrlError& error) {
            transport = error;
        }
        if (transport)
            throw APIError::fromURLError(*transport, kCreateContext);
        if (answer.statusCode != 201)
            throw APIError::fromHTTPResponse(answer.statusCode, answer.body, kCreateContext, answer.headers);
        try {
            const std::function<APICreateJobResponseDto(const JSONValue&)> decode
                = [](const JSONValue& json) { return APICreateJobResponseDto::decode(json); };
            jobId = decodeWithDiagnostics(answer.body, std::nullopt, QStringLiteral("create_job"), decode).jobID;
        } catch (const TranscriptionDecodeError&) {
            ErrorAlertState::shared().show(APIError::decodingFailed(QStringLiteral("Transcription")));
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    PreparedTranscriptionUpload::cleanup(prepared);
    if (failure)
        std::rethrow_exception(failure);
    qCInfo(AppLogs::api, "Job created: %s", qUtf8Printable(uuidString(jobId)));
    co_return jobId;
}

QCoro::Task<TranscriptionJob> JobService::getJobStatus(QUuid jobId)
{
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    const QUrl url(
        HTTPClient::baseURL() + QStringLiteral("/transcription/jobs/") + uuidString(jobId), QUrl::StrictMode);
    if (!url.isValid())
        throw APIError::invalidParameters(QStringLiteral("Invalid job status URL"));
    HttpRequest request = m_client.makeRequest(url, "GET");
    request.timeoutMs = 30000;
    const HttpResponse answer
        = co_await m_client.performWithTokenRefresh(std::move(request), QStringLiteral("Get job status"));
    if (answer.statusCode == 404)
        throw APIError::serviceError(404, QStringLiteral("Job not found"));
    if (answer.statusCode != 200)
        throw APIError::serviceError(answer.statusCode, QStringLiteral("Failed to get job status"));
    const std::function<APITranscriptionJobDto(const JSONValue&)> decode = &JobService::decodeJobRecord;
    const APITranscriptionJobDto record = decodeWithDiagnostics(answer.body, 200, QStringLiteral("job_status"), decode);
    co_return *makeTranscriptionJob(record);
}

QCoro::Task<QList<TranscriptionJob>> JobService::getActiveJobs()
{
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    const QUrl url(HTTPClient::baseURL() + QStringLiteral("/transcription/jobs/active"), QUrl::StrictMode);
    if (!url.isValid())
        throw APIError::invalidParameters(QStringLiteral("Invalid active jobs URL"));
    const HttpResponse answer = co_await m_client.performWithTokenRefresh(
        m_client.makeRequest(url, "GET"), QStringLiteral("Get active jobs"));
    if (answer.statusCode != 200)
        throw APIError::invalidResponse();
    const std::function<QList<APITranscriptionJobDto>(const JSONValue&)> decode = [](const JSONValue& json) {
        if (!json.isArray())
            Coding::typeMismatch("Array", CodingPath());
        QList<APITranscriptionJobDto> records;
        for (const JSONValue& element : json.toArray())
            records.append(decodeJobRecord(element));
        return records;
    };
    const QList<APITranscriptionJobDto> records
        = decodeWithDiagnostics(answer.body, std::nullopt, QStringLiteral("get_active_jobs"), decode);
    QList<TranscriptionJob> jobs;
    for (const APITranscriptionJobDto& record : records) {
        if (auto job = makeTranscriptionJob(record))
            jobs.append(std::move(*job));
    }
    co_return jobs;
}

// The job event stream.

bool JobService::isPingEvent(const QString& text)
{
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (!line.startsWith(u"data:"))
            continue;
        const auto object = jsonObject(line.mid(5).trimmed().toString());
        if (object && stringMember(*object, "type") == QLatin1String("ping"))
            return true;
    }
    return false;
}

std::optional<TranscriptionJob> JobService::parseJobEvent(const QString& text, const QUuid& jobId)
{
    const std::optional<QString> payload = lastDataLine(text);
    if (!payload)
        return std::nullopt;
    const std::optional<JSONObject> event = jsonObject(*payload);
    if (!event)
        return std::nullopt;
    const std::optional<QString> type = stringMember(*event, "type");
    const JSONValue* dataValue = member(*event, "data");
    if (!type || !dataValue || !dataValue->isObject())
        return std::nullopt;
    const JSONObject& data = dataValue->toObject();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    TranscriptionJob job;
    job.id = jobId;
    job.createdAt = now;
    if (*type == QLatin1String("enhanced")) {
        job.status = TranscriptionJobStatus::enhanced;
        job.progress = 100;
        TranscriptionResult result;
        result.enhancedText = stringMember(data, "enhancedText");
        job.result = std::move(result);
        job.completedAt = now;
        return job;
    }
    const std::optional<QString> statusText = stringMember(data, "status");
    const std::optional<TranscriptionJobStatus> status
        = statusText ? fromRaw<TranscriptionJobStatus>(*statusText) : std::nullopt;
    if (!status)
        return std::nullopt;
    job.status = *status;
    const JSONValue* progress = member(data, "progress");
    const std::optional<qint64> integral = progress
            && (progress->isInt() || (progress->isDouble() && std::trunc(progress->toDouble()) == progress->toDouble()))
        ? truncatedInt64(*progress)
        : std::nullopt;
    job.progress = integral ? int(std::clamp<qint64>(*integral, INT_MIN, INT_MAX)) : progressPercent(*status);
    job.error = stringMember(data, "error");
    if (*status == TranscriptionJobStatus::completed) {
        const JSONValue* result = member(data, "result");
        if (result && result->isObject())
            job.result = parseEventResult(result->toObject());
        job.completedAt = now;
    }
    return job;
}

void JobService::streamJobUpdates(std::shared_ptr<JobUpdateChannel> channel, QUuid jobId)
{
    runJobEventStream(jobId, std::move(channel));
}

JobUpdateStream JobService::jobUpdates(QUuid jobId)
{
    auto channel = std::make_shared<JobUpdateChannel>();
    streamJobUpdates(channel, jobId);
    return JobUpdateStream(channel);
}

QCoro::Task<> JobService::runJobEventStream(QUuid jobId, std::shared_ptr<JobUpdateChannel> channel)
{
    try {
        co_await readJobEvents(jobId, channel);
    } catch (...) {
        channel->finish(std::current_exception());
    }
}

QCoro::Task<> JobService::readJobEvents(QUuid jobId, std::shared_ptr<JobUpdateChannel> channel)
{
    HttpRequest request = eventStreamRequest(
        m_client, QStringLiteral("/transcription/jobs/") + uuidString(jobId) + QStringLiteral("/events"));

    EventStreamConnection connection(API::network(), std::move(request), m_clock, streamIdleTimeoutMs, *channel);
    const HttpResponse head = co_await connection.open();
    if (!head.isHttp())
        throw APIError::invalidResponse();
    if (head.statusCode != 200)
        throw APIError::serviceError(head.statusCode, QStringLiteral("SSE connection failed"));

    QString buffer;
    int failures = 0;
    for (;;) {
        const std::optional<QString> line = co_await connection.nextLine();
        if (!line)
            break;
        // An event ends at an empty line, or at an "id:" line once data is
        // pending (servers that send no empty lines).
        const bool endsEvent = line->isEmpty() || (line->startsWith(u"id:") && buffer.contains(u"data:"));
        if (endsEvent && buffer.contains(u"data:")) {
            if (isPingEvent(buffer)) {
                buffer.clear();
            } else if (std::optional<TranscriptionJob> job = parseJobEvent(buffer, jobId)) {
                const bool final = isFinal(job->status);
                channel->yield(std::move(*job));
                if (final) {
                    channel->finish();
                    connection.close();
                    co_return;
                }
                failures = 0;
                buffer.clear();
            } else {
                if (++failures >= 3) {
                    connection.close();
                    throw APIError::invalidResponse();
                }
                buffer.clear();
            }
        }
        if (!line->isEmpty())
            buffer += *line + u'\n';
    }
    if (!buffer.isEmpty()) {
        if (std::optional<TranscriptionJob> job = parseJobEvent(buffer, jobId))
            channel->yield(std::move(*job));
    }
    channel->finish();
}

} // namespace corvane
