/*
 * Posts one bug report as a single JSON event to the log-ingest endpoint and turns failures on the
 * way into a BugReportError. A caller first collects the screenshot, log records, recording state
 * and identity through the gathering methods, puts them into a BugReportData and hands that to
 * sendReport. Sending goes from token and address to the transport, then through the HTTP status
 * and the ingest result, and stops at the first step that fails. The constructor fills an empty
 * transport, token provider and host, so later code uses them without a check.
 */
#include "app/diagnostics/BugReportService.h"

#include "core/account/AuthClient.h"
#include "core/net/HttpCall.h"
#include "core/telemetry/Log.h"
#include "core/util/Localized.h"
#include "platform/defaults/UserDefaults.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QStringDecoder>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace corvane {

namespace {

const QLoggingCategory& serviceLog() { return Log::namedLogger(QStringLiteral("io.velbor.corvane.BugReportService")); }

// The body as text, or "no body" when it is not UTF-8.
QString bodyText(const QByteArray& body)
{
    // Stateless makes a sequence cut off at the end of the body count as an error instead of being
    // held back for more input. An empty body decodes to empty text, not to "no body".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QStringLiteral("no body") : text;
}

// Scaling and encoding, off the main thread.
std::optional<QByteArray> encodeScreenshot(const QImage& captured)
{
    const QSize size = BugReportService::screenshotSize(captured.size());
    // The target size already keeps the proportions, so the aspect ratio is ignored here to get
    // exactly that size.
    const QImage scaled
        = size == captured.size() ? captured : captured.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(BugReportService::jpegQuality);
    // JPEG has no transparency, hence the conversion to RGB32. A null image ends the test before
    // the writer is used.
    if (scaled.isNull() || !writer.write(scaled.convertToFormat(QImage::Format_RGB32)) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

} // namespace

BugReportService::BugReportError::BugReportError(Case errorCase, int statusCode, QString detail)
    : m_case(errorCase)
    , m_statusCode(statusCode)
    , m_detail(std::move(detail))
{
}

QString BugReportService::BugReportError::description() const
{
    switch (m_case) {
    case Case::serializationFailed:
        return localizedFormat("Failed to prepare bug report: %@", { m_detail });
    case Case::serverError:
        return localizedFormat("Server error (%lld): %@", { QString::number(m_statusCode), m_detail });
    case Case::networkError:
        return localizedFormat("Network error: %@", { m_detail });
    case Case::notConfigured:
        return localized("service.bug_reporting_is_not_configured_please_set_up_axiom_api_token",
            "Bug reporting is not configured. Please set up the Axiom API token.");
    case Case::invalidResponse:
        return localized(
            "service.received_invalid_response_from_server", "Received an invalid response from the server.");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // about a new case.
    return {};
}

BugReportService::BugReportService()
    : BugReportService(Options {})
{
}

BugReportService::BugReportService(Options options)
    : m_options(std::move(options))
{
    if (!m_options.transport)
        m_options.transport = SupportBugReportSubmission::networkTransport();
    // The provider is asked again at each use of the token, unlike the host below.
    if (!m_options.tokenProvider)
        m_options.tokenProvider = [] { return RemoteLogger::ingestToken(UserDefaults::standard()); };
    // The host is read once, here; a later change of the setting does not reach this instance.
    if (!m_options.ingestBaseUrl)
        m_options.ingestBaseUrl = RemoteLogger::Endpoint::fromSettings(UserDefaults::standard()).baseUrl;
    qCInfo(serviceLog).noquote() << "BugReportService initialized";
}

BugReportService& BugReportService::shared()
{
    static BugReportService* service = new BugReportService();
    return *service;
}

std::optional<QString> BugReportService::token() const
{
    std::optional<QString> token = m_options.tokenProvider();
    // An empty token counts as none, so no request goes out with a bare "Bearer " header.
    if (token && token->isEmpty())
        return std::nullopt;
    return token;
}

std::optional<QUrl> BugReportService::ingestURL() const
{
    if (!token())
        return std::nullopt;
    return RemoteLogger::Endpoint { *m_options.ingestBaseUrl, axiomDataset }.ingestUrl();
}

// The report is taken by value: the coroutine owns it across the wait and still needs its id
// afterwards.
QCoro::Task<QString> BugReportService::sendReport(BugReportData report)
{
    const std::optional<QUrl> url = ingestURL();
    // ingestURL asks the provider too, but keeps no token, so this second answer is checked as
    // well.
    const std::optional<QString> bearer = url ? token() : std::nullopt;
    if (!url || !bearer) {
        qCCritical(serviceLog).noquote() << "Cannot send bug report: Axiom not configured";
        throw BugReportError(BugReportError::Case::notConfigured);
    }
    // The endpoint gets an array even for one event; its single element is what validate(1) below
    // refers to.
    const QByteArray body = QJsonDocument(QJsonArray { report.ingestPayload() }).toJson(QJsonDocument::Compact);

    QNetworkRequest request = networkRequest(*url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    SupportBugReportSubmission::Response response;
    try {
        auto sending = m_options.transport(request, body);
        response = co_await sending;
    } catch (const std::exception& error) {
        const QString why = localizedDescription(error);
        qCCritical(serviceLog).noquote() << QStringLiteral("Network error sending bug report: %1").arg(why);
        throw BugReportError(BugReportError::Case::networkError, 0, why);
    }
    // The transport came back without throwing but also without an HTTP status, so there is no
    // server answer to report.
    if (!response.httpStatus)
        throw BugReportError(BugReportError::Case::invalidResponse);
    // Any status but 200 is an error, other 2xx codes included. A 503 with the body "busy" becomes
    // serverError with status 503 and detail "busy".
    if (*response.httpStatus != 200) {
        const QString text = bodyText(response.body);
        // The body is filled in last, so a "%1" inside it is not taken for a placeholder.
        qCCritical(serviceLog).noquote() << QStringLiteral("Axiom returned %1: %2").arg(*response.httpStatus).arg(text);
        throw BugReportError(BugReportError::Case::serverError, *response.httpStatus, text);
    }
    try {
        // A status of 200 is not enough: the body must also decode and pass the check against the
        // one event sent. A failure of either is reported alike.
        AxiomIngestResult::decode(response.body).validate(1);
    } catch (const std::exception&) {
        throw BugReportError(BugReportError::Case::invalidResponse);
    }
    qCInfo(serviceLog).noquote() << QStringLiteral("Bug report sent successfully: %1").arg(report.reportId);
    co_return report.reportId;
}

QSize BugReportService::screenshotSize(const QSize& captured)
{
    if (captured.width() <= maxScreenshotWidth || captured.width() <= 0)
        return captured;
    const double factor = double(maxScreenshotWidth) / double(captured.width());
    // A 1600x900 image gives the factor 0.5 and becomes 800x450. A very flat one, 4000x2, would
    // round to height 0, which the lower bound raises to 1.
    return { maxScreenshotWidth, qMax(1, qRound(captured.height() * factor)) };
}

// The widget is used only before the first suspension, so the window may close while the worker
// encodes the image.
QCoro::Task<std::optional<QByteArray>> BugReportService::captureScreenshot(QWidget* window)
{
    if (!window || !window->isVisible()) {
        qCCritical(serviceLog).noquote() << "Skipping screenshot: window has no on-screen device (windowNumber=0)";
        co_return std::nullopt;
    }
    // One pixel per point, whatever the screen's scale.
    QImage captured = window->grab().toImage();
    // On a screen with scale 2, a 400x300 window is grabbed as 800x600 pixels and brought back to
    // 400x300 here. The limit on the width is applied later, in encodeScreenshot.
    if (!captured.isNull() && captured.size() != window->size())
        captured = captured.scaled(window->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (captured.isNull()) {
        qCCritical(serviceLog).noquote() << "Window grab failed for own window";
        co_return std::nullopt;
    }
    // The grabbed image carries the screen's ratio; with 1.0 its pixel size and its logical size
    // agree.
    captured.setDevicePixelRatio(1.0);
    QFuture<std::optional<QByteArray>> encoding = QtConcurrent::run(encodeScreenshot, captured);
    const std::optional<QByteArray> jpeg = co_await encoding;
    if (!jpeg) {
        qCCritical(serviceLog).noquote() << "Failed to convert to JPEG";
        co_return std::nullopt;
    }
    qCInfo(serviceLog).noquote() << QStringLiteral("Screenshot captured: %1KB").arg(jpeg->size() / 1024);
    co_return jpeg;
}

QCoro::Task<QList<BugReportData::LogEntry>> BugReportService::recentLogs()
{
    RemoteLogger& logger = m_options.logger ? *m_options.logger : RemoteLogger::shared();
    auto reading = logger.recentEntries();
    const QList<RemoteLogger::LogEntry> entries = co_await reading;
    QList<BugReportData::LogEntry> logs;
    logs.reserve(entries.size());
    // Empty metadata becomes an absent optional, so the coded entry has no metadata key instead of
    // an empty object.
    for (const RemoteLogger::LogEntry& entry : entries)
        logs.append(
            { entry.timestamp, RemoteLogger::toRaw(entry.level), RemoteLogger::toRaw(entry.category), entry.message,
                entry.metadata.isEmpty() ? std::nullopt : std::optional<QMap<QString, QString>>(entry.metadata) });
    co_return logs;
}

BugReportData::AppState BugReportService::captureAppState(const BugReportStateSource* source)
{
    BugReportData::AppState state;
    if (!source)
        return state;
    if (const auto id = source->currentNoteId())
        state.currentNoteId = id->toString(QUuid::WithoutBraces).toUpper();
    state.currentNoteTitle = source->currentNoteTitle();
    state.isRecording = source->isRecording();
    // A running transcription counts once however many jobs it has.
    state.activeTranscriptions = source->transcriptionProgress() > 0 ? 1 : 0;
    state.lastError = source->lastRecordingError();
    return state;
}

BugReportData::UserInfo BugReportService::currentUserIdentity(
    const std::optional<QString>& profileId, const std::optional<QString>& email)
{
    BugReportData::UserInfo user;
    if (profileId)
        user.id = *profileId;
    // An empty e-mail counts as absent and leaves "anonymous" in place.
    if (email && !email->isEmpty())
        user.email = *email;
    return user;
}

namespace {

// A local static is built on first use, whatever the order in which other statics are initialised.
// It has no lock, so setting and reading belong on the same thread.
std::function<std::optional<QString>()>& profileIdSource()
{
    static std::function<std::optional<QString>()> source;
    return source;
}

} // namespace

void BugReportService::setProfileIdSource(std::function<std::optional<QString>()> profileId)
{
    profileIdSource() = std::move(profileId);
}

BugReportData::UserInfo BugReportService::currentUserIdentity()
{
    const auto& profileId = profileIdSource();
    // Calling an empty std::function throws, so an unset source is turned into an absent id first.
    return currentUserIdentity(profileId ? profileId() : std::optional<QString>(), AuthClient::userEmail());
}

} // namespace corvane
