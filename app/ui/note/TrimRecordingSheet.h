#pragma once

#include "app/audio/TrimPreviewPlayer.h"
#include "app/ui/common/WaveformBarsView.h"

#include <QObject>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class ModelContext;
class NoteRecording;

// What the trim sheet asks of the rest of the application. Each empty entry
// falls back to the application's own.
struct TrimRecordingSheetServices {
    // Peak levels (0…1) of a file in `buckets` buckets; throws with a
    // readable message.
    std::function<QCoro::Task<QVector<float>>(QString path, int buckets)> loadWaveform;
    // Keeps only [start, end] of the recording's audio; throws with a
    // readable message and leaves the recording as it was.
    std::function<QCoro::Task<>(std::shared_ptr<NoteRecording>, ModelContext*, double start, double end)> trim;
    std::function<void(const std::shared_ptr<NoteRecording>&, ModelContext&)> transcribe;
    MediaPlayerFactory playerFactory;
    Clock* clock = nullptr;
};

// The state of the sheet that cuts time off a recording's start and end:
// the range, the waveform, the preview, the trim and the question of
// transcribing again. Main thread only.
class TrimRecordingSheet : public QObject {
    Q_OBJECT
public:
    static constexpr int bucketCount = 600;
    static constexpr double handlePreviewSeconds = 0.6;
    static constexpr double rangePreviewLimit = 5;
    static constexpr double minimumLength = 1.0;

    TrimRecordingSheet(std::shared_ptr<NoteRecording> recording, ModelContext& context,
        TrimRecordingSheetServices services = {}, QObject* parent = nullptr);
    ~TrimRecordingSheet() override;

    const std::shared_ptr<NoteRecording>& recording() const { return m_recording; }
    double duration() const { return m_duration; }
    double trimStart() const { return m_trimStart; }
    double trimEnd() const { return m_trimEnd; }
    void setTrimStart(double seconds);
    void setTrimEnd(double seconds);
    const std::optional<QVector<float>>& waveform() const { return m_waveform; }
    const std::optional<QString>& loadingError() const { return m_loadingError; }
    bool isApplying() const { return m_isApplying; }
    const std::optional<QString>& applyError() const { return m_applyError; }
    bool didApply() const { return m_didApply; }
    TrimPreviewPlayer& preview() { return m_preview; }

    double retainedLength() const;
    double removedLength() const;
    bool canApply() const;
    // Whole minutes and seconds, "%d:%02d"; minutes grow past 59.
    static QString formatDuration(double seconds);
    QString beforeLabel() const;
    QString afterLabel() const;
    // None while nothing is removed.
    std::optional<QString> differenceLabel() const;

    QCoro::Task<> loadWaveform();
    void handleReleased(WaveformBarsView::Handle handle, double seconds);
    void playRange();
    // Runs on after the sheet closes.
    QCoro::Task<> applyTrim();
    void retranscribe();
    // Cancel, skip, or any other way of closing.
    void dismiss();

Q_SIGNALS:
    void changed();
    void dismissed();

private:
    std::shared_ptr<NoteRecording> m_recording;
    ModelContext& m_context;
    TrimRecordingSheetServices m_services;
    double m_duration;
    double m_trimStart = 0;
    double m_trimEnd;
    std::optional<QVector<float>> m_waveform;
    std::optional<QString> m_loadingError;
    bool m_isApplying = false;
    std::optional<QString> m_applyError;
    bool m_didApply = false;
    bool m_dismissed = false;
    TrimPreviewPlayer m_preview;
};

} // namespace corvane
