#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace corvane {

// The peak level of each run of samples of a recording, 0…1, as the trim
// sheet draws it; cached as JSON beside the audio.
struct WaveformData {
    qint64 samplesPerBucket = 0;
    QVector<float> buckets;
    QDateTime sourceMtime;

    QByteArray toJson() const;
    // None when the bytes are not such a record.
    static std::optional<WaveformData> fromJson(const QByteArray& json);
};

// Reads waveforms of audio files: from the cache while the file has not
// changed, otherwise by decoding it off the main thread.
class WaveformRenderer {
public:
    class RenderError : public std::exception {
    public:
        enum class Case { readerFailed, noAudioTrack };
        RenderError(Case c, QString message);
        Case kind() const { return m_case; }
        QString description() const { return m_message; }
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        Case m_case;
        QString m_message;
        QByteArray m_what;
    };

    // The audio path with ".waveform.bin" added.
    static QString cachePath(const QString& audioPath);
    // The cached waveform when its stamp matches the file's modification
    // time, else a new one (written to the cache). Throws RenderError.
    static QCoro::Task<WaveformData> load(QString audioPath, int bucketCount);
    // Decodes the whole file here; any thread. Throws RenderError.
    static WaveformData render(const QString& audioPath, int bucketCount);
    static std::optional<WaveformData> cached(const QString& audioPath);
    static void invalidateCache(const QString& audioPath);
};

} // namespace corvane
