/*
 * Records a system track and an optional mic track as chains of file segments, replacing a track's
 * writer when its format changes, on a timer, or when it falls behind. Audio callbacks end in
 * writeBuffer, which feeds the backlog and the writer; control runs on the main thread as
 * coroutines. The two sides meet in Track's atomics, and publish frees an old object only once
 * inFlight is 0. Closed files join previousSegments with bounds on a timeline that leaves pauses
 * out. start comes first; finishQuick waits for running replacements, closes both writers and
 * returns the segments.
 */
#include "app/recording/ParallelRecordingManager.h"

#include "app/recording/CompressedAudioWriter.h"
#include "app/recording/RecordingSessionMarker.h"
#include "app/recording/StorageManager.h"
#include "core/async/Clock.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/TextValues.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace corvane {

namespace {

// Stands for "no bound yet" inside an atomic integer; 0 could not, being a valid moment, the epoch
// itself.
constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

std::optional<QDateTime> timeFrom(qint64 ms)
{
    if (ms == kNoTime)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString baseName(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

// One track's writer generation as both sides see it. The audio thread reads
// the atomics only; the main thread owns everything else.
struct ParallelRecordingManager::Track {
    Track(const char* name, const char* prefix)
        : name(QString::fromLatin1(name))
        , prefix(QString::fromLatin1(prefix))
    {
    }

    const QString name; // "system" or "mic"
    const QString prefix; // "corvane_sys_" or "corvane_mic_"

    // Raw views of writerOwner and backlogOwner for the audio thread. Outside the destructor only
    // publish changes them, which keeps view and owner in step.
    std::atomic<AudioSegmentWriter*> writer { nullptr };
    std::atomic<RecordingAudioBacklog*> backlog { nullptr };
    // While true, writeBuffer puts buffers in the backlog only and leaves the bounds alone.
    // finishQuick waits for it to turn false.
    std::atomic<bool> replayInProgress { false };
    // The replay ended while the audio thread was not looking: what reached
    // only the backlog since goes to the writer before the next buffer.
    std::atomic<bool> handoverPending { false };
    // Callbacks inside writeBuffer at this moment. Whoever changes one of the atomics above waits
    // for 0 before relying on the change.
    std::atomic<int> inFlight { 0 };
    // Bounds of the current segment in timeline milliseconds: the first buffer after clearBounds
    // sets the start, and each live buffer handed to the writer moves the end.
    std::atomic<qint64> startedAtMs { kNoTime };
    std::atomic<qint64> endedAtMs { kNoTime };
    RealtimeCaptureBuffer* liveCapture = nullptr;

    std::shared_ptr<AudioSegmentWriter> writerOwner;
    std::unique_ptr<RecordingAudioBacklog> backlogOwner;
    std::optional<AudioStreamFormat> format;
    std::optional<QString> url;
    // Replacements under way. A count, not a flag, because a format change can begin while a
    // rotation still awaits its writer. While it is not 0 the health check skips the track and
    // finishQuick waits.
    int transitions = 0;
    std::optional<QDateTime> lastStallRecoveryAt;
    double stalledSeconds = 0;
    int stallRecoveryCount = 0;
    QList<AudioSegment> previousSegments;

    void clearBounds()
    {
        startedAtMs.store(kNoTime);
        endedAtMs.store(kNoTime);
    }
};

ParallelRecordingManager::ParallelRecordingManager(
    Clock& clock, WriterFactory factory, const QString& folder, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_factory(std::move(factory))
    , m_folder(folder)
    , m_system(std::make_unique<Track>("system", "corvane_sys_"))
    , m_mic(std::make_unique<Track>("mic", "corvane_mic_"))
    , m_recordingStartTime(clock.now())
{
    // Without a factory the tracks go to CompressedAudioWriter, whose constructor can throw. The
    // methods that replace a writer catch that as std::exception; start lets it pass to its
    // caller.
    if (!m_factory) {
        m_factory = [](const QString& path, const AudioStreamFormat& format) {
            return std::make_shared<CompressedAudioWriter>(path, format, writerBitRate, writerSampleRate);
        };
    }
}

ParallelRecordingManager::ParallelRecordingManager()
    : ParallelRecordingManager(Clock::system())
{
}

ParallelRecordingManager::~ParallelRecordingManager()
{
    // Callbacks are shut out before any member goes: the flag turns new ones away, the empty slots
    // keep writeBuffer from finding a writer, and the wait covers those already inside. No
    // finish() is awaited here, so the segment lists come from finishQuick only.
    releaseFinishingSpace();
    stopTimers();
    m_isRecordingSafe.store(false);
    for (Track* track : { m_system.get(), m_mic.get() }) {
        track->writer.store(nullptr);
        track->backlog.store(nullptr);
        waitForAudioThread(*track);
    }
}

// Takes plain pointers that the manager does not own. Callbacks read liveCapture without an
// atomic, so attach before audio flows and keep the rings alive as long as it does. Each pointer
// may be null, which switches that use off.
void ParallelRecordingManager::attachLiveCapture(
    RealtimeCaptureBuffer* system, RealtimeCaptureBuffer* mic, RealtimeAudioSession* session)
{
    m_system->liveCapture = system;
    m_mic->liveCapture = mic;
    m_realtimeSession = session;
}

std::optional<QString> ParallelRecordingManager::systemURL() const { return m_system->url; }
std::optional<QString> ParallelRecordingManager::micURL() const { return m_mic->url; }
// The pointer holds only until the next publishWriter on this track, which may drop the last
// reference.
AudioSegmentWriter* ParallelRecordingManager::systemWriter() const { return m_system->writerOwner.get(); }
AudioSegmentWriter* ParallelRecordingManager::micWriter() const { return m_mic->writerOwner.get(); }
RecordingAudioBacklog* ParallelRecordingManager::systemBacklog() const { return m_system->backlogOwner.get(); }
RecordingAudioBacklog* ParallelRecordingManager::micBacklog() const { return m_mic->backlogOwner.get(); }
QList<ParallelRecordingManager::AudioSegment> ParallelRecordingManager::previousSystemSegments() const
{
    return m_system->previousSegments;
}
QList<ParallelRecordingManager::AudioSegment> ParallelRecordingManager::previousMicSegments() const
{
    return m_mic->previousSegments;
}
std::optional<QDateTime> ParallelRecordingManager::currentSystemSegmentStartedAt() const
{
    // Empty until the segment's first buffer has set the bound.
    return timeFrom(m_system->startedAtMs.load());
}
std::optional<QDateTime> ParallelRecordingManager::currentSystemSegmentEndedAt() const
{
    return timeFrom(m_system->endedAtMs.load());
}
std::optional<QDateTime> ParallelRecordingManager::currentMicSegmentStartedAt() const
{
    return timeFrom(m_mic->startedAtMs.load());
}
std::optional<QDateTime> ParallelRecordingManager::currentMicSegmentEndedAt() const
{
    return timeFrom(m_mic->endedAtMs.load());
}
double ParallelRecordingManager::systemStalledSeconds() const { return m_system->stalledSeconds; }
double ParallelRecordingManager::micStalledSeconds() const { return m_mic->stalledSeconds; }
int ParallelRecordingManager::systemStallRecoveryCount() const { return m_system->stallRecoveryCount; }
int ParallelRecordingManager::micStallRecoveryCount() const { return m_mic->stallRecoveryCount; }
bool ParallelRecordingManager::systemReplayInProgress() const { return m_system->replayInProgress.load(); }
bool ParallelRecordingManager::micReplayInProgress() const { return m_mic->replayInProgress.load(); }

std::shared_ptr<AudioSegmentWriter> ParallelRecordingManager::makeWriter(
    const QString& path, const AudioStreamFormat& format)
{
    // Noted before the factory runs, so uniquePath does not pick a path again even if its writer
    // failed to open.
    m_usedPaths.insert(path);
    return m_factory(path, format);
}

void ParallelRecordingManager::waitForAudioThread(Track& track) const
{
    // An audio callback holds a track only for the length of one buffer.
    while (track.inFlight.load() != 0)
        std::this_thread::yield();
}

// Swaps what the audio thread sees in `slot`; the old object is released
// only once no callback can still hold it.
template <typename Owner, typename T>
void ParallelRecordingManager::publish(Track& track, std::atomic<T*>& slot, Owner& owner, Owner next) const
{
    // The store must come before the wait: a callback raises inFlight before it loads the slot, so
    // once the count reads 0, later callbacks see the new object and none holds the old one.
    // Releasing the old one earlier would let a callback write into freed memory.
    Owner old = std::move(owner);
    slot.store(next.get());
    owner = std::move(next);
    waitForAudioThread(track);
    old.reset();
}

void ParallelRecordingManager::publishWriter(Track& track, std::shared_ptr<AudioSegmentWriter> writer)
{
    publish(track, track.writer, track.writerOwner, std::move(writer));
}

void ParallelRecordingManager::publishBacklog(Track& track, std::unique_ptr<RecordingAudioBacklog> backlog)
{
    publish(track, track.backlog, track.backlogOwner, std::move(backlog));
}

QString ParallelRecordingManager::nowSeconds() const { return QString::number(m_clock.now().toSecsSinceEpoch()); }

QString ParallelRecordingManager::uniquePath(const QString& stem) const
{
    // Two replacements within one second would name their files alike, and
    // a new writer erases what is there.
    QString path = stem + QStringLiteral(".aac");
    // With "x.aac" taken the loop tries "x-2.aac", then "x-3.aac". m_usedPaths covers names
    // already handed out whose file is not on disk.
    for (int n = 2; m_usedPaths.contains(path) || QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.aac").arg(n);
    return path;
}

// Sets up writers, bounds and counters first and turns on m_isRecordingSafe after them. Both audio
// entry points test that flag, so no callback meets a half-built session. A call while recording
// does nothing.
void ParallelRecordingManager::start(
    const AudioStreamFormat& systemFormat, const std::optional<AudioStreamFormat>& micFormat)
{
    if (m_isRecording)
        return;
    // The folder chosen here is stored, so later segments and the reserve land beside the first
    // files.
    const QString folder = m_folder.isEmpty() ? StorageManager::tempRecordingsDirectory() : m_folder;
    m_folder = folder;
    m_system->format = systemFormat;
    m_mic->format = micFormat;
    m_hasMicFormat.store(micFormat.has_value());
    publishBacklog(*m_system, std::make_unique<RecordingAudioBacklog>(systemFormat, backlogSeconds));
    publishBacklog(*m_mic, micFormat ? std::make_unique<RecordingAudioBacklog>(*micFormat, backlogSeconds) : nullptr);

    // A start in the same second as an earlier session takes the next free
    // second, so it can neither erase that session's first segment nor share
    // its marker.
    qint64 seconds = m_clock.now().toSecsSinceEpoch();
    QStringList markerIds;
    for (const RecordingSessionMarker& marker : RecordingSessionMarker::loadAll())
        markerIds.append(marker.sessionId);
    auto taken = [&](const QString& sid) {
        return markerIds.contains(sid) || QFileInfo::exists(folder + QStringLiteral("/corvane_sys_") + sid + ".aac")
            || QFileInfo::exists(folder + QStringLiteral("/corvane_mic_") + sid + ".aac")
            || QFileInfo::exists(folder + QStringLiteral("/corvane_mixed_") + sid + ".m4a");
    };
    // If a marker or file exists for 1700000000, the session becomes 1700000001, even though the
    // clock has not reached that second.
    while (taken(QString::number(seconds)))
        ++seconds;
    m_sessionId = QString::number(seconds);

    const QString systemPath = folder + QStringLiteral("/corvane_sys_") + m_sessionId + QStringLiteral(".aac");
    m_system->url = systemPath;
    publishWriter(*m_system, makeWriter(systemPath, systemFormat));
    if (micFormat) {
        const QString micPath = folder + QStringLiteral("/corvane_mic_") + m_sessionId + QStringLiteral(".aac");
        m_mic->url = micPath;
        publishWriter(*m_mic, makeWriter(micPath, *micFormat));
    }
    m_mixedURL = folder + QStringLiteral("/corvane_mixed_") + m_sessionId + QStringLiteral(".m4a");
    m_recordingStartTime = m_clock.now();
    m_recordingStopTime.reset();
    m_pausedMs.store(0);
    m_pausedSinceMs.store(kNotPaused);
    m_isRecording = true;
    m_system->previousSegments.clear();
    m_mic->previousSegments.clear();
    m_system->clearBounds();
    m_mic->clearBounds();
    m_micBufferCount.store(0);
    m_micDroppedBufferCount.store(0);
    m_isRecordingSafe.store(true);
    m_outOfSpaceReported = false;
    reserveFinishingSpace();
    startWriterTimers();
    qCInfo(Log::audio()) << "ParallelRecordingManager started (continuous ADTS mode, crash-safe)";
    qCDebug(Log::audio(), "System format: %.1f Hz, %d ch", systemFormat.sampleRate, systemFormat.channelCount);
    qCDebug(Log::audio(), "Mic format: %s",
        micFormat
            ? qUtf8Printable(QStringLiteral("%1 Hz, %2 ch").arg(micFormat->sampleRate).arg(micFormat->channelCount))
            : "nil - NO MIC RECORDING");
}

QString ParallelRecordingManager::finishingReservePath() const
{
    // The name is the same for every session in a folder, so the next hold finds and reuses a file
    // left behind.
    return m_folder + QStringLiteral("/.corvane_finishing_reserve");
}

void ParallelRecordingManager::reserveFinishingSpace()
{
    m_reserve.hold(finishingReservePath(), finishingReserveBytes);
}

void ParallelRecordingManager::releaseFinishingSpace() { m_reserve.release(); }

// Runs in the audio callback. Depending on replayInProgress the buffer goes to the backlog alone,
// or to both the backlog and the writer. The backlog copy is what a replay later draws on.
void ParallelRecordingManager::writeBuffer(
    Track& track, const AudioPCMBuffer& buffer, double hostTime, double sampleTime)
{
    // Raised before the slots are read and lowered after their last use; otherwise publish could
    // free the writer or the backlog under this callback.
    track.inFlight.fetch_add(1);
    AudioSegmentWriter* writer = track.writer.load();
    if (writer) {
        RecordingAudioBacklog* backlog = track.backlog.load();
        if (track.replayInProgress.load()) {
            // Diverted audio belongs to the segment the replay makes, which
            // sets its bounds; the closing segment keeps its own.
            if (backlog)
                backlog->append(buffer);
        } else {
            const qint64 now = timelineNow().toMSecsSinceEpoch();
            qint64 expected = kNoTime;
            // Only the first buffer after clearBounds finds kNoTime here and sets the start; for
            // later ones the exchange fails and changes nothing.
            track.startedAtMs.compare_exchange_strong(expected, now);
            const double rate = buffer.format().sampleRate;
            // 480 frames at 48000 Hz last 10 ms, so a buffer stamped 2000 moves the segment's end
            // to 2010.
            const qint64 durationMs = rate > 0 ? qint64(std::llround(1000.0 * buffer.frameLength() / rate)) : 0;
            track.endedAtMs.store(now + durationMs);
            if (backlog && track.handoverPending.exchange(false)) {
                // Audio that reached only the backlog while the replay ended
                // goes first, in order.
                if (auto pending = backlog->drainFrames(backlog->capacityFrames()))
                    writer->write(*pending);
            }
            // Appended after the drain above: the other way round, the drain would return this
            // buffer too and it would be written twice.
            if (backlog)
                backlog->append(buffer);
            writer->write(buffer);
        }
    } else if (track.liveCapture) {
        // No writer took this buffer, so the ring is marked incomplete even if it copied the audio
        // itself.
        track.liveCapture->markIncomplete();
    }
    track.inFlight.fetch_sub(1);
    Q_UNUSED(hostTime);
    Q_UNUSED(sampleTime);
}

void ParallelRecordingManager::writeSystemBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime)
{
    // finishQuick turns this off before it closes the writers, so late callbacks end here.
    if (!m_isRecordingSafe.load())
        return;
    if (m_system->liveCapture)
        writeLiveCapture(*m_system->liveCapture, buffer, hostTime, sampleTime);
    writeBuffer(*m_system, buffer, hostTime, sampleTime);
}

// Does what writeSystemBuffer does and also watches for a missing writer, since the mic can lose
// its writer in mid-recording and get a new one through recoverMicWriter.
void ParallelRecordingManager::writeMicBuffer(const AudioPCMBuffer& buffer, double hostTime, double sampleTime)
{
    if (!m_isRecordingSafe.load())
        return;
    if (m_mic->liveCapture)
        writeLiveCapture(*m_mic->liveCapture, buffer, hostTime, sampleTime);
    const qint64 count = m_micBufferCount.fetch_add(1) + 1;
    if (count == 1 || count % 1000 == 0)
        qCInfo(Log::audio(), "Mic buffer #%lld: %d frames", static_cast<long long>(count), buffer.frameLength());
    // Finding a writer ends a run of drops. The pointer loaded here is only tested, not used:
    // writeBuffer loads the slot again once inFlight protects it.
    if (m_mic->writer.load()) {
        m_micDroppedBufferCount.store(0);
        writeBuffer(*m_mic, buffer, hostTime, sampleTime);
        return;
    }
    if (m_mic->liveCapture)
        m_mic->liveCapture->markIncomplete();
    // Counts the current run of drops. The first and each thousandth are reported, and exactly the
    // tenth queues a recovery, so one run asks once. If that try fails the count has passed 10 and
    // this path does not ask again, but the timed rotation also opens a writer for a track that
    // has a format.
    const qint64 dropped = m_micDroppedBufferCount.fetch_add(1) + 1;
    if (dropped == 1 || dropped % 1000 == 0) {
        qCCritical(Log::audio(), "Mic audio dropping! Writer nil, %lld buffers lost", static_cast<long long>(dropped));
        RemoteLogger::shared().error(QStringLiteral("Mic audio silent loss detected"), RemoteLogger::Category::audio,
            { { QStringLiteral("dropped_buffers"), QString::number(dropped) },
                { QStringLiteral("total_buffers"), QString::number(count) },
                { QStringLiteral("session_id"), m_sessionId } });
    }
    // Making a writer opens a file: that belongs on the main thread, never in
    // the audio callback.
    if (dropped == 10 && m_hasMicFormat.load())
        QMetaObject::invokeMethod(this, &ParallelRecordingManager::recoverMicWriter, Qt::QueuedConnection);
}

// Runs from the event queue, so things may have moved on since the request: the recording may have
// stopped, or a rotation may have opened a writer. Every way out emits micWriterRecoveryFinished,
// with true only once the new writer is in place.
void ParallelRecordingManager::recoverMicWriter()
{
    if (!m_isRecording || !m_mic->format || m_mic->writerOwner) {
        Q_EMIT micWriterRecoveryFinished(false);
        return;
    }
    qCCritical(Log::audio()) << "Attempting mic writer recovery...";
    const QString path = uniquePath(
        m_folder + QStringLiteral("/corvane_mic_") + m_sessionId + QStringLiteral("_recovery_") + nowSeconds());
    std::shared_ptr<AudioSegmentWriter> writer;
    try {
        writer = makeWriter(path, *m_mic->format);
    } catch (const std::exception& error) {
        qCCritical(Log::audio(), "Mic writer recovery failed: %s", error.what());
        Q_EMIT micWriterRecoveryFinished(false);
        return;
    }
    m_mic->clearBounds();
    publishWriter(*m_mic, std::move(writer));
    if (m_mic->liveCapture)
        m_mic->liveCapture->markDiscontinuity();
    m_mic->url = path;
    m_mic->clearBounds();
    m_micDroppedBufferCount.store(0);
    qCInfo(Log::audio(), "Mic writer recovered: %s", qUtf8Printable(baseName(path)));
    Q_EMIT micWriterRecoveryFinished(true);
}

namespace {

// Runs `step` every `periodMs` while the manager records, until cancelled or
// the manager is gone.
QCoro::Task<> repeatWhileRecording(QPointer<ParallelRecordingManager> self, Clock& clock,
    std::shared_ptr<std::atomic<bool>> cancelled, qint64 periodMs, QCoro::Task<> (ParallelRecordingManager::*step)())
{
    // The loop outlives the call that started it, so it keeps its own copies of the guard and the
    // flag; the clock is a reference and has to outlast it. Cancelling does not cut a sleep short:
    // the loop notices when it wakes, which is why the flag is read again after the sleep.
    for (;;) {
        if (cancelled->load())
            co_return;
        co_await clock.sleep(periodMs);
        if (cancelled->load() || !self || !self->isRecording())
            co_return;
        co_await (self.data()->*step)();
    }
}

} // namespace

// The Task objects are dropped as soon as they are made. A QCoro task starts at once and runs on
// without its handle.
void ParallelRecordingManager::startWriterTimers()
{
    startWriteHealthMonitor();
    // The rotation shares the cancel flag the health monitor just made.
    [[maybe_unused]] QCoro::Task<> rotation = repeatWhileRecording(
        this, m_clock, m_timersCancelled, rotationPeriodMs, &ParallelRecordingManager::performCPUResetRotation);
}

// Loops already running hold the old flag and stop when they next wake. Clearing that flag instead
// of making a new one could bring them back to life beside the new loop. Since the rotation shares
// the flag, calling this alone ends the rotation as well.
void ParallelRecordingManager::startWriteHealthMonitor()
{
    if (m_timersCancelled)
        m_timersCancelled->store(true);
    m_timersCancelled = std::make_shared<std::atomic<bool>>(false);
    [[maybe_unused]] QCoro::Task<> monitor = repeatWhileRecording(
        this, m_clock, m_timersCancelled, healthCheckPeriodMs, &ParallelRecordingManager::checkWritersHealth);
}

QCoro::Task<> ParallelRecordingManager::checkWritersHealth()
{
    // The manager can be destroyed while the system check is suspended; the guard then keeps the
    // mic check from running on a dead object.
    QPointer<ParallelRecordingManager> self(this);
    const QDateTime now = timelineNow();
    co_await checkSystemWriterHealth(now);
    if (self)
        co_await checkMicWriterHealth(now);
}

void ParallelRecordingManager::stopTimers()
{
    if (m_timersCancelled)
        m_timersCancelled->store(true);
    m_timersCancelled.reset();
}

QCoro::Task<> ParallelRecordingManager::rotateMicWriterForFormatChange(AudioStreamFormat format)
{
    co_await replaceForFormat(*m_mic, format);
}

QCoro::Task<> ParallelRecordingManager::rotateSystemWriterForTapRecreation(AudioStreamFormat format)
{
    co_await replaceForFormat(*m_system, format);
}

// Closes the track's writer, lists its file under the old format, then opens a backlog and a
// writer for the new format. The segment is listed only if the file closed with a result and had
// received audio.
QCoro::Task<> ParallelRecordingManager::replaceForFormat(Track& track, AudioStreamFormat format)
{
    if (!m_isRecording)
        co_return;
    const bool mic = &track == m_mic.get();
    if (m_realtimeSession)
        m_realtimeSession->markTimelineUnresolved();
    ++track.transitions;
    const QDateTime now = timelineNow();
    // Format and bounds are read before the wait below. Callbacks go on while finish() is awaited
    // and would move the end past what the closing file holds.
    const std::optional<AudioStreamFormat> oldFormat = track.format;
    const std::optional<QDateTime> start = timeFrom(track.startedAtMs.load());
    const QDateTime end = timeFrom(track.endedAtMs.load()).value_or(now);
    std::optional<QString> closed;
    // The local shared_ptr keeps the writer alive through the wait, even if the track's owner is
    // replaced meanwhile.
    if (auto writer = track.writerOwner)
        closed = co_await writer->finish();
    if (!m_isRecording) {
        // Stopped while the old writer closed: keep its segment, open nothing.
        if (closed && oldFormat && start)
            track.previousSegments.append({ *closed, *oldFormat, *start, end });
        // With the writer gone, finishQuick neither closes it a second time nor lists its segment
        // twice.
        publishWriter(track, nullptr);
        track.clearBounds();
        --track.transitions;
        co_return;
    }
    if (closed && oldFormat && start) {
        track.previousSegments.append({ *closed, *oldFormat, *start, end });
        qCInfo(Log::audio(),
            mic ? "Mic segment saved (format change → %f Hz): %s [%lld segments total]"
                : "System segment saved (tap recreation → %f Hz): %s [%lld segments total]",
            format.sampleRate, qUtf8Printable(baseName(*closed)),
            static_cast<long long>(track.previousSegments.size()));
    }
    track.format = format;
    if (mic) {
        m_micBufferCount.store(0);
        m_hasMicFormat.store(true);
    }
    // A backlog is built for one format, so audio in the new format needs a new one; what the old
    // one held is dropped with it.
    publishBacklog(track, std::make_unique<RecordingAudioBacklog>(format, backlogSeconds));
    const QString path
        = uniquePath(m_folder + QLatin1Char('/') + track.prefix + m_sessionId + QLatin1Char('_') + nowSeconds());
    try {
        auto writer = makeWriter(path, format);
        track.clearBounds();
        publishWriter(track, std::move(writer));
        if (track.liveCapture)
            track.liveCapture->markDiscontinuity();
        track.url = path;
        // Cleared a second time because a callback may have reached the old writer after the first
        // clear and left a start that belongs to no audio in the new file. publishWriter has
        // waited for such callbacks to leave.
        track.clearBounds();
        qCInfo(Log::audio(), mic ? "New mic writer started at %f Hz" : "New system writer started at %f Hz",
            format.sampleRate);
    } catch (const std::exception& error) {
        qCCritical(Log::audio(),
            mic ? "Failed to create new mic writer after format change: %s"
                : "Failed to create new system writer after tap recreation: %s",
            error.what());
        // Unlike after a failed rotation, the track keeps no writer. For the mic this makes
        // writeMicBuffer count drops, and the tenth asks for recoverMicWriter, which uses the
        // format stored above.
        publishWriter(track, nullptr);
        track.clearBounds();
    }
    --track.transitions;
}

QCoro::Task<> ParallelRecordingManager::rotateSystemWriter(QDateTime time, QString reason)
{
    co_await rotateWriter(*m_system, time, reason);
}

QCoro::Task<> ParallelRecordingManager::rotateMicWriter(QDateTime time, QString reason)
{
    co_await rotateWriter(*m_mic, time, reason);
}

// Closes and reopens a track in its present format. A track with a format but no writer skips the
// closing and simply gets a writer, so the timed rotation also revives such a track; one without a
// format is left alone.
QCoro::Task<> ParallelRecordingManager::rotateWriter(Track& track, QDateTime time, QString reason)
{
    if (m_realtimeSession)
        m_realtimeSession->markTimelineUnresolved();
    ++track.transitions;
    if (track.format) {
        const std::optional<QDateTime> start = timeFrom(track.startedAtMs.load());
        const QDateTime end = timeFrom(track.endedAtMs.load()).value_or(time);
        if (auto writer = track.writerOwner) {
            const std::optional<QString> closed = co_await writer->finish();
            if (closed && start)
                track.previousSegments.append({ *closed, *track.format, *start, end });
        }
        if (!m_isRecording) {
            // Stopped while the old writer closed: a new file would stay empty.
            publishWriter(track, nullptr);
            track.clearBounds();
            --track.transitions;
            co_return;
        }
        // For the reason "rot" at second 1700003600, the mic file of session 1700000000 is named
        // "corvane_mic_1700000000_rot1700003600.aac".
        const QString path = uniquePath(m_folder + QLatin1Char('/') + track.prefix + m_sessionId + QLatin1Char('_')
            + reason + QString::number(time.toSecsSinceEpoch()));
        try {
            auto writer = makeWriter(path, *track.format);
            track.clearBounds();
            publishWriter(track, std::move(writer));
            if (track.liveCapture)
                track.liveCapture->markDiscontinuity();
            track.url = path;
            track.clearBounds();
        } catch (const std::exception& error) {
            // The closed writer stays: it refuses every buffer, so the stall
            // check finds the track behind and tries again.
            qCCritical(Log::audio(),
                &track == m_mic.get() ? "Mic writer rotation failed: %s" : "System writer rotation failed: %s",
                error.what());
        }
    }
    --track.transitions;
}

QCoro::Task<> ParallelRecordingManager::performCPUResetRotation()
{
    if (!m_isRecording)
        co_return;
    // Both tracks share this time but rotate one after the other. If the recording stops in
    // between, the mic writer is left for finishQuick to close.
    const QDateTime t = timelineNow();
    qCInfo(Log::audio()) << "CPU reset rotation starting...";
    co_await rotateSystemWriter(t, QStringLiteral("rot"));
    if (!m_isRecording)
        co_return;
    co_await rotateMicWriter(t, QStringLiteral("rot"));
    // The added 1 is the segment still being written; the mic may have none.
    const qsizetype systemSegments = m_system->previousSegments.size() + 1;
    const qsizetype micSegments = m_mic->previousSegments.size() + (m_mic->writerOwner ? 1 : 0);
    qCInfo(Log::audio(), "CPU reset rotation complete (%lld system segments total)",
        static_cast<long long>(systemSegments));
    RemoteLogger::shared().log(QStringLiteral("Writer CPU reset rotation"), RemoteLogger::Level::info,
        RemoteLogger::Category::audio,
        { { QStringLiteral("system_segments"), QString::number(systemSegments) },
            { QStringLiteral("mic_segments"), QString::number(micSegments) },
            { QStringLiteral("session_id"), m_sessionId } });
}

QCoro::Task<> ParallelRecordingManager::checkSystemWriterHealth(QDateTime now)
{
    co_await checkWriterHealth(*m_system, now);
}

QCoro::Task<> ParallelRecordingManager::checkMicWriterHealth(QDateTime now) { co_await checkWriterHealth(*m_mic, now); }

// Compares the audio a writer was handed with what it has stored. When the gap is too wide, the
// track is diverted to its backlog, the writer is replaced, and the diverted audio is replayed
// into the new file.
QCoro::Task<> ParallelRecordingManager::checkWriterHealth(Track& track, QDateTime now)
{
    const bool mic = &track == m_mic.get();
    // During a replacement the old writer is closing, so a gap in its numbers is no sign of a
    // stall.
    if (track.transitions != 0 || !track.writerOwner)
        co_return;
    const std::optional<AudioSegmentWriter::WriteAccounting> a = track.writerOwner->writeAccounting();
    if (!a)
        co_return;
    // A full volume is no stall: a new writer would fail the same way, and
    // the recording has to stop while what it holds can still be finished.
    if (a->outOfSpace) {
        if (!m_outOfSpaceReported) {
            // Reported once per recording, whichever track meets it first. The reserve is given
            // back before the queued signal is delivered, so its receiver already finds the room
            // free.
            m_outOfSpaceReported = true;
            releaseFinishingSpace();
            qCCritical(Log::audio(), mic ? "Mic writer: the disk is full" : "System writer: the disk is full");
            QMetaObject::invokeMethod(this, &ParallelRecordingManager::writerOutOfSpace, Qt::QueuedConnection);
        }
        co_return;
    }
    if (a->lostFrames > 0 && m_realtimeSession)
        m_realtimeSession->noteWriterLoss();
    // 12.0 s handed and 9.5 s stored make 2.5 s behind. The negated comparison below also returns
    // if the result is not a number.
    const double behind = a->handedSeconds - a->storedSeconds;
    if (!(behind > stallThresholdSeconds))
        co_return;
    // A track that was replaced a short while ago is left alone, which gives the new writer time
    // to catch up before it is judged.
    if (track.lastStallRecoveryAt && track.lastStallRecoveryAt->msecsTo(now) < qint64(stallSpacingSeconds * 1000))
        co_return;
    // Adds up how far behind the track was at each recovery. finishQuick reports the sum, and at
    // warning level once it is above 0.
    track.stalledSeconds += behind;
    track.lastStallRecoveryAt = now;
    ++track.stallRecoveryCount;
    if (m_realtimeSession)
        m_realtimeSession->noteWriterLoss();
    qCCritical(Log::audio(),
        mic ? "Mic audio stalled %fs behind — replacing the writer"
            : "System audio stalled %fs behind — replacing the writer",
        behind);
    // Only a track's first two recoveries go to the remote log, so a track that keeps stalling
    // does not flood it.
    if (track.stallRecoveryCount <= 2) {
        RemoteLogger::shared().error(QStringLiteral("Recording audio stalled"), RemoteLogger::Category::audio,
            { { QStringLiteral("track"), track.name }, { QStringLiteral("behind_s"), fixed(behind, 2) },
                { QStringLiteral("handed_s"), fixed(a->handedSeconds, 2) },
                { QStringLiteral("stored_s"), fixed(a->storedSeconds, 2) },
                { QStringLiteral("lost_frames"), QString::number(a->lostFrames) },
                { QStringLiteral("loss_reason"), a->lastLossReason.value_or(QStringLiteral("none")) },
                { QStringLiteral("recovery"), QString::number(track.stallRecoveryCount) },
                { QStringLiteral("session_id"), m_sessionId } });
    }
    // From here on the track's audio goes to the backlog only. What the old
    // writer was handed so far is queued in it and reaches its file when it
    // closes, however far behind its encoder is: replaying any of that into
    // the new writer would repeat it. The old segment ends with the last
    // buffer it took, and the new one begins right there.
    track.replayInProgress.store(true);
    // A callback that read the flag before it changed may still be feeding the old writer. Once it
    // has left, its buffer is counted in appendedFrames and so is not replayed.
    waitForAudioThread(track);
    if (track.backlogOwner)
        track.backlogOwner->keepOnlySince(track.backlogOwner->appendedFrames());
    // Diverted buffers leave the bounds alone, so the stored end now stands at the last buffer the
    // old writer took. Without one, the present time is used.
    const QDateTime divertedAt = timeFrom(track.endedAtMs.load()).value_or(timelineNow());
    co_await rotateWriter(track, now, QStringLiteral("stall"));
    co_await replayBacklog(track, divertedAt, behind);
}

QCoro::Task<> ParallelRecordingManager::replayBacklog(Track& track, QDateTime divertedAt, double behind)
{
    Q_UNUSED(behind);
    const bool mic = &track == m_mic.get();
    // The pending mark goes up first: a callback that finds replayInProgress false must also find
    // the mark, or it would write its own buffer ahead of older audio still in the backlog.
    auto endReplay = [&] {
        track.handoverPending.store(true);
        track.replayInProgress.store(false);
    };
    RecordingAudioBacklog* backlog = track.backlogOwner.get();
    std::shared_ptr<AudioSegmentWriter> writer = track.writerOwner;
    // There is no writer when the recording stopped during the rotation. The flag must fall even
    // so, because finishQuick waits for it.
    if (!backlog || !writer) {
        endReplay();
        co_return;
    }
    // Only what no writer took: the audio that arrived since the diversion.
    const double rate = backlog->format().sampleRate;
    std::unique_ptr<AudioPCMBuffer> recovered = backlog->drainFrames(backlog->capacityFrames());
    if (!recovered) {
        // Nothing came meanwhile: the new segment still begins where the
        // closed one ended, whenever its first buffer arrives.
        if (track.writerOwner == writer)
            track.startedAtMs.store(divertedAt.toMSecsSinceEpoch());
        endReplay();
        co_return;
    }
    const double r = co_await replayBuffer(*recovered, *writer);
    double l = 0;
    // What arrives meanwhile waits in the backlog; take it until less than a
    // chunk is left, write that at once, and let the audio thread take what
    // comes after it before its next buffer.
    for (;;) {
        // A format change during one of the waits publishes a new backlog and frees this one, so
        // the raw pointer is compared before each further use.
        if (track.backlogOwner.get() != backlog)
            break;
        std::unique_ptr<AudioPCMBuffer> live = backlog->drain(5);
        if (!live)
            break;
        // Written in one go, without the pause in replayBuffer, so that little more can gather
        // before endReplay.
        if (live->frameLength() < replayChunkFrames) {
            writer->write(*live);
            l += double(live->frameLength()) / rate;
            break;
        }
        l += co_await replayBuffer(*live, *writer);
    }
    endReplay();
    if (track.writerOwner == writer) {
        // Stored outright: after endReplay a live buffer may already have set a start of its own,
        // but the segment begins with the diverted audio. With 1.2 s recovered and 0.3 s live, the
        // end lies 1500 ms after divertedAt until the next live buffer moves it.
        track.startedAtMs.store(divertedAt.toMSecsSinceEpoch());
        track.endedAtMs.store(divertedAt.toMSecsSinceEpoch() + qint64(std::llround((r + l) * 1000)));
        qCCritical(Log::audio(),
            mic ? "Replayed %fs recovered + %fs live into the new mic writer"
                : "Replayed %fs recovered + %fs live into the new system writer",
            r, l);
    } else {
        qCCritical(Log::audio()) << (mic
                ? "Mic writer changed during replay — leaving the new segment's bounds alone"
                : "System writer changed during replay — leaving the new segment's bounds alone");
    }
}

// Feeds the buffer to the writer in chunks with a pause after each, so the writer's own thread can
// drain between them. Past the deadline the rest is left out, and the result is the number of
// seconds handed over. The caller must keep buffer and writer alive across the pauses.
QCoro::Task<double> ParallelRecordingManager::replayBuffer(const AudioPCMBuffer& buffer, AudioSegmentWriter& writer)
{
    const double rate = buffer.format().sampleRate;
    // Monotonic time, so that setting the wall clock neither cuts the replay short nor draws it
    // out.
    const qint64 deadline = m_clock.monotonicMs() + replayGiveUpMs;
    AudioPCMBuffer chunk(buffer.format(), replayChunkFrames);
    int offset = 0;
    while (offset < buffer.frameLength()) {
        const int n = std::min(buffer.frameLength() - offset, replayChunkFrames);
        for (int c = 0; c < buffer.channelCount(); ++c)
            std::memcpy(chunk.channel(c), buffer.channel(c) + offset, size_t(n) * sizeof(float));
        chunk.setFrameLength(n);
        writer.write(chunk);
        offset += n;
        co_await m_clock.sleep(replayPauseMs);
        if (m_clock.monotonicMs() >= deadline) {
            qCCritical(Log::audio(), "Replay gave up after %fs — the encoder is not draining", replayGiveUpMs / 1000.0);
            break;
        }
    }
    // Counts what was handed over, not the buffer's length: stopping after 24000 of 48000 frames
    // at 48000 Hz gives 0.5.
    co_return rate > 0 ? double(offset) / rate : 0;
}

// A writer without accounting cannot tell whether it lost audio, so the timeline is marked
// unresolved instead of a loss being noted.
void ParallelRecordingManager::reportWriterLossToRealtimeSession()
{
    if (!m_realtimeSession)
        return;
    for (Track* track : { m_system.get(), m_mic.get() }) {
        if (!track->writerOwner)
            continue;
        const auto a = track->writerOwner->writeAccounting();
        if (!a)
            m_realtimeSession->markTimelineUnresolved();
        else if (a->lostFrames >= 1)
            m_realtimeSession->noteWriterLoss();
    }
}

// The url is what finish() returned, not the track's stored path. An empty result, or a segment
// that never received a buffer, adds nothing. Without a stored end the stop time closes the
// segment.
QList<ParallelRecordingManager::AudioSegment> ParallelRecordingManager::segmentsWithCurrent(
    Track& track, const std::optional<QString>& url, const QDateTime& stop)
{
    QList<AudioSegment> segments = track.previousSegments;
    const std::optional<QDateTime> start = timeFrom(track.startedAtMs.load());
    if (url && track.format && start)
        segments.append({ *url, *track.format, *start, timeFrom(track.endedAtMs.load()).value_or(stop) });
    return segments;
}

// Only stamps the clock: the writers stay open, and buffers that still arrive are written. A
// second call during a pause keeps the first stamp.
void ParallelRecordingManager::pause()
{
    if (!m_isRecording || m_pausedSinceMs.load() != kNotPaused)
        return;
    m_pausedSinceMs.store(m_clock.now().toMSecsSinceEpoch());
}

void ParallelRecordingManager::resume()
{
    const qint64 since = m_pausedSinceMs.load();
    if (since == kNotPaused)
        return;
    // Clamped at 0, because a wall clock set back during the pause would otherwise reduce the
    // total.
    m_pausedMs.fetch_add(std::max<qint64>(0, m_clock.now().toMSecsSinceEpoch() - since));
    m_pausedSinceMs.store(kNotPaused);
}

QDateTime ParallelRecordingManager::timelineNow() const
{
    const QDateTime wall = m_clock.now();
    const qint64 since = m_pausedSinceMs.load();
    // While paused the timeline stands at the pause.
    const qint64 standing = since == kNotPaused ? 0 : std::max<qint64>(0, wall.toMSecsSinceEpoch() - since);
    // After a pause from 10:00:10 to 10:00:25, m_pausedMs is 15000, so 10:00:30 on the wall reads
    // as 10:00:15 here.
    return wall.addMSecs(-(m_pausedMs.load() + standing));
}

// Turns the callbacks away and m_isRecording off before its first wait: a replacement reads that
// flag after its own wait and then opens no file. A second call finds it off and returns an empty
// result.
QCoro::Task<ParallelRecordingManager::RecordingResult> ParallelRecordingManager::finishQuick()
{
    if (!m_isRecording)
        co_return RecordingResult {};
    stopTimers();
    m_isRecordingSafe.store(false);
    m_isRecording = false;
    releaseFinishingSpace();
    // A replacement or replay under way ends first, so its segment is in the
    // lists below and it opens no file after the stop.
    while (m_system->transitions != 0 || m_mic->transitions != 0 || m_system->replayInProgress.load()
        || m_mic->replayInProgress.load())
        co_await m_clock.sleep(5);
    publishBacklog(*m_system, nullptr);
    publishBacklog(*m_mic, nullptr);
    const QDateTime stop = timelineNow();
    m_recordingStopTime = stop;

    std::shared_ptr<AudioSegmentWriter> systemWriter = m_system->writerOwner;
    std::shared_ptr<AudioSegmentWriter> micWriter = m_mic->writerOwner;
    std::optional<QCoro::Task<std::optional<QString>>> systemFinish;
    std::optional<QCoro::Task<std::optional<QString>>> micFinish;
    // A QCoro task starts when it is called, so both writers close side by side. Awaiting the
    // system track first only settles the order in which the results are collected.
    if (systemWriter)
        systemFinish.emplace(systemWriter->finish());
    if (micWriter)
        micFinish.emplace(micWriter->finish());
    // Plain statements: GCC mishandles co_await inside a conditional expression.
    std::optional<QString> systemResult;
    std::optional<QString> micResult;
    if (systemFinish)
        systemResult = co_await std::move(*systemFinish);
    if (micFinish)
        micResult = co_await std::move(*micFinish);

    // Placed after finish(), so losses counted while closing can be seen, and before the writers
    // are released below, since it reads them through writerOwner.
    reportWriterLossToRealtimeSession();
    RecordingResult result;
    result.systemSegments = segmentsWithCurrent(*m_system, systemResult, stop);
    result.micSegments = segmentsWithCurrent(*m_mic, micResult, stop);
    logTrackSegmentSummary(QStringLiteral("system"), result.systemSegments);
    logTrackSegmentSummary(QStringLiteral("mic"), result.micSegments);
    // Both times are on the timeline, so 60 s on the wall with 15 s paused give 45.0.
    result.duration = double(m_recordingStartTime.msecsTo(stop)) / 1000.0;
    qCInfo(Log::audio(), "Quick finish: sys=%s (%lld segs), mic=%s (%lld segs), total: %ss",
        systemResult ? qUtf8Printable(baseName(*systemResult)) : "nil",
        static_cast<long long>(result.systemSegments.size()), micResult ? qUtf8Printable(baseName(*micResult)) : "nil",
        static_cast<long long>(result.micSegments.size()), qUtf8Printable(fixed(result.duration, 1)));

    // Seconds from the start of the recording to each segment, in ascending order. Starts at 0.12
    // and 61.5 are logged as "0.120,61.500".
    auto offsets = [this](const QList<AudioSegment>& segments) {
        std::vector<double> out;
        for (const AudioSegment& s : segments)
            out.push_back(double(m_recordingStartTime.msecsTo(s.startedAt)) / 1000.0);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<double> systemOffsets = offsets(result.systemSegments);
    const std::vector<double> micOffsets = offsets(result.micSegments);
    auto joined = [](const std::vector<double>& values) {
        QStringList parts;
        for (double v : values)
            parts.append(fixed(v, 3));
        return parts.join(QLatin1Char(','));
    };
    // First starts at 0.350 and 0.120 give 0.230; a track without segments counts as starting at
    // 0.
    const double skew
        = std::abs((systemOffsets.empty() ? 0 : systemOffsets.front()) - (micOffsets.empty() ? 0 : micOffsets.front()));
    const bool stalled = m_system->stalledSeconds + m_mic->stalledSeconds > 0;
    RemoteLogger::shared().log(QStringLiteral("Recording finishQuick"),
        stalled ? RemoteLogger::Level::warning : RemoteLogger::Level::info, RemoteLogger::Category::audio,
        { { QStringLiteral("duration"), fixed(result.duration, 1) },
            { QStringLiteral("sys_finished"), boolText(systemResult.has_value()) },
            { QStringLiteral("mic_finished"), boolText(micResult.has_value()) },
            { QStringLiteral("sys_segments"), QString::number(result.systemSegments.size()) },
            { QStringLiteral("mic_segments"), QString::number(result.micSegments.size()) },
            { QStringLiteral("sys_segment_offsets"), joined(systemOffsets) },
            { QStringLiteral("mic_segment_offsets"), joined(micOffsets) },
            { QStringLiteral("track_leading_skew_sec"), fixed(skew, 3) },
            { QStringLiteral("sys_stalled_s"), fixed(m_system->stalledSeconds, 2) },
            { QStringLiteral("mic_stalled_s"), fixed(m_mic->stalledSeconds, 2) },
            { QStringLiteral("sys_stall_recoveries"), QString::number(m_system->stallRecoveryCount) },
            { QStringLiteral("mic_stall_recoveries"), QString::number(m_mic->stallRecoveryCount) },
            { QStringLiteral("session_id"), m_sessionId } });

    // Released last: the segment lists above needed the bounds, and the loss report needed the
    // writers.
    publishWriter(*m_system, nullptr);
    publishWriter(*m_mic, nullptr);
    m_system->clearBounds();
    m_mic->clearBounds();
    result.systemURL = systemResult;
    result.micURL = micResult;
    // Only the path meant for the mix is passed on. Nothing has been mixed at this point, and
    // isConversionPending tells the caller so.
    result.targetMixedURL = m_mixedURL;
    result.isConversionPending = true;
    co_return result;
}

} // namespace corvane
