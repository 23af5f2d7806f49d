#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace corvane {

class UrlError;

// A failure of an update cycle as the updater and its diagnostics read it: a
// domain and code, the user-facing texts, the error beneath it and a few
// entries of extra information (the failing URL as a QUrl or a text; stream
// and TLS codes where a transport reports them).
struct UpdateError {
    // The driver's own failures.
    static const QString updateDomain;
    // Transport failures, with UrlError's codes.
    static const QString urlDomain;
    static const QString osStatusDomain;

    enum Code : qint64 {
        appcastParseFailed = 1000,
        noUpdateFound = 1001,
        runningFromDiskImage = 1003,
        checkRefused = 1010,
        appcastFetchFailed = 2001,
        installationCancelled = 4007,
    };

    // Keys of `userInfo`.
    static const QString failingURLKey; // a QUrl
    static const QString failingURLStringKey; // a text
    static const QString streamErrorDomainKey;
    static const QString streamErrorCodeKey;
    static const QString sslErrorCodeKey;
    static const QString sslClientCertificateStateKey;

    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    std::optional<QString> localizedFailureReason;
    std::optional<QString> localizedRecoverySuggestion;
    QVariantMap userInfo;
    // The error this one wraps; null ends the chain. Shared so that a chain
    // keeps its identity when copied.
    std::shared_ptr<UpdateError> underlying;

    bool is(const QString& errorDomain, qint64 errorCode) const { return domain == errorDomain && code == errorCode; }

    // A transport failure in the URL-loading domain, with its failing URL.
    static UpdateError fromUrlError(const UrlError& error);
    static UpdateError update(Code code, QString description, std::shared_ptr<UpdateError> underlying = {});
};

} // namespace corvane
