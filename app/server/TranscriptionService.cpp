/*
 * Talks to the server's transcription endpoints through the shared HTTP client and turns the
 * answers into the app's records. The cloud path is the longest: transcribe() prepares a file,
 * hands uploadAttempt() to the client's retry helper and deletes the temporary copy once no
 * attempt can need it. Texts made on the device go out through submitLocalTranscription(), and
 * pollEnhancedText() can wait for an enhancement that is still queued. Coroutine arguments are
 * taken by value because they must outlive the suspensions.
 */
#include "app/server/TranscriptionService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/models/ErrorAlertState.h"
#include "app/server/HTTPClient.h"
#include "app/server/PreparedTranscriptionUpload.h"
#include "app/server/generated/APIConfiguration.h"
#include "app/server/generated/APINotes.h"
#include "core/async/Clock.h"
#include "core/json/JSONCodec.h"
#include "core/telemetry/ISO8601.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Graphemes.h"
#include "core/util/UuidString.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

const QString kTruncationMarker = QStringLiteral("\n\n[... text truncated due to length]");
const QString kUploadEndpoint = QStringLiteral("/transcription");

// Counts 1,048,576 bytes to the megabyte, so 1,572,864 bytes read "1.50".
QString megabytes(qint64 bytes) { return QString::asprintf("%.2f", double(bytes) / 1048576.0); }

// The body as UTF-8 text, or nothing when it is not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& body)
{
    // Stateless makes a multi-byte sequence cut off at the end of the body an error instead of
    // input kept for a next call. An empty body is valid and gives an empty string, not nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Converting to QString is what runs the decoder, so hasError() means something only after
    // this line.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

RemoteLogger::Metadata uploadFailure(
    const QString& status, const QString& errorType, const QString& retryCount, const QString& provider)
{
    return { { QStringLiteral("endpoint"), kUploadEndpoint }, { QStringLiteral("http_status"), status },
        { QStringLiteral("error_type"), errorType }, { QStringLiteral("retry_count"), retryCount },
        { QStringLiteral("provider"), provider } };
}

// Negative waits become 0 and fractions are rounded to the nearest millisecond, so 1.5 gives 1500.
qint64 secondsToMs(double seconds) { return qint64(std::llround(std::max(0.0, seconds) * 1000.0)); }

} // namespace

// The client is held by reference and the coroutines use `this`, so both the client and the
// service must outlive every call still running. A null clock selects the system clock.
TranscriptionService::TranscriptionService(HTTPClient& client, Clock* clock)
    : m_client(client)
    , m_clock(clock ? *clock : Clock::system())
{
}

QCoro::Task<TranscriptionHistoryResponse> TranscriptionService::getHistory(int page, int limit)
{
    // Checked before the request is built, so a signed-out user gets notAuthenticated without a
    // round trip.
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    // A limit of 250 asks for 100 items, yet the response below still carries 250. The total, page
    // and page count are the server's own.
    const APITranscriptionHistoryResponseDto answer = co_await API::send(
        Paths::TranscriptionController_getHistory(double(std::min(limit, maxHistoryPageSize)), double(page)));
    TranscriptionHistoryResponse response;
    response.items.reserve(answer.items.size());
    for (const APITranscriptionHistoryItemDto& item : answer.items) {
        TranscriptionHistoryItem entry;
        entry.id = uuidString(item.id);
        entry.text = item.text;
        entry.language = item.language;
        if (item.duration)
            entry.duration = double(*item.duration);
        entry.createdAt = ISO8601::format(item.createdAt);
        entry.fileName = item.originalFilename;
        response.items.append(std::move(entry));
    }
    response.total = answer.total;
    response.page = answer.page;
    response.totalPages = answer.pages;
    response.limit = limit;
    co_return response;
}

