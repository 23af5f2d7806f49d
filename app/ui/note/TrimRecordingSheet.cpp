/*
 * Keeps the state of trimming one recording: the chosen range, the waveform, the errors and how
 * far the trim has got. Loading, trimming and transcribing go through functions that a caller can
 * replace. Each change ends in the changed signal, after which a view reads the state again. A
 * successful trim of a recording with a transcription sets didApply and waits for retranscribe()
 * or dismiss(); without one the sheet dismisses itself.
 */
#include "app/ui/note/TrimRecordingSheet.h"

#include "app/diagnostics/AppLogs.h"
#include "app/recording/RecordingTrimmer.h"
#include "app/recording/WaveformRenderer.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"
#include "platform/persistence/ModelContext.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Fills only the functions left empty, so a caller can replace one and keep the others.
TrimRecordingSheetServices withDefaults(TrimRecordingSheetServices s)
{
    if (!s.loadWaveform)
        s.loadWaveform = [](QString path, int buckets) -> QCoro::Task<QVector<float>> {
            auto loading = WaveformRenderer::load(std::move(path), buckets);
            WaveformData data = co_await loading;
            co_return std::move(data.buckets);
        };
    // Not a coroutine itself: it passes on the trimmer's task, and an exception from it surfaces
    // at the co_await in applyTrim().
    if (!s.trim)
        s.trim = [](std::shared_ptr<NoteRecording> recording, ModelContext* context, double start,
                     double end) -> QCoro::Task<> {
            return RecordingTrimmer::trim(std::move(recording), context, start, end);
        };
    if (!s.transcribe)
        s.transcribe = [](const std::shared_ptr<NoteRecording>& recording, ModelContext& context) {
            NoteTranscriptionService::shared().transcribe(recording, context);
        };
    return s;
}

std::optional<QUrl> previewFile(const NoteRecording& recording) { return recording.resolvedFileURL(); }

} // namespace

// The recording must not be null, as its duration is read here. The end starts at the full
// duration, so the range covers everything and canApply() is false until a handle moves. The
// duration is read just once, so the "Before" label keeps this length after a trim.
TrimRecordingSheet::TrimRecordingSheet(std::shared_ptr<NoteRecording> recording, ModelContext& context,
    TrimRecordingSheetServices services, QObject* parent)
    : QObject(parent)
    , m_recording(std::move(recording))
    , m_context(context)
    , m_services(withDefaults(std::move(services)))
    , m_duration(m_recording->duration())
    , m_trimEnd(m_duration)
    , m_preview(previewFile(*m_recording), m_services.playerFactory, m_services.clock)
{
}

TrimRecordingSheet::~TrimRecordingSheet() { m_preview.stop(); }

// An equal value sends no signal, which lets a view set the value back while it handles changed().
// A start past the end is accepted, and retainedLength() counts it as 0.
void TrimRecordingSheet::setTrimStart(double seconds)
{
    if (m_trimStart == seconds)
        return;
    m_trimStart = seconds;
    Q_EMIT changed();
}

void TrimRecordingSheet::setTrimEnd(double seconds)
{
    if (m_trimEnd == seconds)
        return;
    m_trimEnd = seconds;
    Q_EMIT changed();
}

double TrimRecordingSheet::retainedLength() const { return std::max(m_trimEnd - m_trimStart, 0.0); }

// With 60 seconds and a range from 10 to 50, 40 are kept and 20 removed. If the handles cross,
// nothing counts as kept and the whole duration as removed.
double TrimRecordingSheet::removedLength() const { return m_duration - retainedLength(); }

// The range must be long enough and differ from the full recording. Moving both handles back to
// their exact ends makes it false again.
bool TrimRecordingSheet::canApply() const
{
    return retainedLength() >= minimumLength && (m_trimStart != 0 || m_trimEnd != m_duration);
}

QString TrimRecordingSheet::formatDuration(double seconds) { return DurationFormatter::basicString(seconds); }

