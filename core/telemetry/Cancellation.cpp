/*
 * Judges an error by its dynamic type; the pointer overload rethrows what it holds to reach the
 * reference overload.
 */
#include "core/telemetry/Cancellation.h"

#include "core/async/CancellationError.h"
#include "platform/network/UrlError.h"

namespace corvane {

bool isCancellationError(const std::exception& error)
{
    if (dynamic_cast<const CancellationError*>(&error))
        return true;
    if (const auto* url = dynamic_cast<const UrlError*>(&error))
        return url->code() == UrlError::cancelled;
    return false;
}

bool isCancellationError(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null has to leave first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCancellationError(e);
    } catch (...) {
        return false;
    }
}

} // namespace corvane
