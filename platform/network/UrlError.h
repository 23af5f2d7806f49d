#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <exception>

namespace corvane {

// A failure below HTTP, with the numeric codes that callers and logs use
// (-999 cancelled, -1001 timed out, ...). Qt's network errors map onto them
// once, here. HTTP statuses are not URL errors: a reply that carries a status
// is an HTTP response, whatever Qt's error says.
class UrlError : public std::exception {
public:
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        userAuthenticationRequired = -1013,
        cannotParseResponse = -1017,
        dataNotAllowed = -1020,
        secureConnectionRequired = -1022,
        fileDoesNotExist = -1100,
        noPermissionsToReadFile = -1102,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
        serverCertificateNotYetValid = -1204,
        clientCertificateRejected = -1205,
        cannotCreateFile = -3000,
        cannotOpenFile = -3001,
        cannotWriteToFile = -3003,
    };

    // Without a description, the standard text of the code is used.
    explicit UrlError(Code code, QString localizedDescription = {}, QUrl failingUrl = {});

    static Code codeFor(QNetworkReply::NetworkError error);
    // Set on a reply, to the origin it was sent to, when it is aborted at a
    // redirect there.
    static constexpr const char* refusedRedirectProperty = "corvaneRefusedRedirect";
    // The reply's error with Qt's own (translated) text as description; a
    // reply aborted at a redirect to another origin says so.
    static UrlError fromReply(const QNetworkReply& reply);

    Code code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    const QUrl& failingUrl() const { return m_failingUrl; }
    bool isCancelled() const { return m_code == cancelled; }

    // A short English text for the code.
    static QString standardDescription(Code code);

    const char* what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QString m_description;
    QUrl m_failingUrl;
    QByteArray m_what;
};

} // namespace corvane
