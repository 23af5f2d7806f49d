/*
 * Prepares the file a cloud transcription sends and removes it afterwards. prepare() exports a
 * speech copy under a fresh temporary name, compares sizes and returns either that copy or the
 * original, with didReencode telling which. That flag later decides whether cleanup() deletes
 * anything and which extension uploadFileName() declares.
 */
#include "app/server/PreparedTranscriptionUpload.h"

#include "app/diagnostics/AppLogs.h"
#include "core/model/NoteRecording.h"
#include "core/util/ErrorDescription.h"
#include "core/util/SpeechAudioExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <optional>

namespace corvane {

namespace {

QString byteCount(qint64 bytes) { return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

PreparedTranscriptionUpload original(const QString& filePath, qint64 size)
{
    return { filePath, filePath, size, size, false };
}

void removeCandidate(const QString& path)
{
    // A failed export may have left no file, so a missing candidate is not worth a warning. The
    // log gets the file name only, not its folder.
    if (QFile::exists(path) && !QFile::remove(path))
        qCWarning(
            AppLogs::audio, "Could not delete the unused upload copy %s", qUtf8Printable(QFileInfo(path).fileName()));
}

} // namespace

qint64 PreparedTranscriptionUpload::fileSize(const QString& filePath)
{
    const QFileInfo info(filePath);
    return info.exists() ? info.size() : 0;
}

QCoro::Task<PreparedTranscriptionUpload> PreparedTranscriptionUpload::prepare(
    QString filePath, SpeechAudioExporter::Effort effort)
{
    const qint64 originalSize = fileSize(filePath);
    const QString name = QFileInfo(filePath).fileName();
    const QString candidate = QDir(QDir::tempPath())
                                  .filePath(QStringLiteral("corvane_upload_%1.m4a")
                                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    std::optional<QString> failure;
    try {
        QCoro::Task<void> exporting = SpeechAudioExporter::exportFile(filePath, candidate, effort);
        co_await exporting;
    } catch (const std::exception& error) {
        failure = localizedDescription(error);
    }
    if (failure) {
        removeCandidate(candidate);
        qCCritical(AppLogs::audio, "Transcription upload prep failed for %s: %s", qUtf8Printable(name),
            qUtf8Printable(*failure));
        co_return original(filePath, originalSize);
    }

    const qint64 size = fileSize(candidate);
    // A copy of equal size is dropped too, as it saves nothing. When the original's size is
    // unknown (0), any copy of at least one byte wins.
    if (size >= 1 && (originalSize < 1 || size < originalSize)) {
        // Speech from a recording stays as private as the recording.
        QFile::setPermissions(candidate, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qCInfo(AppLogs::audio, "Transcription upload prepared: %s %s -> %s", qUtf8Printable(name),
            qUtf8Printable(byteCount(originalSize)), qUtf8Printable(byteCount(size)));
        co_return PreparedTranscriptionUpload { candidate, filePath, originalSize, size, true };
    }
    removeCandidate(candidate);
    qCInfo(AppLogs::audio, "Transcription upload prep kept original: %s (%s)", qUtf8Printable(name),
        qUtf8Printable(byteCount(originalSize)));
    co_return original(filePath, originalSize);
}

void PreparedTranscriptionUpload::cleanup(const PreparedTranscriptionUpload& upload)
{
    // Both tests must hold before a delete. An upload that fell back to the original has the flag
    // off and equal paths, so the user's recording stays.
    if (upload.didReencode && upload.url != upload.originalURL)
        QFile::remove(upload.url);
}

QString PreparedTranscriptionUpload::uploadFileName() const
{
    const QFileInfo info(originalURL);
    // The copy is always M4A, so only the last extension is replaced: "talk.v2.wav" is declared as
    // "talk.v2.m4a", not under the temporary UUID name.
    if (didReencode)
        return NoteRecording::sanitizedFileName(
            info.completeBaseName() + QStringLiteral(".m4a"), QStringLiteral("m4a"));
    return NoteRecording::sanitizedFileName(info.fileName(), info.suffix());
}

} // namespace corvane
