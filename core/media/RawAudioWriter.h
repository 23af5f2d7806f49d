#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// The failure of re-encoding an audio file, or of writing a mixed recording.
class RawAudioWriterError : public std::exception {
public:
    enum class Case { failedToCreate, failedToSetClientFormat, exportFailed };

    static RawAudioWriterError failedToCreate(int status) { return { Case::failedToCreate, status, {} }; }
    static RawAudioWriterError failedToSetClientFormat(int status)
    {
        return { Case::failedToSetClientFormat, status, {} };
    }
    static RawAudioWriterError exportFailed(const QString& message) { return { Case::exportFailed, 0, message }; }

    Case kind() const { return m_case; }
    int status() const { return m_status; }
    QString message() const { return m_message; }
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    RawAudioWriterError(Case c, int status, QString message);

    Case m_case;
    int m_status;
    QString m_message;
    QByteArray m_what;
};

// The one file-to-file conversion into AAC in an M4A file: recordings sent to
// the server and capture segments salvaged one by one.
class RawAudioWriter {
public:
    // Re-encodes any readable audio file at `bitRate` with `channelCount`
    // channels (stereo folds to the mean of its two channels), at the source's
    // rate but never below 44.1 kHz. Any file at `destination` is removed
    // first; a failure after that may leave a partial destination. The
    // source is removed only after a success and only when asked. Blocking:
    // run it off the main thread. Throws `MediaError` for a source that
    // cannot be read and `RawAudioWriterError::exportFailed` otherwise.
    static QString convertToM4A(
        const QString& source, const QString& destination, bool deleteSource, quint32 bitRate, quint32 channelCount);

    // The rate an M4A file is written at for audio at `sampleRate`: AAC
    // players expect 44.1 kHz or more.
    static int m4aFileRate(double sampleRate);
};

} // namespace corvane
