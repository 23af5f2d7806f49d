#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// Why the device's calendars could not be read.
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

private:
    Case m_case;
    mutable QByteArray m_what;
};

} // namespace corvane
