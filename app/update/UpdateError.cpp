/*
 * Defines the domain names and `userInfo` keys that the diagnostics and the recovery logic compare
 * against, and builds errors either from a transport failure or from the driver's own codes.
 */
#include "app/update/UpdateError.h"

#include "platform/network/UrlError.h"

namespace corvane {

const QString UpdateError::updateDomain = QStringLiteral("CorvaneUpdateErrorDomain");
const QString UpdateError::urlDomain = QStringLiteral("NSURLErrorDomain");
const QString UpdateError::osStatusDomain = QStringLiteral("NSOSStatusErrorDomain");

const QString UpdateError::failingURLKey = QStringLiteral("failingURL");
const QString UpdateError::failingURLStringKey = QStringLiteral("failingURLString");
const QString UpdateError::streamErrorDomainKey = QStringLiteral("_kCFStreamErrorDomainKey");
const QString UpdateError::streamErrorCodeKey = QStringLiteral("_kCFStreamErrorCodeKey");
const QString UpdateError::sslErrorCodeKey = QStringLiteral("_kCFNetworkCFStreamSSLErrorOriginalValue");
const QString UpdateError::sslClientCertificateStateKey = QStringLiteral("_kCFStreamPropertySSLClientCertificateState");

UpdateError UpdateError::fromUrlError(const UrlError& error)
{
    UpdateError e;
    e.domain = urlDomain;
    e.code = error.code();
    e.localizedDescription = error.localizedDescription();
    // Without an address the key stays absent, so the diagnostics move on to another error instead
    // of reporting an empty URL.
    if (!error.failingUrl().isEmpty())
        e.userInfo.insert(failingURLKey, error.failingUrl());
    return e;
}

// Takes shared ownership of `underlying`; the default null makes this error the end of its chain.
// The failure reason, the recovery suggestion and `userInfo` stay empty.
UpdateError UpdateError::update(Code code, QString description, std::shared_ptr<UpdateError> underlying)
{
    UpdateError e;
    e.domain = updateDomain;
    e.code = code;
    e.localizedDescription = std::move(description);
    e.underlying = std::move(underlying);
    return e;
}

} // namespace corvane
