#pragma once

#include "core/async/Promise.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class BrowserOpener;

class AppleWebAuthError : public std::exception {
public:
    enum class Case { sessionError, serverError, cancelled, failedToStart, noCallback, invalidCallback };

    explicit AppleWebAuthError(Case errorCase, QString message = {});
    Case errorCase() const { return m_case; }
    // The message of sessionError, the reason of serverError.
    const QString& message() const { return m_message; }
    QString errorDescription() const;
    const char* what() const noexcept override;

private:
    Case m_case;
    QString m_message;
    mutable QByteArray m_what;
};

// Sign in with Apple through the browser: Apple posts its answer to the
// service's server, which redirects to "corvane://auth?accessToken=…&
// refreshToken=…" (or "corvane://auth/apple-error?reason=…"); the link
// receiver hands that link back here. Stores nothing. Main thread.
class AppleWebAuthManager : public QObject {
    Q_OBJECT
public:
    struct TokenPair {
        QString accessToken;
        QString refreshToken;
    };
    struct Options {
        BrowserOpener* browser = nullptr; // the system browser when null
        // "AppleServiceID" of the main bundle when absent.
        std::optional<QString> serviceID;
    };

    inline static const QString callbackScheme = QStringLiteral("corvane");
    inline static const QString callbackHost = QStringLiteral("auth");
    inline static const QString fallbackClientID = QStringLiteral("io.velbor.lumenscribe.signin");
    inline static const QString authorizeEndpoint = QStringLiteral("https://appleid.apple.com/auth/authorize");

    explicit AppleWebAuthManager(QObject* parent = nullptr);
    explicit AppleWebAuthManager(Options options, QObject* parent = nullptr);
    ~AppleWebAuthManager() override;

    static AppleWebAuthManager& shared();

    // Opens the authorize page and waits for the server's redirect. Throws
    // AppleWebAuthError. A newer sign-in ends a waiting one with `cancelled`.
    QCoro::Task<TokenPair> signIn();
    // A "corvane:" link from the link receiver. Taken (true) only while a
    // sign-in waits and only with the host "auth": any web page can open
    // such a link. Other links leave the sign-in waiting.
    bool handleCallbackURL(const QUrl& url);
    // Ends a waiting sign-in with `cancelled`; the browser does not tell us
    // when the user closes the page.
    void cancel();
    bool isWaiting() const;

    // 32 secure random bytes as 64 lower-case hex digits.
    static QString randomNonce();
    static QString sha256Hex(const QString& text);
    QUrl makeAuthorizeURL(const QString& rawNonce) const;
    // Throws serverError or invalidCallback.
    static TokenPair parseCallbackURL(const QUrl& url);

private:
    Options m_options;
    BrowserOpener& m_browser;
    std::optional<Promise<QUrl>> m_pending;
};

} // namespace corvane
