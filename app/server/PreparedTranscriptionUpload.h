#pragma once

#include "core/util/SpeechAudioExporter.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace corvane {

// The file to send for a cloud transcription: a small speech-quality copy of
// the original when that saves bytes, else the original itself.
struct PreparedTranscriptionUpload {
    QString url; // the file to upload
    QString originalURL; // the file that was asked for
    qint64 originalSize = 0; // 0 when its size cannot be read
    qint64 uploadSize = 0;
    bool didReencode = false; // `url` is a temporary copy the caller must clean up

    // Re-encodes `filePath` into "corvane_upload_<UUID>.m4a" in the temporary
    // folder and keeps the copy only when it is non-empty and smaller. Never
    // fails: every failure falls back to the original.
    static QCoro::Task<PreparedTranscriptionUpload> prepare(
        QString filePath, SpeechAudioExporter::Effort effort = SpeechAudioExporter::Effort::thorough);
    // The size the file system reports, or 0.
    static qint64 fileSize(const QString& filePath);
    // Deletes a temporary copy; never the original.
    static void cleanup(const PreparedTranscriptionUpload& upload);

    // The name the upload declares, always from the original's name.
    QString uploadFileName() const;
};

} // namespace corvane
