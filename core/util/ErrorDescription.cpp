/*
 * Finds the text to show for any caught error by trying the known error types in turn. The
 * exception_ptr overload rethrows to reach the object, then hands it to the other.
 */
#include "core/util/ErrorDescription.h"

#include "core/util/SpeechAudioExporter.h"
#include "platform/network/UrlError.h"

namespace corvane {

const char* DescribedError::what() const noexcept
{
    // Built on first use and kept in the error, since the returned pointer needs storage that
    // outlives this call.
    if (m_what.isEmpty())
        m_what = description().toUtf8();
    return m_what.constData();
}

QString localizedDescription(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->description();
    if (const auto* url = dynamic_cast<const UrlError*>(&error))
        return url->localizedDescription();
    if (const auto* exported = dynamic_cast<const SpeechAudioExporter::ExportError*>(&error))
        return exported->description();
    return QString::fromUtf8(error.what());
}

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e);
    } catch (...) {
        // Reached when the thrown value is not a std::exception, such as an int.
        return QStringLiteral("Unknown error");
    }
}

} // namespace corvane
