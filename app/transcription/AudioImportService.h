#pragma once

#include "core/async/CancellationToken.h"
#include "core/util/ErrorDescription.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AnalyticsService;
class Clock;
class ModelContext;
class Note;
class NoteRecording;
class TranscriptionSettings;

// What a cloud drive says of a file it syncs. No cloud drive keeps files
// here: the platform's answer is that every file is current.
class CloudFileStatus {
public:
    struct Values {
        std::optional<QString> downloadingStatus; // "current" once the file is local
        std::optional<bool> isDownloading;
    };
    static inline const QString current = QStringLiteral("current");

    virtual ~CloudFileStatus() = default;
    // Nothing when the file's values cannot be read.
    virtual std::optional<Values> read(const QString& path) = 0;
    // Throws the drive's error when the request fails.
    virtual void startDownloading(const QString& path) = 0;

    static CloudFileStatus& platform();
};

// Turns audio and video files into personal notes of one recording each: the
// audio is copied into the recordings folder (video audio and Ogg Opus as a
// speech M4A first) and handed to transcription. Main thread.
class AudioImportService final : public QObject {
    Q_OBJECT
public:
    struct ImportResult {
        std::shared_ptr<Note> note;
        std::shared_ptr<NoteRecording> recording;
    };

    class ImportError final : public DescribedError {
    public:
        enum class Case {
            unsupportedFileType,
            fileCopyFailed,
            audioExtractionFailed,
            oggConversionFailed,
            documentsDirectoryNotFound,
            iCloudDownloadFailed,
            iCloudDownloadTimeout,
            oggSupportNotLinked,
        };
        ImportError(Case kind, QString text = {})
            : m_case(kind)
            , m_text(std::move(text))
        {
        }
        Case kind() const { return m_case; }
        // The extension, the copy's error text or the message carried.
        const QString& text() const { return m_text; }
        QString description() const override;

    private:
        Case m_case;
        QString m_text;
    };

    // Starts the transcription of a new recording without waiting for it.
    using Transcriber = std::function<void(const std::shared_ptr<NoteRecording>&, ModelContext&)>;

    struct Services {
        AnalyticsService* analytics = nullptr;
        TranscriptionSettings* settings = nullptr;
        Clock* clock = nullptr;
        CloudFileStatus* cloudFiles = nullptr;
        std::function<std::optional<QString>()> documentsDirectory; // StorageManager's when empty
        QString temporaryFolder; // StandardPaths::temporaryFolder() when empty
        // How long reading a source's length may take before the file is
        // given up as unreadable.
        qint64 durationTimeoutMs = 30000;
        // Reads a source's length, on a worker thread; AudioFileDuration's
        // when empty.
        std::function<std::optional<double>(const QString& path)> readDuration;
    };

    static AudioImportService& shared();
    explicit AudioImportService(Services services, QObject* parent = nullptr);

    static const QSet<QString>& supportedExtensions();
    static const QSet<QString>& videoExtensions();
    static const QSet<QString>& oggExtensions();

    // What starts a new recording's transcription: the note transcription
    // service for the shared instance.
    void setTranscriber(Transcriber transcriber) { m_transcriber = std::move(transcriber); }

    // "Downloading <name>..." while a cloud file is awaited.
    const std::optional<QString>& iCloudDownloadStatus() const { return m_iCloudDownloadStatus; }

    // Imports one file. Throws ImportError, the media layer's and the
    // store's errors, and CancellationError; a failure leaves no note,
    // recording or file behind. Only regular files are read (a FIFO or a
    // device is refused before anything opens it); the length is read and
    // the file copied off the main thread.
    QCoro::Task<ImportResult> importFile(
        QUrl url, ModelContext& context, bool autoTranscribe, CancellationToken token = {});
    // Imports the files one after another and answers those that worked, in
    // order; failures are logged and reported.
    QCoro::Task<std::vector<ImportResult>> importFiles(
        QList<QUrl> urls, ModelContext& context, bool autoTranscribe, CancellationToken token = {});

    // Waits until a file in a cloud drive is on the disk: 0.2 s polls, at
    // most 60 s. Files outside a cloud drive pass at once.
    QCoro::Task<> waitForICloudDownload(QString path, CancellationToken token = {});

    static std::optional<qint64> fileSize(const QString& path);

Q_SIGNALS:
    void iCloudDownloadStatusChanged();

private:
    QCoro::Task<QString> extractAudioFromVideo(QString path);
    QCoro::Task<QString> convertOggToM4A(QString path);
    QString temporaryM4A() const;
    void setDownloadStatus(std::optional<QString> status);

    Services m_services;
    Transcriber m_transcriber;
    std::optional<QString> m_iCloudDownloadStatus;
};

} // namespace corvane
