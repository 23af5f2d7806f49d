#pragma once

#include <exception>

namespace corvane {

// Thrown by a task that stops early because it was cancelled, so callers can
// tell "stopped on purpose" from a failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace corvane
