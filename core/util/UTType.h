#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// A file type as open dialogs offer it: a MIME type name and the file name
// patterns that select it.
class UTType {
public:
    // Any audio file the system knows a type for ("audio/*").
    static const UTType& audio();
    // Ogg and Opus audio for the import dialogs; the generic audio type where
    // the system knows no type for the extension.
    static const UTType& ogg();
    static const UTType& opus();

    // The type the system gives for a file name extension, if any.
    static std::optional<UTType> fromFilenameExtension(const QString& extension);
    // The same, or the generic audio type when the system knows none.
    static UTType fromFilenameExtensionOrAudio(const QString& extension);

    QString identifier() const { return m_identifier; }
    // Glob patterns such as "*.ogg", for QFileDialog name filters.
    QStringList nameFilters() const { return m_nameFilters; }

    friend bool operator==(const UTType&, const UTType&) = default;

private:
    UTType(QString identifier, QStringList nameFilters);

    QString m_identifier;
    QStringList m_nameFilters;
};

} // namespace corvane
