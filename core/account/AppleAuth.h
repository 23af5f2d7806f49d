#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class AppleAuthError : public std::exception {
public:
    enum class Case { invalidCredential, missingNonce, cancelled, alreadyInProgress };

    explicit AppleAuthError(Case errorCase);
    Case errorCase() const { return m_case; }
    QString description() const;
    const char* what() const noexcept override;

private:
    Case m_case;
    mutable QByteArray m_what;
};

// What the system's Apple ID authorisation hands back.
struct AppleIdCredential {
    QByteArray identityToken; // empty: none
    bool hasFullName = false;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
};

struct AppleAuthorization {
    // Absent when the authorisation carries a credential of another kind.
    std::optional<AppleIdCredential> appleIdCredential;
};

// A failure reported by the system authoriser.
class AppleAuthorizationError : public std::exception {
public:
    enum class Code { unknown = 1000, canceled = 1001, invalidResponse = 1002, notHandled = 1003, failed = 1004 };

    AppleAuthorizationError(Code code, QString message);
    Code code() const { return m_code; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Code m_code;
    QString m_message;
    QByteArray m_what;
};

struct AppleIdRequest {
    bool requestFullName = true;
    bool requestEmail = true;
    QString nonce; // SHA-256 of the raw nonce, lower-case hex
};

// The system's Apple ID authorisation. It answers each request once, through
// one of its two signals.
class AppleAuthorizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isAvailable() const = 0;
    virtual void performRequest(const AppleIdRequest& request) = 0;

Q_SIGNALS:
    void didCompleteWithAuthorization(const corvane::AppleAuthorization& authorization);
    void didCompleteWithError(const std::exception_ptr& error);
};

// This platform has no native Apple ID sheet: every request fails with
// "unavailable" (the browser sign-in of the server session takes its place).
class UnavailableAppleAuthorizer final : public AppleAuthorizer {
    Q_OBJECT
public:
    using AppleAuthorizer::AppleAuthorizer;
    bool isAvailable() const override { return false; }
    void performRequest(const AppleIdRequest& request) override;
};

namespace AppleAuthHelper {

struct AppleCredential {
    QString identityToken;
    QString rawNonce;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
};

// `length` bytes from the system's secure random source as lower-case hex
// (a negative length gives an empty text).
QString randomNonce(int length);
// SHA-256 of the UTF-8 bytes as 64 lower-case hex digits.
QString sha256(const QString& text);
// Throws AppleAuthError::invalidCredential or ::missingNonce.
AppleCredential credential(const AppleAuthorization& authorization, const std::optional<QString>& rawNonce);
// The outcome of an authorisation: a cancelled one throws
// AppleAuthError::cancelled, other failures are rethrown unchanged.
AppleCredential credential(
    const std::exception_ptr& failure, const AppleAuthorization& authorization, const std::optional<QString>& rawNonce);

} // namespace AppleAuthHelper

// Drives one Apple ID authorisation at a time. Main thread only.
class AppleAuthManager : public QObject {
    Q_OBJECT
public:
    explicit AppleAuthManager(std::unique_ptr<AppleAuthorizer> authorizer = nullptr, QObject* parent = nullptr);
    ~AppleAuthManager() override;

    static AppleAuthManager& shared();

    // Throws AppleAuthError::alreadyInProgress while another sign-in waits.
    QCoro::Task<AppleAuthHelper::AppleCredential> signIn();

    bool isWaiting() const { return m_continuation != nullptr; }
    std::optional<QString> currentNonce() const { return m_currentNonce; }

private:
    struct Continuation;

    void completeWithAuthorization(const AppleAuthorization& authorization);
    void completeWithError(const std::exception_ptr& error);

    std::unique_ptr<AppleAuthorizer> m_authorizer;
    std::shared_ptr<Continuation> m_continuation;
    std::optional<QString> m_currentNonce;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::AppleAuthorization)
