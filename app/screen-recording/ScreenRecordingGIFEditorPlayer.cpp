/*
 * Runs a review session over one recording. load() reads the file's facts, builds a plan from the
 * whole recording or a matching saved edit, and hands the file to the media layer. Playback goes
 * range by range: seek() sets an end for the kept range it lands in, and handleSegmentEnd() jumps
 * to the next. Edits pass through editStep(), which rewrites the plan, records undo and tells the
 * edit handler, while undo() restores a plan directly. Reads, seeks and thumbnails finish later,
 * so each carries a fresh id that must still be current when its result arrives; stop() nulls
 * those ids.
 */
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"

#include "app/screen-recording/QtScreenRecordingEditorMedia.h"
#include "core/util/LocalizedText.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvane {

Q_LOGGING_CATEGORY(lcGIFEditorPlayer, "screenRecording.GIFEditorPlayer")

namespace {

// Leaves sourceDuration out: only trims and removed ranges decide whether a step earns an undo
// entry.
bool sameEdit(const ScreenRecordingEditPlan& a, const ScreenRecordingEditPlan& b)
{
    return a.trimStart == b.trimStart && a.trimEnd == b.trimEnd && a.removedRanges == b.removedRanges;
}

// QSizeF's own == is approximate, so the sides are compared exactly and a tiny change still
// signals. Two empty values count as equal.
bool sameSize(const std::optional<QSizeF>& a, const std::optional<QSizeF>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->width() == b->width() && a->height() == b->height());
}

// Thumbnail work outlives nothing: it holds the player weakly.
QCoro::Task<void> runTimelineGeneration(QPointer<ScreenRecordingGIFEditorPlayer> player,
    ScreenRecordingEditorMedia* media, QUrl url, double duration, QUuid generation, CancellationToken token,
    std::function<void()> finished)
{
    // The media layer reports time before image, receiveTimelineFrame() takes them the other way
    // round. The generation travels with each frame so a superseded run cannot write into a newer
    // list.
    auto onFrame = [player, generation](int id, double time, std::optional<QImage> image) {
        if (player)
            player->receiveTimelineFrame(id, std::move(image), time, generation);
    };
    co_await media->generateTimelineFrames(std::move(url), duration, std::move(onFrame), token);
    if (player)
        finished();
}

} // namespace

ScreenRecordingGIFEditorPlayer::ScreenRecordingGIFEditorPlayer(
    std::unique_ptr<ScreenRecordingEditorMedia> media, QObject* parent)
    : QObject(parent)
    , m_media(media ? std::move(media) : std::make_unique<QtScreenRecordingEditorMedia>())
{
}

ScreenRecordingGIFEditorPlayer::~ScreenRecordingGIFEditorPlayer()
{
    // Teardown only lets go; its owners stop it first. A running thumbnail
    // generation is told to end, and whatever it still hands back is dropped.
    if (m_timelineTask)
        m_timelineTask->cancel();
}

QString ScreenRecordingGIFEditorPlayer::loadFailedText()
{
    return localizedKey("screen_recording.gif_editor.load_failed",
        "The recording could not be opened. Your original MP4 is still available.");
}

// Kept ranges 0 to 3 and 5 to 10 give 8; nothing kept gives 0.
double ScreenRecordingGIFEditorPlayer::keptLength(const ScreenRecordingEditPlan& plan)
{
    double total = 0;
    for (const ScreenRecordingEditRange& range : plan.keptRanges())
        total += range.end - range.start;
    return total;
}

