#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// A journal transition the coordinator refuses; the record stays as it was.
class RealtimeFinalizationError : public std::exception {
public:
    enum class Case {
        attemptNotRegistered,
        supersededAttempt,
        cancelled,
        invalidRetainedFile,
        decisionNotReady,
        retryRequiresTerminalAttempt,
    };

    explicit RealtimeFinalizationError(Case c);

    Case kind() const { return m_case; }
    // The case name, as logs record it.
    QString rawValue() const;
    const char* what() const noexcept override { return m_what.constData(); }
    friend bool operator==(const RealtimeFinalizationError& a, const RealtimeFinalizationError& b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
    QByteArray m_what;
};

} // namespace corvane
