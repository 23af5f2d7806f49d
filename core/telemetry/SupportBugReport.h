#pragma once

#include "core/telemetry/RemoteLogger.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class SupportBugReportGate;

// A small bug report, sent as one event to the remote logger's ingest dataset.
struct SupportBugReport {
    QString reportId;
    QDateTime timestamp;
    QString description;
    QMap<QString, QString> system;
    QMap<QString, QString> user;

    // The request body: a JSON array holding one event with "_time",
    // "report_id", the trimmed "description" and "meta_json" (the compact JSON
    // text of {"system": {...}, "user": {...}}). Throws SupportBugReportError
    // emptyDescription when nothing is left after trimming.
    QByteArray ingestPayload() const;
};

class SupportBugReportError : public std::exception {
public:
    enum class Case { httpStatus, emptyDescription, notConfigured, invalidResponse };

    explicit SupportBugReportError(Case errorCase, int statusCode = 0);
    static SupportBugReportError httpStatus(int statusCode)
    {
        return SupportBugReportError(Case::httpStatus, statusCode);
    }

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; } // for httpStatus
    const char* what() const noexcept override;

private:
    Case m_case;
    int m_statusCode;
};

// Sends bug reports, one at a time, and checks the service's acknowledgement.
class SupportBugReportSubmission {
public:
    struct Response {
        std::optional<int> httpStatus; // nothing: the answer was not HTTP
        QByteArray body;
    };
    // Sends `request` with `body`; a transport failure is thrown (UrlError).
    using Transport = std::function<QCoro::Task<Response>(QNetworkRequest request, QByteArray body)>;
    using TokenProvider = RemoteLogger::TokenProvider;

    SupportBugReportSubmission(Transport transport, TokenProvider tokenProvider, RemoteLogger::Endpoint endpoint);
    ~SupportBugReportSubmission();
    SupportBugReportSubmission(const SupportBugReportSubmission&) = delete;
    SupportBugReportSubmission& operator=(const SupportBugReportSubmission&) = delete;

    // Network transport, the standard defaults' ingest token and endpoint.
    static SupportBugReportSubmission& shared();
    // The transport `shared()` uses: a POST through a network manager of the
    // calling thread.
    static Transport networkTransport();

    // Gives the report's id once the service took exactly this one event.
    // Throws SupportBugReportError, AxiomIngestError, DecodingError or the
    // transport's error; nothing is retried.
    QCoro::Task<QString> submit(SupportBugReport report);

private:
    Transport m_transport;
    TokenProvider m_tokenProvider;
    RemoteLogger::Endpoint m_endpoint;
    std::unique_ptr<SupportBugReportGate> m_gate;
};

} // namespace corvane
