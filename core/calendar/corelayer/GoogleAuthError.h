#pragma once

#include "core/calendar/GoogleAuthManager.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane::CoreCalendar {

// The core Google client's error: the application's cases and payloads,
// described by English texts that are their own translation keys.
class GoogleAuthError : public std::exception {
public:
    using Case = ::corvane::GoogleAuthError::Case;

    explicit GoogleAuthError(Case errorCase, QString message = {}, int statusCode = 0);
    // The same failure, as the application's client reported it.
    explicit GoogleAuthError(const ::corvane::GoogleAuthError& error);

    Case errorCase() const { return m_case; }
    // sessionError, authorizationError, or the reply text of a refused request.
    const QString& message() const { return m_message; }
    int statusCode() const { return m_statusCode; }
    QString errorDescription() const;
    const char* what() const noexcept override;

private:
    Case m_case;
    QString m_message;
    int m_statusCode;
    mutable QByteArray m_what;
};

} // namespace corvane::CoreCalendar
