#pragma once

#include "core/media/MediaError.h"

#include <QString>

#include <qcoro/qcorotask.h>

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

    using ExportError = MediaError;

    // How hard the AAC encoder searches. `quick` writes the same format
    // several times faster at a little less quality: for a copy someone is
    // waiting on, such as a dictation's upload.
    enum class Effort { thorough, quick };

    // Exports `source` to `destination` on a thread of its own. Fails with
    // `ExportError`. The destination is written under a temporary name and
    // renamed into place only when complete, so an existing file there is
    // either replaced whole or left as it was.
    static QCoro::Task<void> exportFile(QString source, QString destination, Effort effort = Effort::thorough);

    // The same export, run on the calling thread.
    static void exportFileBlocking(const QString& source, const QString& destination, Effort effort = Effort::thorough);
};

// Whether a file the recorder has just closed can be read yet.
class RecordedAudioReadiness {
public:
    // True when the file opens as audio and yields at least one sample frame.
    static bool isReady(const QString& path);
};

} // namespace corvane
