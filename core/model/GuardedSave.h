#pragma once

#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class ModelContext;

// A failure raised inside the store layer (PersistenceError), caught and
// turned into one error value: domain "CorvaneCaughtNSException", code 0,
// the failure's name under "ExceptionName" ("NSException" when it has none),
// its reason as the localized description (only when it has one) and its
// own details under "ExceptionUserInfo" (only when it has any).
class CaughtExceptionError : public std::exception {
public:
    static const QString errorDomain;
    static const QString exceptionNameKey;
    static const QString exceptionUserInfoKey;
    static const QString localizedDescriptionKey;

    CaughtExceptionError(const QString& name, const QString& reason, const QVariantMap& exceptionUserInfo);

    const QString& domain() const { return errorDomain; }
    int code() const { return 0; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    QString exceptionName() const { return m_userInfo.value(exceptionNameKey).toString(); }
    // The reason, or a generic text naming the domain when there is none.
    QString localizedDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QVariantMap m_userInfo;
    QByteArray m_what;
};

// Runs `block`. A PersistenceError it throws comes back as the error value;
// any other exception passes through unchanged.
std::optional<CaughtExceptionError> performCatchingException(const std::function<void()>& block);

// The same guard; no part of the app needs more than this general form.
std::optional<CaughtExceptionError> catchingException(const std::function<void()>& block);

// Saves `context`. Returns when the save succeeded; otherwise throws exactly
// one error: CaughtExceptionError for a failure of the store layer, else the
// save's own error. Neither rolls back nor retries.
void saveCatchingException(ModelContext& context);
// As above around any save operation.
void saveCatchingException(const std::function<void()>& save);

} // namespace corvane
