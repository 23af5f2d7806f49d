#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace corvane::test {

// Fixes the machine's zone for one test, so local midnights and wall times
// read the same everywhere.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : m_saved(qgetenv("TZ"))
        , m_hadZone(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadZone)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray m_saved;
    bool m_hadZone;
};

} // namespace corvane::test
