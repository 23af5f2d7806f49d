/*
 * Carries the case and reason of a failure as an exception made through one static function per
 * case, the constructor being private. Its text is composed once, at construction, and kept as
 * UTF-8 bytes, so what() returns a pointer that stays valid as long as the error does.
 */
#pragma once

#include "core/util/Localized.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// The failure of mixing a recording's tracks or concatenating its segments.
class MixingError : public std::exception {
public:
    enum class Case { outputValidationFailed, bufferCreationFailed, noAudioData };

    static MixingError outputValidationFailed(const QString& reason)
    {
        return { Case::outputValidationFailed, reason };
    }
    static MixingError bufferCreationFailed() { return { Case::bufferCreationFailed, {} }; }
    static MixingError noAudioData() { return { Case::noAudioData, {} }; }

    Case kind() const { return m_case; }
    QString reason() const { return m_reason; }
    QString description() const
    {
        switch (m_case) {
        case Case::outputValidationFailed:
            return localizedFormat("Output m4a validation failed: %@", { m_reason });
        case Case::bufferCreationFailed:
            return localized("Failed to create audio buffer");
        case Case::noAudioData:
            return localized("No audio data available");
        }
        return {};
    }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    MixingError(Case c, QString reason)
        : m_case(c)
        , m_reason(std::move(reason))
        , m_what(description().toUtf8())
    {
    }

    // The order of these members matters: they are initialised as declared, and m_what comes from
    // description(), which reads the other two.
    Case m_case;
    QString m_reason;
    QByteArray m_what;
};

} // namespace corvane
