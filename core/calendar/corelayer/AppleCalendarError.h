#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <exception>

namespace corvane::CoreCalendar {

// Why the core layer could not read the device's calendars; the English
// texts are their own translation keys.
class AppleCalendarError : public std::exception {
public:
    enum class Case { accessDenied, noEvents };

    explicit AppleCalendarError(Case errorCase)
        : m_case(errorCase)
    {
    }

    Case errorCase() const { return m_case; }
    QString errorDescription() const;
    const char* what() const noexcept override;

    friend bool operator==(const AppleCalendarError& a, const AppleCalendarError& b) { return a.m_case == b.m_case; }
    friend size_t qHash(const AppleCalendarError& error, size_t seed = 0) { return ::qHash(int(error.m_case), seed); }

private:
    Case m_case;
    mutable QByteArray m_what;
};

} // namespace corvane::CoreCalendar
