#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

namespace corvane {

// Turns any media file with an audio track into a small speech file: one AAC
// track in an M4A container, 16 kHz, mono, 32 kbit/s.
class SpeechAudioExporter {
public:
    struct Format {
        static constexpr double sampleRate = 16000.0;
        static constexpr int channelCount = 1;
        static constexpr int bitRate = 32000;
    };

    class ExportError : public std::exception {
    public:
        enum class Case { readerSetupFailed, writerSetupFailed, readerFailed, writerFailed, noAudioTrack };

        static ExportError readerSetupFailed(const QString& detail) { return { Case::readerSetupFailed, detail }; }
        static ExportError writerSetupFailed(const QString& detail) { return { Case::writerSetupFailed, detail }; }
        static ExportError readerFailed(const QString& detail) { return { Case::readerFailed, detail }; }
        static ExportError writerFailed(const QString& detail) { return { Case::writerFailed, detail }; }
        static ExportError noAudioTrack() { return { Case::noAudioTrack, {} }; }

        Case kind() const { return m_case; }
        // Empty for `noAudioTrack`.
        QString detail() const { return m_detail; }
        // The user-facing text, in the current language.
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        ExportError(Case c, QString detail);

        Case m_case;
        QString m_detail;
        QByteArray m_what;
    };

    // Exports `source` to `destination` on a thread of its own. Fails with
    // `ExportError`. The destination is written under a temporary name and
    // renamed into place only when complete, so an existing file there is
    // either replaced whole or left as it was.
    static QCoro::Task<void> exportFile(QString source, QString destination);

    // The same export, run on the calling thread.
    static void exportFileBlocking(const QString& source, const QString& destination);
};

// Whether a file the recorder has just closed can be read yet.
class RecordedAudioReadiness {
public:
    // True when the file opens as audio and yields at least one sample frame.
    static bool isReady(const QString& path);
};

} // namespace corvane
