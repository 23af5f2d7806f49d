#pragma once

#include "core/async/CancellationToken.h"

#include <exception>
#include <optional>

namespace corvane {

class Clock;

// The time budget of a dictation's cloud stages. The deadline is an instant
// of the clock's monotonic time; it travels with its cancellation token as
// one optional argument, absent outside a dictation.
class DictationCloudBudget {
public:
    DictationCloudBudget() = delete;

    class Failure : public std::exception {
    public:
        enum class Case { deadlineExceeded };
        static Failure deadlineExceeded() { return Failure(Case::deadlineExceeded); }
        Case failureCase() const { return m_case; }
        const char* what() const noexcept override { return "The dictation's cloud deadline has passed."; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

    private:
        explicit Failure(Case c)
            : m_case(c)
        {
        }
        Case m_case;
    };

    struct Deadline {
        qint64 instantMs = 0; // on Clock::monotonicMs
        CancellationToken cancellation;
    };

    // Nothing without a deadline. Otherwise CancellationError when the token
    // is cancelled, then Failure::deadlineExceeded unless the clock is still
    // strictly before the instant.
    static void checkDeadline(const std::optional<Deadline>& deadline, const Clock& clock);
    // `timeoutSeconds` without a deadline; otherwise the seconds left before
    // it when fewer, after checkDeadline. Throws deadlineExceeded when no time
    // is left.
    static double remainingTimeout(const std::optional<Deadline>& deadline, double timeoutSeconds, const Clock& clock);
};

} // namespace corvane