// Runs in a fixed order: check the arguments, prepare the file, upload with retries, clean up,
// then return or rethrow. The first two checks come before the re-encoding, so bad options or a
// spent deadline cost no audio work and leave no temporary file.
QCoro::Task<TranscriptionResponse> TranscriptionService::transcribe(
    QString filePath, TranscriptionOptions options, std::optional<DictationCloudBudget::Deadline> deadline)
{
    if (options.numSpeakers && (*options.numSpeakers < 1 || *options.numSpeakers > 10))
        throw APIError::invalidParameters(QStringLiteral("num_speakers must be between 1 and 10"));
    DictationCloudBudget::checkDeadline(deadline, m_clock);

    const PreparedTranscriptionUpload prepared = co_await PreparedTranscriptionUpload::prepare(filePath);
    // Preparing can use up the time that was left. The copy already exists here, so it has to be
    // deleted before the exception goes on.
    try {
        DictationCloudBudget::checkDeadline(deadline, m_clock);
    } catch (...) {
        PreparedTranscriptionUpload::cleanup(prepared);
        throw;
    }

    // Gathered once and shared by all attempts. The start time is taken after the preparation, so
    // the logged upload time leaves out the re-encoding but includes an earlier failed attempt and
    // the wait before the next.
    UploadFacts facts { prepared.url, prepared.uploadFileName(), megabytes(prepared.uploadSize),
        megabytes(prepared.originalSize), prepared.didReencode ? QStringLiteral("true") : QStringLiteral("false"),
        m_clock.now() };
    RemoteLogger::shared().log(QStringLiteral("Cloud upload started"), RemoteLogger::Level::info,
        RemoteLogger::Category::transcription,
        { { QStringLiteral("file_size_mb"), facts.uploadMegabytes },
            { QStringLiteral("original_file_size_mb"), facts.originalMegabytes },
            { QStringLiteral("provider"), toRaw(options.provider) },
            { QStringLiteral("recording_type"), toRaw(options.recordingType) },
            { QStringLiteral("prepared_audio"), facts.preparedAudio } });

    // The lambda is no coroutine itself: it only starts uploadAttempt(), whose by-value parameters
    // give each attempt its own copies. A running attempt therefore does not depend on the
    // lambda's captures staying alive.
    std::function<QCoro::Task<TranscriptionResponse>()> attempt
        = [this, facts, options, deadline] { return uploadAttempt(facts, options, deadline); };
    std::exception_ptr failure;
    std::optional<TranscriptionResponse> response;
    // A dictation gets one attempt; its cancellation also ends a retry wait.
    const int attempts = deadline ? 1 : 2;
    CancellationToken cancellation;
    if (deadline)
        cancellation = deadline->cancellation;
    // The outcome is held back, answer or exception, so that one cleanup serves both. It must not
    // move into the attempt, because a second attempt reads the same file.
    try {
        TranscriptionResponse answer = co_await m_client.withRetry<TranscriptionResponse>(
            QStringLiteral("Transcription"), attempts, std::move(attempt), cancellation);
        response = std::move(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    PreparedTranscriptionUpload::cleanup(prepared);
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*response);
}

QUrl TranscriptionService::uploadURL(const QString& path, const TranscriptionOptions& options)
{
    // Strict parsing refuses a malformed address instead of repairing it, so a bad base or path
    // ends here as invalidParameters.
    const QUrl base(HTTPClient::baseURL() + path, QUrl::StrictMode);
    if (!base.isValid())
        throw APIError::invalidParameters(QStringLiteral("Failed to construct URL"));
    // Every value is encoded whole, so "&", "=" or "+" in a prompt or a
    // language cannot add or change a query item.
    QByteArray query;
    for (const auto& [name, value] : options.queryItems()) {
        if (!query.isEmpty())
            query += '&';
        // A value "a+b & c" becomes "a%2Bb%20%26%20c". Only the separators added by this loop keep
        // their meaning.
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    // A query or fragment already in the path is dropped, so the "?" added below is the only one.
    // Without options no "?" is added at all.
    QByteArray encoded = base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!query.isEmpty())
        encoded += '?' + query;
    // The URL is built from the encoded bytes, so the escapes made above are parsed as they stand
    // and not encoded a second time.
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid())
        throw APIError::invalidParameters(QStringLiteral("Failed to construct request URL"));

    return url;
}

