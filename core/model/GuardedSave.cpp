/*
 * Turns store-layer exceptions into one error type and guards saves with it.
 * `performCatchingException` does the catching and the other guards are built on it, with the save
 * guard adding a way to carry foreign exceptions across. The error keeps its facts in a map, where
 * a missing key means the fact was absent.
 */
#include "core/model/GuardedSave.h"

#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

namespace corvane {

const QString CaughtExceptionError::errorDomain = QStringLiteral("CorvaneCaughtNSException");
const QString CaughtExceptionError::exceptionNameKey = QStringLiteral("ExceptionName");
const QString CaughtExceptionError::exceptionUserInfoKey = QStringLiteral("ExceptionUserInfo");
const QString CaughtExceptionError::localizedDescriptionKey = QStringLiteral("NSLocalizedDescription");

CaughtExceptionError::CaughtExceptionError(
    const QString& name, const QString& reason, const QVariantMap& exceptionUserInfo)
{
    // The fallback means `exceptionName()` is not empty for any instance.
    m_userInfo.insert(exceptionNameKey, name.isEmpty() ? QStringLiteral("NSException") : name);
    // An empty reason is left out rather than stored, because `localizedDescription()` chooses its
    // generic text by the key's absence.
    if (!reason.isEmpty())
        m_userInfo.insert(localizedDescriptionKey, reason);
    if (!exceptionUserInfo.isEmpty())
        m_userInfo.insert(exceptionUserInfoKey, exceptionUserInfo);
    // Must come last, since both accessors read `m_userInfo`. A nameless failure with reason "disk
    // full" reads "CorvaneCaughtNSException NSException: disk full".
    m_what = (errorDomain + QStringLiteral(" ") + exceptionName() + QStringLiteral(": ") + localizedDescription())
                 .toUtf8();
}

QString CaughtExceptionError::localizedDescription() const
{
    const auto reason = m_userInfo.constFind(localizedDescriptionKey);
    if (reason != m_userInfo.constEnd())
        return reason->toString();
    // The 0 in the text matches `code()`.
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error 0.)").arg(errorDomain);
}

std::optional<CaughtExceptionError> performCatchingException(const std::function<void()>& block)
{
    try {
        block();
    } catch (const PersistenceError& error) {
        return CaughtExceptionError(error.name(), error.reason(), error.userInfo());
    }
    return std::nullopt;
}

std::optional<CaughtExceptionError> catchingException(const std::function<void()>& block)
{
    return performCatchingException(block);
}

void saveCatchingException(const std::function<void()>& save)
{
    // Holds an exception of another type until the guard has returned, so that it can be rethrown
    // with its original type.
    std::exception_ptr saveError;
    const auto caught = performCatchingException([&] {
        try {
            save();
        } catch (const PersistenceError&) {
            // Without this handler the catch-all below would take store failures too, and they
            // would never become `CaughtExceptionError`. A throw from one handler is not caught by
            // its sibling, so it goes out to the guard.
            throw; // the guard's to catch
        } catch (...) {
            saveError = std::current_exception();
        }
    });
    // At most one of the two is set, as `save` can leave by only one exception. With neither set,
    // the save succeeded.
    if (caught)
        throw *caught;
    if (saveError)
        std::rethrow_exception(saveError);
}

void saveCatchingException(ModelContext& context)
{
    // Capturing by reference is sound because the lambda runs before this call returns.
    saveCatchingException([&] { context.save(); });
}

} // namespace corvane
