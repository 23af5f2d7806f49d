/*
 * Builds the text of a media failure: the constructor keeps the case and detail, then renders the
 * message once for `what()`.
 */
#include "core/media/MediaError.h"

#include "core/util/Localized.h"

namespace corvane {

MediaError::MediaError(Case c, QString detail)
    : m_case(c)
    , m_detail(std::move(detail))
{
    // `what()` returns a pointer into `m_what`, so the bytes must live in the object. They keep
    // the language in force at construction, while `description()` is rendered anew per call.
    m_what = description().toUtf8();
}

QString MediaError::description() const
{
    switch (m_case) {
    case Case::readerSetupFailed:
        return localizedFormat("Audio reader setup failed: %@", { m_detail });
    case Case::writerSetupFailed:
        return localizedFormat("Audio writer setup failed: %@", { m_detail });
    case Case::readerFailed:
        return localizedFormat("Audio read failed: %@", { m_detail });
    case Case::writerFailed:
        return localizedFormat("Audio write failed: %@", { m_detail });
    case Case::noAudioTrack:
        return localized("No audio track found in source file");
    }
    return {};
}

} // namespace corvane