// Makes one upload and judges its answer by status: 200 and 201 are decoded, everything else is
// logged remotely and thrown as an APIError. The deadline is checked again after each slow step,
// so a late result counts as a failure even when the server succeeded.
QCoro::Task<TranscriptionResponse> TranscriptionService::uploadAttempt(
    UploadFacts facts, TranscriptionOptions options, std::optional<DictationCloudBudget::Deadline> deadline)
{
    DictationCloudBudget::checkDeadline(deadline, m_clock);
    const QUrl url = uploadURL(kUploadEndpoint, options);

    HTTPClient::Fields fields;
    // An absent value and an empty one are treated alike: the form field is left out.
    const auto addField = [&fields](const QString& name, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            fields.insert(name, *value);
    };
    addField(QStringLiteral("recognitionPrompt"), options.recognitionPrompt);
    addField(QStringLiteral("context"), options.context);
    addField(QStringLiteral("screenAppName"), options.screenAppName);

    // With a deadline the options' own timeout is ignored. The general 1800 s goes along with the
    // deadline, which is the tighter bound for a dictation.
    const double timeout = deadline ? uploadTimeoutSeconds : options.timeoutInterval.value_or(uploadTimeoutSeconds);
    const HttpResponse answer = co_await m_client.uploadWithTokenRefresh(
        url, facts.uploadPath, facts.uploadFileName, fields, QStringLiteral("Transcription"), deadline, timeout);
    // An answer that came in after the deadline is not used.
    DictationCloudBudget::checkDeadline(deadline, m_clock);

    const QString provider = toRaw(options.provider);
    const int status = answer.statusCode;
    if (status == 400) {
        RemoteLogger::shared().error(QStringLiteral("Transcription upload failed: invalid parameters"),
            RemoteLogger::Category::api,
            uploadFailure(QStringLiteral("400"), QStringLiteral("invalidParameters"), QStringLiteral("0"), provider));
        // The server's own text becomes the message when it is valid UTF-8, even if empty. The
        // fixed text stands in only for undecodable bytes.
        throw APIError::invalidParameters(utf8Text(answer.body).value_or(QStringLiteral("Invalid file or parameters")));
    }
    if (status == 502) {
        RemoteLogger::shared().error(QStringLiteral("Transcription service unavailable"), RemoteLogger::Category::api,
            uploadFailure(QStringLiteral("502"), QStringLiteral("serviceUnavailable"), QStringLiteral("2"), provider));
        throw APIError::transcriptionFailed(502, QStringLiteral("Transcription service unavailable"));
    }
    // Other 2xx codes land here as well: a 204, for example, carries no transcription to decode.
    if (status != 200 && status != 201) {
        const QString body = utf8Text(answer.body).value_or(QStringLiteral("no body"));
        qCCritical(AppLogs::api, "Transcription failed: status %ld, body: %s", long(status), qUtf8Printable(body));
        RemoteLogger::shared().error(QStringLiteral("Transcription upload failed"), RemoteLogger::Category::api,
            uploadFailure(
                QString::number(status), QStringLiteral("transcriptionFailed"), QStringLiteral("2"), provider));
        throw APIError::transcriptionFailed(status, body);
    }

    // Only a DecodingError is reported below. An expired deadline thrown inside this block is
    // meant for the caller and passes through without a decode log.
    try {
        TranscriptionResponse response = TranscriptionResponse::decode(answer.body);
        DictationCloudBudget::checkDeadline(deadline, m_clock);
        const qint64 elapsedMs = facts.started.msecsTo(m_clock.now());
        RemoteLogger::shared().log(QStringLiteral("Cloud upload completed"), RemoteLogger::Level::info,
            RemoteLogger::Category::transcription,
            { { QStringLiteral("upload_time_ms"), QString::number(elapsedMs) },
                { QStringLiteral("file_size_mb"), facts.uploadMegabytes },
                { QStringLiteral("original_file_size_mb"), facts.originalMegabytes },
                { QStringLiteral("provider"), provider },
                { QStringLiteral("recording_type"), toRaw(options.recordingType) },
                { QStringLiteral("prepared_audio"), facts.preparedAudio } });
        co_return response;
    } catch (const DecodingError& error) {
        // Comes before the logs and the alert, so a dictation that is already out of time shows no
        // decoding alert.
        DictationCloudBudget::checkDeadline(deadline, m_clock);
        const QString description = localizedDescription(error);
        qCCritical(AppLogs::api, "Transcription response decode failed: %s", qUtf8Printable(description));
        RemoteLogger::shared().error(QStringLiteral("Transcription decode failed"),
            RemoteLogger::Category::transcription,
            { { QStringLiteral("error_type"), QStringLiteral("DecodingError") },
                { QStringLiteral("error_message"), description }, { QStringLiteral("provider"), provider } });
        ErrorAlertState::shared().show(APIError::decodingFailed(QStringLiteral("Transcription")));
        // The alert does not replace the failure: the same DecodingError still reaches
        // transcribe() and ends the attempt.
        throw;
    }
}

