#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// The failure of reading or writing an audio file through the media layer.
class MediaError : public std::exception {
public:
    enum class Case { readerSetupFailed, writerSetupFailed, readerFailed, writerFailed, noAudioTrack };

    static MediaError readerSetupFailed(const QString& detail) { return { Case::readerSetupFailed, detail }; }
    static MediaError writerSetupFailed(const QString& detail) { return { Case::writerSetupFailed, detail }; }
    static MediaError readerFailed(const QString& detail) { return { Case::readerFailed, detail }; }
    static MediaError writerFailed(const QString& detail) { return { Case::writerFailed, detail }; }
    // A write the volume had no room for.
    static MediaError writerOutOfSpace(const QString& detail)
    {
        MediaError error { Case::writerFailed, detail };
        error.m_outOfSpace = true;
        return error;
    }
    static MediaError noAudioTrack() { return { Case::noAudioTrack, {} }; }

    Case kind() const { return m_case; }
    // Empty for `noAudioTrack`.
    QString detail() const { return m_detail; }
    bool isOutOfSpace() const { return m_outOfSpace; }
    // The user-facing text, in the current language.
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    MediaError(Case c, QString detail);

    Case m_case;
    QString m_detail;
    QByteArray m_what;
    bool m_outOfSpace = false;
};

} // namespace corvane
