#pragma once

#include <exception>

namespace corvane {

// True for a task cancellation (CancellationError) and for a URL error with
// the cancelled code; false for everything else, including a null pointer.
bool isCancellationError(const std::exception_ptr& error);
bool isCancellationError(const std::exception& error);

} // namespace corvane
