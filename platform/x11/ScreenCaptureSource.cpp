#include "platform/x11/ScreenCaptureSource.h"

namespace corvane {

ScreenCaptureError::ScreenCaptureError(long code, QString reason)
    : m_code(code)
    , m_reason(std::move(reason))
    , m_what(QStringLiteral("%1 %2: %3").arg(QLatin1String(domainName)).arg(code).arg(m_reason).toUtf8())
{
}

} // namespace corvane
