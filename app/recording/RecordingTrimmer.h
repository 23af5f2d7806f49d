#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

namespace corvane {

class Clock;
class ModelContext;
class NoteRecording;

// Cuts a recording down to a range of its audio, keeping the untrimmed file
// beside it so it can be restored for a week.
class RecordingTrimmer {
public:
    class TrimError : public std::exception {
    public:
        enum class Case {
            exportFailed,
            fileSystem,
            transcriptionInProgress,
            invalidRange,
            sourceNotFound,
            iCloudStorageNotSupported,
            insufficientDiskSpace
        };
        TrimError(Case c, QString detail = {});
        Case kind() const { return m_case; }
        const QString& detail() const { return m_detail; }
        // The text the user sees.
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }

    private:
        Case m_case;
        QString m_detail;
        QByteArray m_what;
    };

    static constexpr double minimumLength = 1.0;

    // Keeps [start, end] of the recording's audio: validates, exports the
    // range to a temporary file, moves the original aside and the new file
    // in, updates the recording and its transcript segments, saves, and drops
    // the waveform cache. Each failure leaves the recording as it was.
    static QCoro::Task<> trim(std::shared_ptr<NoteRecording> recording, ModelContext* context, double start, double end,
        const Clock* clock = nullptr);
    // Puts the untrimmed audio back in place of the trimmed file, with its
    // length, and saves. Throws TrimError (sourceNotFound without a
    // restorable original, fileSystem when a file cannot move).
    static QCoro::Task<> restoreOriginal(
        std::shared_ptr<NoteRecording> recording, ModelContext* context, const Clock* clock = nullptr);
    // Writes [start, end] of `source` into an M4A file at `output`: AAC is
    // copied packet by packet, anything else is encoded. Any thread; throws
    // TrimError exportFailed.
    static void exportRange(const QString& source, const QString& output, double start, double end);
};

} // namespace corvane
