/*
 * Builds file types from the system's MIME database, either by gathering the patterns of every
 * "audio/" type or by looking up one extension. The extension lookup reports failure as an empty
 * optional, which the audio fallback turns into the generic type. The shared types are built on
 * first use and then kept, so later changes to the database do not reach them.
 */
#include "core/util/UTType.h"

#include <QMimeDatabase>

namespace corvane {

UTType::UTType(QString identifier, QStringList nameFilters)
    : m_identifier(std::move(identifier))
    , m_nameFilters(std::move(nameFilters))
{
}

const UTType& UTType::audio()
{
    static const UTType type = [] {
        QStringList patterns;
        for (const QMimeType& mime : QMimeDatabase().allMimeTypes()) {
            if (mime.name().startsWith(QLatin1String("audio/")))
                patterns += mime.globPatterns();
        }
        // Several MIME types may list the same pattern.
        patterns.removeDuplicates();
        patterns.sort();
        return UTType(QStringLiteral("audio/*"), patterns);
    }();
    return type;
}

const UTType& UTType::ogg()
{
    static const UTType type = fromFilenameExtensionOrAudio(QStringLiteral("ogg"));
    return type;
}

const UTType& UTType::opus()
{
    static const UTType type = fromFilenameExtensionOrAudio(QStringLiteral("opus"));
    return type;
}

std::optional<UTType> UTType::fromFilenameExtension(const QString& extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    // MatchExtension goes by the name alone, so no such file has to exist.
    const QMimeType mime
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // For an unknown extension the database answers with its default type, which is valid, so
    // isDefault() has to be asked as well.
    if (!mime.isValid() || mime.isDefault())
        return std::nullopt;
    QStringList patterns = mime.globPatterns();
    // The extension asked for always selects its own files.
    const QString own = QStringLiteral("*.") + extension.toLower();
    if (!patterns.contains(own))
        patterns.prepend(own);
    return UTType(mime.name(), patterns);
}

UTType UTType::fromFilenameExtensionOrAudio(const QString& extension)
{
    // Not value_or: the whole audio list is built only when it is needed.
    if (auto type = fromFilenameExtension(extension))
        return *type;
    return audio();
}

} // namespace corvane