QString TrimRecordingSheet::beforeLabel() const
{
    return fillPlaceholders(localized("trim.label_duration_before", "Before: %@"), { formatDuration(m_duration) });
}

QString TrimRecordingSheet::afterLabel() const
{
    return fillPlaceholders(localized("trim.label_duration_after", "After: %@"), { formatDuration(retainedLength()) });
}

std::optional<QString> TrimRecordingSheet::differenceLabel() const
{
    // The removed length decides, not its formatted text.
    if (!(removedLength() > 0))
        return std::nullopt;
    return fillPlaceholders(localized("trim.label_duration_diff", "Removed: %@"), { formatDuration(removedLength()) });
}

QCoro::Task<> TrimRecordingSheet::loadWaveform()
{
    // The sheet can be destroyed while the load is awaited. After the await no member may be
    // touched until this pointer has been checked.
    QPointer<TrimRecordingSheet> self(this);
    const std::optional<QUrl> url = m_recording->resolvedFileURL();
    if (!url) {
        m_loadingError = localized("trim.error_source_not_found", "The audio file could not be found.");
        Q_EMIT changed();
        co_return;
    }
    if (!m_services.loadWaveform) {
        m_loadingError = localized("trim.error_source_not_found", "The audio file could not be found.");
        Q_EMIT changed();
        co_return;
    }
    // Results go into locals first, since the sheet may be gone when the await returns or throws.
    // One of the two is set afterwards.
    std::optional<QVector<float>> levels;
    std::optional<QString> failure;
    try {
        auto loading = m_services.loadWaveform(url->toLocalFile(), bucketCount);
        levels = co_await loading;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (levels)
        m_waveform = std::move(levels);
    else
        m_loadingError = failure;
    Q_EMIT changed();
}

// Either handle gives the same preview, starting at the spot where it was released.
void TrimRecordingSheet::handleReleased(WaveformBarsView::Handle, double seconds)
{
    m_preview.cue(seconds, handlePreviewSeconds);
}

// A range shorter than the limit stops at its own end, a longer one is cut off at the limit.
void TrimRecordingSheet::playRange() { m_preview.cue(m_trimStart, std::min(retainedLength(), rangePreviewLimit)); }

QCoro::Task<> TrimRecordingSheet::applyTrim()
{
    QPointer<TrimRecordingSheet> self(this);
    // An earlier failure stays visible while the new attempt runs.
    m_isApplying = true;
    Q_EMIT changed();
    // A local share keeps the recording alive through the trim even if the sheet goes away
    // meanwhile.
    const auto recording = m_recording;
    QPointer<ModelContext> context(&m_context);
    std::optional<QString> failure;
    try {
        if (!m_services.trim)
            throw std::runtime_error("trimming is not available");
        auto trimming = m_services.trim(recording, context.data(), m_trimStart, m_trimEnd);
        co_await trimming;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Cleared before the signal on both paths, so a view can offer Apply again after a failure.
    // The range is kept for that.
    m_isApplying = false;
    if (failure) {
        qCWarning(AppLogs::audio, "Trim failed: %s", qPrintable(*failure));
        m_applyError = failure;
        Q_EMIT changed();
        co_return;
    }
    m_preview.stop();
    // Only an existing transcription raises the question of making it again. Without one there is
    // nothing to ask, so the sheet closes.
    if (recording->transcription()) {
        m_didApply = true;
        Q_EMIT changed();
    } else {
        Q_EMIT changed();
        dismiss();
    }
}

// The old transcription is reset before the new run starts. A recording without one goes straight
// to transcribing.
void TrimRecordingSheet::retranscribe()
{
    if (const auto transcription = m_recording->transcription())
        transcription->resetForRetranscription();
    m_services.transcribe(m_recording, m_context);
    dismiss();
}

// Stopping comes before the check, so a repeated call still ends a preview started since. The flag
// is set before the signal, so a listener that calls back in here causes no second one.
void TrimRecordingSheet::dismiss()
{
    m_preview.stop();
    if (m_dismissed)
        return;
    m_dismissed = true;
    Q_EMIT dismissed();
}

} // namespace corvane