QString TranscriptionService::limitLocalText(const QString& text)
{
    // Counts user-visible characters, not UTF-16 units, so an emoji built from several code points
    // counts once and is never split.
    if (graphemeCount(text) <= localTextLimit)
        return text;
    const QString prefix = graphemePrefix(text, localTextLimit);
    const QList<qsizetype> ends = graphemeEnds(prefix);
    qsizetype cut = prefix.size();
    // Walks back one character at a time to the last space or line feed. `ends` holds where each
    // character stops, so a character starts where the one before it ends. If the limit were 10,
    // "hello brave world" would give the prefix "hello brav" and be cut to "hello". The blank
    // itself is dropped, and a prefix without one is kept whole.
    for (qsizetype i = ends.size() - 1; i >= 0; --i) {
        const qsizetype start = i > 0 ? ends.at(i - 1) : 0;
        const QStringView character = QStringView(prefix).mid(start, ends.at(i) - start);
        if (character == u" " || character == u"\n") {
            cut = start;
            break;
        }
    }
    // The marker comes on top of the limit, so a cut text can be slightly longer than
    // localTextLimit.
    return prefix.left(cut) + kTruncationMarker;
}

QCoro::Task<TranscriptionService::LocalTranscriptionResponse> TranscriptionService::submitLocalTranscription(
    QString text, std::optional<QString> language, std::optional<double> duration, std::optional<QUuid> noteID,
    std::optional<APICreateLocalTranscriptionDto::EnhancementModel> enhancementModel,
    std::optional<QString> workflowSlug)
{
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    APICreateLocalTranscriptionDto body;
    body.text = limitLocalText(text);
    // Measured on the text as sent, marker included. The logs carry only these counts, not the
    // user's words.
    const qsizetype sentCount = graphemeCount(body.text);
    if (body.text != text) {
        qCCritical(AppLogs::api, "Text truncated before LLM submission: %ld -> %ld chars (limit: %ld)",
            long(graphemeCount(text)), long(sentCount), long(localTextLimit));
    }
    body.language = std::move(language);
    body.duration = duration;
    body.noteID = noteID;
    body.enhancementModel = enhancementModel;
    body.workflowSlug = workflowSlug;
    // "default" appears only in the log. The request leaves the workflow absent when the caller
    // named none.
    qCInfo(AppLogs::api, "Submitting local transcription to server (%ld chars, workflow=%s)...", long(sentCount),
        qUtf8Printable(workflowSlug.value_or(QStringLiteral("default"))));

    const APILocalTranscriptionResponseDto answer
        = co_await API::send(Paths::TranscriptionController_createLocalTranscription(std::move(body)));
    LocalTranscriptionResponse response { answer.id, answer.text, answer.enhancedText,
        answer.provider.value_or(QStringLiteral("local")), answer.isEnhancementQueued.value_or(false),
        answer.createdAt };
    // An enhanced text that is present but empty is logged as not there, the same reading
    // pollEnhancedText() uses.
    qCInfo(AppLogs::api, "Local transcription submitted: id=%s, hasEnhancedText=%s, queued=%s",
        qUtf8Printable(uuidString(response.id)),
        response.enhancedText && !response.enhancedText->isEmpty() ? "true" : "false",
        response.isEnhancementQueued ? "true" : "false");
    co_return response;
}

// Failures that derive from std::exception end in the log, so a caller can await this without
// handling them. An address that does not parse ends the call before any request is made.
QCoro::Task<> TranscriptionService::saveDictationResult(QString rawText, QString enhancedText,
    std::optional<QString> language, std::optional<double> duration, std::optional<QString> model)
{
    const QUrl url(HTTPClient::baseURL() + QStringLiteral("/transcription/dictation-save"), QUrl::StrictMode);
    if (!url.isValid())
        co_return;
    QString failure;
    try {
        HttpRequest request = m_client.makeRequest(url, "POST");
        request.setHeader("Content-Type", "application/json");
        JSONObject members { { QStringLiteral("rawText"), rawText }, { QStringLiteral("enhancedText"), enhancedText } };
        // Absent values are left out of the object instead of being written as null.
        if (language)
            members.emplace(QStringLiteral("language"), *language);
        if (duration)
            members.emplace(QStringLiteral("duration"), *duration);
        if (model)
            members.emplace(QStringLiteral("model"), *model);
        request.body = writeJSON(JSONValue(std::move(members)));
        const HttpResponse answer
            = co_await m_client.performWithTokenRefresh(std::move(request), QStringLiteral("Save dictation result"));
        qCInfo(AppLogs::api, "Dictation result saved to server (status=%ld, raw=%ldch, enhanced=%ldch)",
            long(answer.statusCode), long(graphemeCount(rawText)), long(graphemeCount(enhancedText)));
        co_return;
    } catch (const std::exception& error) {
        failure = localizedDescription(error);
    }
    qCCritical(AppLogs::api, "Failed to save dictation result (non-critical): %s", qUtf8Printable(failure));
}