// The field is stored before the signals go out, so a slot that calls the getter already sees the
// new value.
template <typename T>
void ScreenRecordingGIFEditorPlayer::publish(T& field, T value, void (ScreenRecordingGIFEditorPlayer::*signal)())
{
    if constexpr (std::is_same_v<T, std::optional<QSizeF>>) {
        if (sameSize(field, value))
            return;
    } else {
        if (field == value)
            return;
    }
    field = std::move(value);
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

// editStep() and undo() pass `always`, so they signal even when the plan comes out equal.
void ScreenRecordingGIFEditorPlayer::setPlan(ScreenRecordingEditPlan plan, bool always)
{
    if (!always && plan == m_plan)
        return;
    m_plan = std::move(plan);
    Q_EMIT planChanged();
    Q_EMIT changed();
}

void ScreenRecordingGIFEditorPlayer::setPlayhead(double time)
{
    if (m_playhead == time)
        return;
    m_playhead = time;
    // Alone: playback moves it many times a second, and what shows it
    // listens for this signal instead of redrawing everything on `changed`.
    Q_EMIT playheadChanged();
}

void ScreenRecordingGIFEditorPlayer::setTimelineFrames(QList<ScreenRecordingTimelineFrame> frames)
{
    m_timelineFrames = std::move(frames);
    Q_EMIT timelineFramesChanged();
    Q_EMIT changed();
}

void ScreenRecordingGIFEditorPlayer::setPlaying(bool playing)
{
    publish(m_isPlaying, playing, &ScreenRecordingGIFEditorPlayer::isPlayingChanged);
}

// The marks are published one after the other, so a slot on the first `changed` sees the new start
// beside the previous end.
void ScreenRecordingGIFEditorPlayer::setMarks(std::optional<double> start, std::optional<double> end)
{
    publish(m_markedStart, start, &ScreenRecordingGIFEditorPlayer::markedStartChanged);
    publish(m_markedEnd, end, &ScreenRecordingGIFEditorPlayer::markedEndChanged);
}

// This does not cancel a seek under way; the seek's callback checks m_isPlaying and so will not
// start playback after a pause.
void ScreenRecordingGIFEditorPlayer::pauseMedia()
{
    m_media->pause();
    setPlaying(false);
}

// With 0 to 2 removed this gives 2, not 0. If no range is kept it falls back to the trim start.
double ScreenRecordingGIFEditorPlayer::firstKeptStartOrTrimStart() const
{
    const auto kept = m_plan.keptRanges();
    return kept.isEmpty() ? m_plan.trimStart : kept.first().start;
}

// Loading

QCoro::Task<void> ScreenRecordingGIFEditorPlayer::load(QUrl url, int framesPerSecond, ScreenRecordingFormat format,
    std::optional<ScreenRecordingEditPlan> initialEdit, EditChangeHandler onEditChange, CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    // Must come first: it drops the previous session's ids, observers and edit handler, and would
    // wipe the new ones if it ran after they are set below.
    stop();
    const QUuid loadToken = QUuid::createUuid();
    m_activeLoad = loadToken;
    publish(m_isLoading, true, &ScreenRecordingGIFEditorPlayer::isLoadingChanged);
    publish(m_errorMessage, std::optional<QString>(), &ScreenRecordingGIFEditorPlayer::errorMessageChanged);
    publish(m_sourceFPS, std::optional<double>(), &ScreenRecordingGIFEditorPlayer::sourceFPSChanged);
    publish(m_sourcePixelSize, std::optional<QSizeF>(), &ScreenRecordingGIFEditorPlayer::sourcePixelSizeChanged);
    m_measuredFPS.reset();
    setPlan(ScreenRecordingEditPlan {}, false);
    setPlayhead(0.0);
    setMarks(std::nullopt, std::nullopt);
    publish(m_canUndo, false, &ScreenRecordingGIFEditorPlayer::canUndoChanged);
    m_undoStack.clear();
    m_frameDuration = 1.0 / std::max(1, framesPerSecond);
    m_onEditChange = std::move(onEditChange);

    const QPointer<ScreenRecordingGIFEditorPlayer> self(this);
    // Checked after each await, because the player may have been destroyed, stopped or given
    // another load meanwhile. `self` is tested first, since m_activeLoad belongs to the player.
    const auto current = [&] { return self && !token.isCancelled() && m_activeLoad == loadToken; };

    std::optional<ScreenRecordingAssetSummary> summary;
    QString cause;
    // The error is only noted here. Failure is published after the current() check, so an outdated
    // load cannot put its error over a newer one.
    try {
        summary = co_await m_media->readSummary(url);
    } catch (const std::exception& error) {
        cause = QString::fromUtf8(error.what());
    }
    if (!current())
        co_return;
    if (!summary) {
        failLoad(cause);
        co_return;
    }
    const double duration = summary->duration;
    if (!summary->isPlayable || !std::isfinite(duration) || !(duration > 0)) {
        failLoad(QStringLiteral("not playable or no duration (%1 s)").arg(duration));
        co_return;
    }

    std::optional<ScreenRecordingVideoTrackFacts> track;
    // Failing here is not fatal: the recording still opens, with no pixel size and no measured
    // rate.
    try {
        track = co_await m_media->readVideoTrack(url);
    } catch (const std::exception& error) {
        qCInfo(lcGIFEditorPlayer) << "Video track not read:" << error.what();
    }
    if (!current())
        co_return;

    m_measuredFPS = track ? track->nominalFrameRate : std::nullopt;
    // applyFormat() divides by this rate, so zero, negative and non-finite values are turned into
    // "unknown".
    if (m_measuredFPS && !(std::isfinite(*m_measuredFPS) && *m_measuredFPS > 0))
        m_measuredFPS.reset();
    publish(m_sourcePixelSize, track ? track->displaySize : std::nullopt,
        &ScreenRecordingGIFEditorPlayer::sourcePixelSizeChanged);
    // Has to follow the measured rate above, which it reads.
    applyFormat(format, framesPerSecond);

    // A saved edit is taken only if its recording had nearly the same length. For a 10 s file, a
    // plan made for 10.03 s is accepted and its trimEnd of 10.03 becomes 10; one made for 10.2 s
    // is ignored and the whole file is kept. trimEnd is clamped against the new trimStart, so it
    // cannot fall before it.
    ScreenRecordingEditPlan start {duration, 0, duration, {}};
    if (initialEdit && std::isfinite(initialEdit->sourceDuration)
        && std::abs(initialEdit->sourceDuration - duration) < 0.05 && std::isfinite(initialEdit->trimStart)
        && std::isfinite(initialEdit->trimEnd)) {
        start.trimStart = std::min(duration, std::max(initialEdit->trimStart, 0.0));
        start.trimEnd = std::min(duration, std::max(initialEdit->trimEnd, start.trimStart));
        start.removedRanges = initialEdit->removedRanges;
    }
    setPlan(start, false);

    // The item goes in before the seek below, which does nothing without one.
    m_media->setItem(url);
    m_endObserver = m_media->addEndObserver([self] {
        if (self)
            self->handleSegmentEnd();
    });
    m_observer = m_media->addPeriodicTimeObserver(timeUpdateIntervalMs, [self](double seconds) {
        if (self)
            self->handleTimeUpdate(seconds);
    });
    publish(m_isLoading, false, &ScreenRecordingGIFEditorPlayer::isLoadingChanged);
    m_activeLoad = QUuid();
    seek(firstKeptStartOrTrimStart(), false);
    // Reported even when nothing was edited, so the handler learns the plan as accepted and
    // clamped here.
    if (m_onEditChange)
        m_onEditChange(m_plan);
    startTimelineFrames(url, duration, token);
}

// The cause goes to the log only; listeners get the general text. The error message then keeps
// togglePlayback() and suggestedCutRange() from acting.
void ScreenRecordingGIFEditorPlayer::failLoad(const QString& cause)
{
    qCWarning(lcGIFEditorPlayer) << "Recording not opened for review:" << cause;
    m_activeLoad = QUuid();
    publish(m_isLoading, false, &ScreenRecordingGIFEditorPlayer::isLoadingChanged);
    publish(m_errorMessage, std::optional<QString>(loadFailedText()),
        &ScreenRecordingGIFEditorPlayer::errorMessageChanged);
}

// An MP4 measured at 60 fps steps by 1/60 s; a GIF set to 15 fps steps by 1/15 s whatever the
// source's rate. The max() keeps a zero or negative setting from breaking the division.
void ScreenRecordingGIFEditorPlayer::applyFormat(ScreenRecordingFormat format, int framesPerSecond)
{
    publish(m_sourceFPS, format == ScreenRecordingFormat::mp4 ? m_measuredFPS : std::nullopt,
        &ScreenRecordingGIFEditorPlayer::sourceFPSChanged);
    m_frameDuration = m_sourceFPS ? 1.0 / *m_sourceFPS : 1.0 / std::max(1, framesPerSecond);
    m_media->setMuted(format == ScreenRecordingFormat::gif);
}

// Seeking and playback

void ScreenRecordingGIFEditorPlayer::seek(double time, bool resume)
{
    if (!std::isfinite(time) || !m_media->hasItem())
        return;
    // A newer seek replaces this id, which makes the older callback a no-op. While it is set, time
    // updates and segment ends are ignored.
    const QUuid token = QUuid::createUuid();
    m_activeSeek = token;
    const double t = std::min(m_plan.sourceDuration, std::max(time, 0.0));
    // Moved at once rather than on completion, so the shown position follows a drag without
    // waiting for the media.
    setPlayhead(t);
    if (resume) {
        for (const ScreenRecordingEditRange& range : m_plan.keptRanges()) {
            // Ranges are half-open: with 0 to 3 and 5 to 10 kept, time 3 lies in neither and 5
            // lies in the second.
            if (range.start <= t && t < range.end) {
                m_playbackSegmentEnd = range.end;
                m_media->setForwardPlaybackEnd(range.end);
                break;
            }
        }
    } else {
        // A seek without resume may land in removed time or on a range's end, so no playback end
        // applies.
        m_playbackSegmentEnd.reset();
        m_media->setForwardPlaybackEnd(std::nullopt);
    }
    const QPointer<ScreenRecordingGIFEditorPlayer> self(this);
    m_media->seek(t, [self, token, resume](bool finished) {
        if (!self || self->m_activeSeek != token)
            return;
        self->m_activeSeek = QUuid();
        // m_isPlaying is read again because a pause may have come while the seek was running.
        if (finished && resume && self->m_isPlaying)
            self->m_media->play();
    });
}

void ScreenRecordingGIFEditorPlayer::scrub(double time)
{
    pauseMedia();
    seek(time, false);
}

// Relies on keptRanges() being in time order. With 0 to 3 and 5 to 10 kept, 1 gives 1, 4 gives 5
// and 10 gives nothing. The strict test makes 3 give 5, which handleSegmentEnd() needs to move
// past the range it has just finished.
std::optional<double> ScreenRecordingGIFEditorPlayer::nextKeptTime(double time) const
{
    for (const ScreenRecordingEditRange& range : m_plan.keptRanges())
        if (range.end > time)
            return std::max(time, range.start);
    return std::nullopt;
}

void ScreenRecordingGIFEditorPlayer::togglePlayback()
{
    if (m_isLoading || m_errorMessage || !m_plan.isExportable())
        return;
    if (m_isPlaying) {
        pauseMedia();
        return;
    }
    // At or after the last kept moment there is no next time, so playback starts over from the
    // first kept range.
    std::optional<double> target = nextKeptTime(m_playhead);
    if (!target) {
        const auto kept = m_plan.keptRanges();
        if (kept.isEmpty())
            return;
        target = kept.first().start;
    }
    // Set before the seek, whose callback plays only if this is already true.
    setPlaying(true);
    seek(*target, true);
}

void ScreenRecordingGIFEditorPlayer::handleTimeUpdate(double seconds)
{
    // During a seek the reported time may still be the old position and would pull the playhead
    // back.
    if (!m_media->hasItem() || !m_activeSeek.isNull() || !std::isfinite(seconds))
        return;
    setPlayhead(std::min(m_plan.sourceDuration, std::max(seconds, 0.0)));
}

void ScreenRecordingGIFEditorPlayer::handleSegmentEnd()
{
    if (!m_media->hasItem() || !m_activeSeek.isNull() || !m_isPlaying || !m_playbackSegmentEnd)
        return;
    const double e = *m_playbackSegmentEnd;
    const double c = m_media->currentTime();
    // The notice counts only if the position has reached the end: for an end of 3, 2.999995 passes
    // and 2.99 is ignored.
    if (!std::isfinite(c) || c < e - segmentEndTolerance)
        return;
    // With 0 to 3 and 5 to 10 kept, the end at 3 leads to a seek to 5, which sets the next
    // playback end to 10.
    if (const auto next = nextKeptTime(e)) {
        seek(*next, true);
    } else {
        // Leaves the playhead on the last end, so the next togglePlayback() starts again from the
        // first kept range.
        pauseMedia();
        seek(e, false);
    }
}

// Thumbnails

void ScreenRecordingGIFEditorPlayer::startTimelineFrames(const QUrl& url, double duration, const CancellationToken& loadToken)
{
    if (!m_media->hasItem() || loadToken.isCancelled())
        return;
    if (m_timelineTask)
        m_timelineTask->cancel();
    const QUuid generation = QUuid::createUuid();
    m_timelineGenerationID = generation;
    // The planned entries must be in place first: receiveTimelineFrame() only replaces entries by
    // index and drops an index beyond this list.
    setTimelineFrames(ScreenRecordingTimelineImageDecoder::plannedFrames(duration));
    // Thumbnails get their own token. The load's token is checked only on entry; from here on
    // stop(), a newer run or the destructor ends the work.
    CancellationToken task;
    m_timelineTask = task;
    const QPointer<ScreenRecordingGIFEditorPlayer> self(this);
    QCoro::connect(runTimelineGeneration(self, m_media.get(), url, duration, generation, task,
                       [self, generation] {
                           // An older run that finishes late must not clear the id and token of a
                           // newer one.
                           if (self && self->m_timelineGenerationID == generation) {
                               self->m_timelineGenerationID = QUuid();
                               self->m_timelineTask.reset();
                           }
                       }),
        this, [] {});
}

void ScreenRecordingGIFEditorPlayer::receiveTimelineFrame(
    int index, std::optional<QImage> image, double time, const QUuid& generation)
{
    // The null test matters because the stored id is null after stop() or a finished run, and a
    // null generation would otherwise match it.
    if (generation.isNull() || m_timelineGenerationID != generation || index < 0 || index >= m_timelineFrames.size())
        return;
    m_timelineFrames[index] = ScreenRecordingTimelineFrame {index, time, std::move(image)};
    Q_EMIT timelineFramesChanged();
    Q_EMIT changed();
}

// Stopping

void ScreenRecordingGIFEditorPlayer::stop()
{
    // The ids are cleared before the media is touched, so callbacks set off by the steps below
    // find themselves outdated. Clearing m_activeLoad also ends a load that is waiting on a read.
    m_timelineGenerationID = QUuid();
    if (m_timelineTask) {
        m_timelineTask->cancel();
        m_timelineTask.reset();
    }
    if (!m_timelineFrames.isEmpty())
        setTimelineFrames({});
    m_activeLoad = QUuid();
    m_activeSeek = QUuid();
    m_trimGestureStart.reset();
    pauseMedia();
    // Observers are removed while the item is still set, and exchange() empties each field so a
    // second stop() does not remove it again.
    if (m_observer)
        m_media->removeObserver(*std::exchange(m_observer, std::nullopt));
    if (m_endObserver)
        m_media->removeObserver(*std::exchange(m_endObserver, std::nullopt));
    m_playbackSegmentEnd.reset();
    m_media->setItem(std::nullopt);
    // The plan, marks and undo history stay as they are; edits made after this are reported to no
    // handler.
    m_onEditChange = nullptr;
}

// Edits

void ScreenRecordingGIFEditorPlayer::editStep(const std::function<void(ScreenRecordingEditPlan&)>& change)
{
    // The change is made on a copy and lands in one setPlan(). If it alters nothing, undo history,
    // marks and handler are left alone.
    pauseMedia();
    const ScreenRecordingEditPlan old = m_plan;
    ScreenRecordingEditPlan next = m_plan;
    change(next);
    setPlan(std::move(next), true);
    if (sameEdit(m_plan, old))
        return;
    // During a trim gesture each move passes through here; the entry is left to endTrimGesture(),
    // so the whole drag is undone at once.
    if (!m_trimGestureStart)
        pushUndo(old);
    clearMarks();
    if (m_onEditChange)
        m_onEditChange(m_plan);
}

void ScreenRecordingGIFEditorPlayer::pushUndo(const ScreenRecordingEditPlan& plan)
{
    // With 50 entries stored, the next push drops the oldest.
    if (m_undoStack.size() >= undoLimit)
        m_undoStack.removeFirst();
    m_undoStack.append(plan);
    publish(m_canUndo, true, &ScreenRecordingGIFEditorPlayer::canUndoChanged);
}

void ScreenRecordingGIFEditorPlayer::undo()
{
    if (m_undoStack.isEmpty())
        return;
    // The plan being replaced is not stored anywhere, so an undo cannot be redone.
    ScreenRecordingEditPlan previous = m_undoStack.takeLast();
    pauseMedia();
    setPlan(std::move(previous), true);
    publish(m_canUndo, !m_undoStack.isEmpty(), &ScreenRecordingGIFEditorPlayer::canUndoChanged);
    clearMarks();
    // Drops a gesture in progress, so a later endTrimGesture() does not record an entry for it.
    m_trimGestureStart.reset();
    if (m_onEditChange)
        m_onEditChange(m_plan);
    seek(firstKeptStartOrTrimStart(), false);
}

bool ScreenRecordingGIFEditorPlayer::hasEdits() const
{
    return m_plan.trimStart > 0 || m_plan.trimEnd < m_plan.sourceDuration || !m_plan.removedRanges.isEmpty();
}

// At 15 fps the gap is about 0.067 s; at 200 fps the 0.005 s frame is raised to 0.01. A recording
// shorter than the gap caps it.
double ScreenRecordingGIFEditorPlayer::trimGap() const
{
    return std::min(std::max(m_frameDuration, shortestLength), m_plan.sourceDuration);
}

void ScreenRecordingGIFEditorPlayer::setTrimStart(double time)
{
    if (!std::isfinite(time) || !(m_plan.sourceDuration > 0))
        return;
    // With trimEnd 10 and a gap of 0.1, a request for 12 becomes 9.9 and one for -1 becomes 0.
    const double v = std::min(std::max(m_plan.trimEnd - trimGap(), 0.0), std::max(time, 0.0));
    editStep([v](ScreenRecordingEditPlan& plan) { plan.trimStart = v; });
    seek(v, false);
}

void ScreenRecordingGIFEditorPlayer::setTrimEnd(double time)
{
    if (!std::isfinite(time) || !(m_plan.sourceDuration > 0))
        return;
    const double v = std::min(m_plan.sourceDuration, std::max(time, m_plan.trimStart + trimGap()));
    editStep([v](ScreenRecordingEditPlan& plan) { plan.trimEnd = v; });
    // One frame before the new end, so the picture shown is from the kept part and not the first
    // moment past it.
    seek(std::max(m_plan.trimStart, v - m_frameDuration), false);
}

void ScreenRecordingGIFEditorPlayer::beginTrimGesture()
{
    pauseMedia();
    // A repeated begin keeps the first snapshot, so undo still returns to where the drag started.
    if (!m_trimGestureStart)
        m_trimGestureStart = m_plan;
}

void ScreenRecordingGIFEditorPlayer::endTrimGesture()
{
    // A drag that ends where it began adds no undo entry.
    if (m_trimGestureStart && !sameEdit(*m_trimGestureStart, m_plan))
        pushUndo(*m_trimGestureStart);
    m_trimGestureStart.reset();
}

void ScreenRecordingGIFEditorPlayer::resetEdits()
{
    // Going through editStep() makes the reset itself undoable.
    editStep([](ScreenRecordingEditPlan& plan) {
        plan.trimStart = 0;
        plan.trimEnd = plan.sourceDuration;
        plan.removedRanges.clear();
    });
}

void ScreenRecordingGIFEditorPlayer::clearMarks() { setMarks(std::nullopt, std::nullopt); }

// Takes two times in either order and fits them into the trim. With a trim of 0 to 10, 7 and 4
// give 4 to 7, 5 and 5 give 5 to about 5.01, and 10 and 10 give about 9.99 to 10. A trim shorter
// than shortestLength gives nothing.
std::optional<ScreenRecordingGIFEditorPlayer::CutRange> ScreenRecordingGIFEditorPlayer::normalizedCutRange(
    double a, double b) const
{
    const double lower = m_plan.trimStart;
    const double upper = m_plan.trimEnd;
    if (!std::isfinite(a) || !std::isfinite(b) || !m_plan.isExportable() || upper - lower < shortestLength)
        return std::nullopt;
    double start = std::min(upper, std::max(std::min(a, b), lower));
    double end = std::min(upper, std::max(std::max(a, b), lower));
    if (end - start >= shortestLength)
        return CutRange {start, end};
    double widened = std::min(start + shortestLength, upper);
    // In doubles, 5 + 0.01 - 5 comes out just under 0.01; one representable step up lets the
    // length test pass.
    if (widened - start < shortestLength && widened < upper)
        widened = std::nextafter(widened, std::numeric_limits<double>::infinity());
    end = widened;
    if (end - start >= shortestLength)
        return CutRange {start, end};
    // No room to the right, so the range grows leftwards from its end, with the same rounding
    // step.
    start = std::max(lower, end - shortestLength);
    if (end - start < shortestLength && start > lower)
        start = std::nextafter(start, -std::numeric_limits<double>::infinity());
    if (end - start >= shortestLength)
        return CutRange {start, end};
    return std::nullopt;
}

std::optional<ScreenRecordingGIFEditorPlayer::CutRange> ScreenRecordingGIFEditorPlayer::suggestedCutRange() const
{
    if (m_isLoading || m_errorMessage || !m_plan.isExportable())
        return std::nullopt;
    double p = std::isfinite(m_playhead) ? m_playhead : m_plan.trimStart;
    p = std::min(m_plan.trimEnd, std::max(p, m_plan.trimStart));

    QList<ScreenRecordingEditRange> kept = m_plan.keptRanges();
    const auto distance = [p](const ScreenRecordingEditRange& range) {
        if (p >= range.start && p <= range.end)
            return 0.0;
        return p < range.start ? range.start - p : p - range.end;
    };
    // Nearest range first, the earlier one on a tie: with 3 to 5 removed and the playhead at 4,
    // both neighbours are 1 away and the one ending at 3 is tried first.
    std::stable_sort(kept.begin(), kept.end(), [&](const ScreenRecordingEditRange& x, const ScreenRecordingEditRange& y) {
        const double dx = distance(x);
        const double dy = distance(y);
        return dx != dy ? dx < dy : x.start < y.start;
    });
    const double currentLength = keptLength(m_plan);
    for (const ScreenRecordingEditRange& range : kept) {
        const double length = range.end - range.start;
        if (length < shortestLength)
            continue;
        // A third of the range, at most 3 s and at least shortestLength: 10 s gives 3, 6 s gives 2
        // and 0.02 s gives 0.01.
        double u = std::min(length / 3.0, 3.0);
        if (length / 3.0 < shortestLength)
            u = shortestLength;
        // Centred on the playhead, then pushed inside the range. For 0 to 10 and a length of 3, a
        // playhead at 5 gives 3.5 to 6.5 and one at 0 gives 0 to 3.
        double c = p - u / 2.0;
        c = std::max(c, range.start);
        c = std::min(c, range.end - u);
        const auto candidate = normalizedCutRange(c, c + u);
        if (!candidate || candidate->start < range.start || candidate->end > range.end)
            continue;
        // Tried on a copy: a cut that leaves nothing to export or barely shortens the result is
        // passed over for the next range.
        ScreenRecordingEditPlan copy = m_plan;
        copy.removeRange(candidate->start, candidate->end);
        if (copy.isExportable() && currentLength - keptLength(copy) > shortestShortening)
            return candidate;
    }
    return std::nullopt;
}

void ScreenRecordingGIFEditorPlayer::beginCutSelection()
{
    pauseMedia();
    clearMarks();
    if (const auto range = suggestedCutRange()) {
        setMarks(range->start, range->end);
        seek(range->start, false);
    }
}

void ScreenRecordingGIFEditorPlayer::setCutSelection(double a, double b)
{
    const auto range = normalizedCutRange(a, b);
    if (!range)
        return;
    pauseMedia();
    setMarks(range->start, range->end);
    seek(std::max(range->start, range->end - m_frameDuration), false);
}

void ScreenRecordingGIFEditorPlayer::setMarkedStart(double time)
{
    if (!std::isfinite(time) || !m_markedEnd)
        return;
    // Keeps the end fixed. Without the min(), a start dragged past the end would swap the two;
    // with an end of 5, a time of 7 gives about 4.99 to 5.
    const auto range = normalizedCutRange(std::min(*m_markedEnd - shortestLength, time), *m_markedEnd);
    if (!range)
        return;
    pauseMedia();
    setMarks(range->start, range->end);
    seek(range->start, false);
}

void ScreenRecordingGIFEditorPlayer::setMarkedEnd(double time)
{
    if (!std::isfinite(time) || !m_markedStart)
        return;
    // The mirror case: with a start of 5, a time of 3 gives about 5 to 5.01.
    const auto range = normalizedCutRange(*m_markedStart, std::max(time, *m_markedStart + shortestLength));
    if (!range)
        return;
    pauseMedia();
    setMarks(range->start, range->end);
    seek(std::max(range->start, range->end - m_frameDuration), false);
}

// May return a plan with nothing left to export; canApplyCut() makes that judgement.
std::optional<ScreenRecordingEditPlan> ScreenRecordingGIFEditorPlayer::planAfterCut() const
{
    if (!m_plan.isExportable() || !m_markedStart || !m_markedEnd || !std::isfinite(*m_markedStart)
        || !std::isfinite(*m_markedEnd) || *m_markedStart < m_plan.trimStart || *m_markedEnd > m_plan.trimEnd
        || *m_markedEnd - *m_markedStart < shortestLength)
        return std::nullopt;
    ScreenRecordingEditPlan copy = m_plan;
    copy.removeRange(*m_markedStart, *m_markedEnd);
    return copy;
}

std::optional<double> ScreenRecordingGIFEditorPlayer::durationAfterCut() const
{
    const auto after = planAfterCut();
    if (!after)
        return std::nullopt;
    return keptLength(*after);
}

bool ScreenRecordingGIFEditorPlayer::canApplyCut() const
{
    const auto after = planAfterCut();
    return after && after->isExportable() && keptLength(m_plan) - keptLength(*after) > shortestShortening;
}

bool ScreenRecordingGIFEditorPlayer::applyCut()
{
    if (!canApplyCut() || !m_markedStart)
        return false;
    // Both values are taken before editStep(), which clears the marks.
    const double m = *m_markedStart;
    const ScreenRecordingEditPlan after = *planAfterCut();
    editStep([&after](ScreenRecordingEditPlan& plan) { plan = after; });
    // Cutting 3 to 5 out of 0 to 10 moves to 5. A cut from 8 to the end has no kept time after it,
    // so the playhead returns to the first kept range.
    seek(nextKeptTime(m).value_or(firstKeptStartOrTrimStart()), false);
    return true;
}

void ScreenRecordingGIFEditorPlayer::restoreRange(double start, double end)
{
    const auto& ranges = m_plan.removedRanges;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        // The match is exact, so callers must pass the bounds as read from the plan.
        if (ranges[i].start == start && ranges[i].end == end) {
            editStep([i](ScreenRecordingEditPlan& plan) { plan.removedRanges.removeAt(i); });
            seek(std::max(start, m_plan.trimStart), false);
            return;
        }
    }
}

} // namespace corvane