// Fetches the whole note on each attempt and looks for the one transcription in it. A non-empty
// text ends the wait with a result, and an enhancement neither ready nor queued ends it with
// nothing. A missing transcription or a failed request uses up an attempt and is tried again. With
// 5 attempts, an initial interval of 2 and a maximum of 10, the waits are 2, 4, 8 and 10 seconds.
QCoro::Task<std::optional<QString>> TranscriptionService::pollEnhancedText(
    QUuid noteId, QUuid transcriptionId, int maxAttempts, double initialInterval, double maxInterval)
{
    const QByteArray note = uuidString(noteId).toUtf8();
    const QByteArray transcription = uuidString(transcriptionId).toUtf8();
    qCInfo(AppLogs::api, "Polling for enhanced text: noteId=%s, transcriptionId=%s", note.constData(),
        transcription.constData());
    double wait = initialInterval;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const bool more = attempt < maxAttempts;
        bool failed = false;
        try {
            // Checked inside the try on each round, so a missing token counts as one failed
            // attempt and a later sign-in can still succeed.
            if (!m_client.accessToken())
                throw APIError::notAuthenticated();
            const APINoteResponseDto answer = co_await API::send(Paths::NotesController_getNote(uuidString(noteId)));
            // Points into `answer`, so it is valid only within this round.
            const APINoteTranscriptionDto* found = nullptr;
            if (answer.transcriptions) {
                const auto it = std::find_if(answer.transcriptions->cbegin(), answer.transcriptions->cend(),
                    [&](const APINoteTranscriptionDto& t) { return t.id == transcriptionId; });
                if (it != answer.transcriptions->cend())
                    found = &*it;
            }
            if (!found) {
                qCCritical(AppLogs::api, "Poll %ld: transcription %s not found in note", long(attempt),
                    transcription.constData());
            } else if (found->enhancedText && !found->enhancedText->isEmpty()) {
                qCInfo(
                    AppLogs::api, "Enhancement ready after %ld attempts for note %s", long(attempt), note.constData());
                co_return *found->enhancedText;
            } else if (found->isEnhancementQueued) {
                qCDebug(AppLogs::api, "Poll %ld/%ld: enhancement still queued, next poll in %ss...", long(attempt),
                    long(maxAttempts), qUtf8Printable(QString::asprintf("%.1f", wait)));
            } else {
                // No text and nothing queued is taken as final, so the remaining attempts are not
                // used.
                qCCritical(AppLogs::api, "Enhancement workflow completed but returned empty text for note %s",
                    note.constData());
                co_return std::nullopt;
            }
            // No wait follows the last attempt, since nothing would be asked after it.
            if (more) {
                co_await m_clock.sleep(secondsToMs(wait));
                wait = std::min(maxInterval, wait * 2);
            }
        } catch (const std::exception& error) {
            qCCritical(AppLogs::api, "Poll %ld failed: %s", long(attempt), qUtf8Printable(localizedDescription(error)));
            // C++ does not allow co_await inside a catch handler, so the flag carries the failure
            // out to the wait below.
            failed = true;
        }
        if (failed && more) {
            try {
                co_await m_clock.sleep(secondsToMs(wait));
            } catch (...) {
            }
            // Failed rounds lengthen the wait just as queued ones do, up to the same maximum.
            wait = std::min(maxInterval, wait * 2);
        }
    }
    // Reached only when the attempts ran out. The caller gets the same empty result as for an
    // enhancement that finished without text, and only the log tells them apart.
    qCCritical(AppLogs::api, "Enhancement polling timed out after %ld attempts for note %s", long(maxAttempts),
        note.constData());
    co_return std::nullopt;
}

} // namespace corvane
