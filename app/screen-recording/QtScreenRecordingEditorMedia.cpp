#include "app/screen-recording/QtScreenRecordingEditorMedia.h"

#include "app/screen-recording/ScreenRecordingAssetProbe.h"
#include "app/screen-recording/ScreenRecordingPictureRelease.h"
#include "app/screen-recording/ScreenRecordingVideoReader.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcEditorMedia, "io.velbor.corvane.ScreenRecordingEditor")

qint64 toMs(double seconds) { return qint64(std::llround(seconds * 1000.0)); }

// Where a load reads the file's facts: one thread kept for the process, so
// a load starts none.
QThreadPool* readPool()
{
    static QThreadPool pool;
    static const bool ready = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(ready);
    return &pool;
}

// The picture shown at `seconds`: the last frame that starts at or before it.
QImage decodeStill(ScreenRecordingVideoReader& reader, double seconds)
{
    if (!reader.seek(seconds) && !reader.seek(0))
        return {};
    std::optional<ScreenRecordingVideoReader::Sample> shown;
    while (auto sample = reader.next()) {
        if (shown && sample->time > seconds + 0.0005)
            break;
        shown = std::move(sample);
    }
    if (!shown)
        return {};
    QSize size = reader.uprightSize();
    if (size.width() > 1920)
        size = size.scaled(1920, 1920, Qt::KeepAspectRatio);
    return reader.render(*shown->frame, size.expandedTo(QSize(1, 1)));
}

QVideoFrame videoFrameOf(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int rowBytes = std::min<int>(int(image.bytesPerLine()), frame.bytesPerLine(0));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), image.constScanLine(y), size_t(rowBytes));
    frame.unmap();
    return frame;
}

} // namespace

struct QtScreenRecordingEditorMedia::StillReader {
    std::mutex mutex;
    QString path;
    std::unique_ptr<ScreenRecordingVideoReader> reader;
};

struct QtScreenRecordingEditorMedia::FrameSlot {
    std::mutex mutex;
    std::optional<std::pair<quint64, QVideoFrame>> frame; // by item
    // The media object is gone: nothing is posted to it any more.
    bool mediaGone = false;
};

// The player and what it plays into, on the player thread.
struct QtScreenRecordingEditorMedia::Playback {
    explicit Playback(QtScreenRecordingEditorMedia* media, std::shared_ptr<FrameSlot> frames)
        : media(media)
        , frames(std::move(frames))
    {
        player.setAudioOutput(&output);
        player.setVideoSink(&sink);
        tick.setInterval(10);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, &player, [this] { watch(); });
        QObject::connect(&player, &QMediaPlayer::positionChanged, &player, [this](qint64 position) {
            if (landing && std::abs(position - *landing) <= 1)
                landing.reset();
            send(Report::Kind::position, position);
        });
        QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &player,
            [this] { send(Report::Kind::status, player.position()); });
        QObject::connect(
            &player, &QMediaPlayer::playbackStateChanged, &player, [this](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::PlayingState)
                    endReported = false;
                watchWhileArmed();
                send(Report::Kind::state, player.position());
            });
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &player, [this](const QVideoFrame& frame) {
            if (frame.isValid())
                handOver(frame);
        });
    }

    void setPosition(qint64 position)
    {
        landing = position;
        landingClock.start();
        player.setPosition(position);
    }

    // The watch runs only while playing towards an armed end: the player
    // reports its position on its own otherwise.
    void watchWhileArmed()
    {
        if (!forwardEnd || player.playbackState() != QMediaPlayer::PlayingState)
            tick.stop();
        else if (!tick.isActive())
            tick.start();
    }

    // The armed end, where playback pauses, and the position for the
    // observers. The position from before a seek is no end.
    void watch()
    {
        const qint64 position = player.position();
        if (landing && ((position >= *landing - 1 && position < *landing + 250) || landingClock.elapsed() > 1000))
            landing.reset();
        if (forwardEnd && !landing && !endReported && position >= toMs(*forwardEnd)) {
            player.pause();
            endReported = true;
            send(Report::Kind::end, position, double(position) / 1000.0 - *forwardEnd);
            return;
        }
        // The editor's observers read the position every 50 ms: one sent on
        // every 10 ms step would mostly be overwritten unseen, each a call on
        // the main thread.
        if (std::abs(position - lastSent) >= positionStepMs)
            send(Report::Kind::position, position);
    }

    void send(Report::Kind kind, qint64 position, double overshoot = 0)
    {
        lastSent = position;
        const Report report { kind, item, command, position, player.playbackState(), player.mediaStatus(), overshoot };
        std::lock_guard lock(frames->mutex);
        if (!frames->mediaGone)
            QMetaObject::invokeMethod(
                media, [media = media, report] { media->receive(report); }, Qt::QueuedConnection);
    }

    // Only the newest picture is handed on: one that waits is replaced.
    void handOver(const QVideoFrame& frame)
    {
        std::lock_guard lock(frames->mutex);
        const bool post = !frames->frame && !frames->mediaGone;
        frames->frame = std::pair(item, frame);
        if (post)
            QMetaObject::invokeMethod(
                media, [media = media] { media->takeFrame(); }, Qt::QueuedConnection);
    }

    QtScreenRecordingEditorMedia* media;
    std::shared_ptr<FrameSlot> frames;
    QAudioOutput output;
    QVideoSink sink;
    QMediaPlayer player; // after its output and sink, which it plays into
    QTimer tick;
    static constexpr qint64 positionStepMs = 40;
    qint64 lastSent = -1; // the position last reported, ms
    quint64 item = 0;
    quint64 command = 0;
    std::optional<double> forwardEnd;
    bool endReported = false;
    std::optional<qint64> landing; // a seek asked, until its position shows
    QElapsedTimer landingClock;
};

QtScreenRecordingEditorMedia::QtScreenRecordingEditorMedia(QObject* parent)
    : ScreenRecordingEditorMedia(parent)
    , m_playback(std::make_shared<std::unique_ptr<Playback>>())
    , m_frames(std::make_shared<FrameSlot>())
{
    m_seekDeadline.setSingleShot(true);
    m_seekDeadline.setInterval(1000);
    connect(&m_seekDeadline, &QTimer::timeout, this, [this] { finishSeek(true); });
    // A seek that brings no picture (past the last frame, a broken stream)
    // frees the player after a while.
    m_playerBusyGuard.setSingleShot(true);
    m_playerBusyGuard.setInterval(1000);
    connect(&m_playerBusyGuard, &QTimer::timeout, this, &QtScreenRecordingEditorMedia::playerSettled);
    m_still = std::make_shared<StillReader>();
    // Every thread a load starts from here is started now, before the
    // player thread loads its pipeline's plugins: one started meanwhile
    // waits for the loader's lock as long as a plugin takes to load.
    m_stillPool.setMaxThreadCount(1);
    m_stillPool.setExpiryTimeout(-1);
    ScreenRecordingPictureRelease::startThreads(m_stillPool, 1);
    ScreenRecordingPictureRelease::startThreads(*readPool(), 1);
    ScreenRecordingPictureRelease::prepare();
    ScreenRecordingTimelineImageDecoder::prepareWorkers();

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Editor playback"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
    QMetaObject::invokeMethod(
        m_context,
        [this, playback = m_playback, frames = m_frames] { *playback = std::make_unique<Playback>(this, frames); },
        Qt::QueuedConnection);
}

QtScreenRecordingEditorMedia::~QtScreenRecordingEditorMedia()
{
    ++m_stillGeneration;
    m_stillPool.clear();
    m_stillPool.waitForDone();
    {
        std::lock_guard lock(m_frames->mutex);
        m_frames->mediaGone = true;
    }
    // The player stops on its own thread; what it reports meanwhile is
    // dropped with this object.
    QMetaObject::invokeMethod(
        m_context,
        [playback = m_playback] {
            playback->reset();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (m_thread->wait(QDeadlineTimer(threadEndMs))) {
        delete m_context;
        delete m_thread;
    } else {
        // A media pipeline that never stops must not hold a quit or the
        // editor's close: its thread is let go with what it still holds.
        qCWarning(
            lcEditorMedia, "The editor's player did not stop within %d ms; its thread is left behind", threadEndMs);
    }
    showFrame(QVideoFrame());
    m_endObservers.clear();
    m_timeObservers.clear();
    m_seekCompletion = nullptr;
}

void QtScreenRecordingEditorMedia::command(std::function<void(Playback&)> work)
{
    const quint64 id = ++m_commands;
    QMetaObject::invokeMethod(
        m_context,
        [playback = m_playback, id, work = std::move(work)] {
            if (!*playback)
                return;
            (*playback)->command = id;
            work(**playback);
        },
        Qt::QueuedConnection);
}

void QtScreenRecordingEditorMedia::receive(const Report& report)
{
    if (report.item != m_item)
        return;
    // Taken as it stands only once the player has run every command asked
    // of it; until then what was asked stands.
    const bool current = report.command == m_commands;
    if (current) {
        m_position = report.position;
        m_state = report.state;
        m_status = report.status;
    }
    switch (report.kind) {
    case Report::Kind::position:
        if (m_seekTarget && std::abs(report.position - *m_seekTarget) <= 1)
            finishSeek(true);
        break;
    case Report::Kind::status:
        handleStatus(report.status);
        break;
    case Report::Kind::state:
        break;
    case Report::Kind::end:
        m_largestOvershoot = std::max(m_largestOvershoot, report.overshoot);
        if (!current) {
            // Asked for more since: the pause at the old end must not stop it.
            if (isPlaying())
                command([](Playback& p) { p.player.play(); });
            break;
        }
        m_state = QMediaPlayer::PausedState;
        if (!m_seekTarget)
            reportEnd();
        break;
    }
}

void QtScreenRecordingEditorMedia::handleStatus(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::EndOfMedia && m_hasItem)
        reportEnd();
    // A seek asked for while the item loaded reports no new position
    // when it is already there; one the loading dropped is asked again.
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
        return;
    if (m_seekTarget) {
        if (std::abs(m_position - *m_seekTarget) <= 1)
            finishSeek(true);
        else if (isPlaying())
            setPlayerPosition(*m_seekTarget);
        else
            handToPlayer(*m_seekTarget);
    } else if (m_playerTarget && !isPlaying() && std::abs(m_position - *m_playerTarget) > 1) {
        handToPlayer(*m_playerTarget);
    }
}

void QtScreenRecordingEditorMedia::takeFrame()
{
    std::optional<std::pair<quint64, QVideoFrame>> taken;
    {
        std::lock_guard lock(m_frames->mutex);
        taken = std::exchange(m_frames->frame, std::nullopt);
    }
    if (!taken || taken->first != m_item)
        return;
    const QVideoFrame& frame = taken->second;
    showFrame(frame);
    // The pipeline's own pictures carry their time; the stills shown here do not.
    if (m_playerBusy && frame.startTime() >= 0)
        playerSettled();
}

QCoro::Task<ScreenRecordingAssetSummary> QtScreenRecordingEditorMedia::readSummary(QUrl url)
{
    // The cause crosses the thread as text: QFuture would wrap it anonymously.
    // The future is a named local: GCC 12 destroys a lambda temporary inside a
    // co_await expression twice.
    auto reading = QtConcurrent::run(
        readPool(), [path = url.toLocalFile()]() -> std::pair<std::optional<ScreenRecordingAssetSummary>, QString> {
            try {
                return { ScreenRecordingAssetProbe::summary(path), {} };
            } catch (const std::exception& error) {
                return { std::nullopt, QString::fromUtf8(error.what()) };
            }
        });
    const auto read = co_await reading;
    if (!read.first)
        throw std::runtime_error(read.second.toStdString());
    co_return *read.first;
}

QCoro::Task<std::optional<ScreenRecordingVideoTrackFacts>> QtScreenRecordingEditorMedia::readVideoTrack(QUrl url)
{
    auto reading = QtConcurrent::run(
        readPool(), [path = url.toLocalFile()] { return ScreenRecordingAssetProbe::videoTrack(path); });
    co_return co_await reading;
}

void QtScreenRecordingEditorMedia::setItem(std::optional<QUrl> url)
{
    finishSeek(false);
    m_hasItem = url.has_value();
    m_url = url.value_or(QUrl());
    ++m_stillGeneration;
    m_queuedPosition.reset();
    m_playerTarget.reset();
    m_playerBusy = false;
    m_playerBusyGuard.stop();
    const quint64 item = ++m_item;
    m_position = 0;
    m_state = m_hasItem ? QMediaPlayer::PausedState : QMediaPlayer::StoppedState;
    m_status = m_hasItem ? QMediaPlayer::LoadingMedia : QMediaPlayer::NoMedia;
    // Paused, not stopped: the pipeline prerolls, so seeks show their frame.
    command([item, source = m_url, hasItem = m_hasItem](Playback& p) {
        p.forwardEnd.reset();
        p.watchWhileArmed();
        p.landing.reset();
        p.player.stop();
        p.item = item; // what the old item reports on its way out is not this one's
        p.player.setSource(source);
        if (hasItem)
            p.player.pause();
    });
    if (m_hasItem) {
        m_playerBusy = true;
        m_playerBusyGuard.start();
    }
}

void QtScreenRecordingEditorMedia::play()
{
    ++m_stillGeneration; // a still decoded late must not cover playback
    if (!m_hasItem)
        return;
    // Playback starts where the last seek asked, not where the player was.
    const std::optional<qint64> queued = std::exchange(m_queuedPosition, std::nullopt);
    m_playerTarget.reset();
    m_playerBusy = false;
    m_playerBusyGuard.stop();
    if (queued)
        m_position = *queued;
    m_state = QMediaPlayer::PlayingState;
    command([queued](Playback& p) {
        if (queued)
            p.setPosition(*queued);
        p.player.play();
    });
}

void QtScreenRecordingEditorMedia::pause()
{
    if (!isPlaying())
        return;
    m_state = QMediaPlayer::PausedState;
    command([](Playback& p) {
        if (p.player.playbackState() == QMediaPlayer::PlayingState)
            p.player.pause();
    });
}

void QtScreenRecordingEditorMedia::setMuted(bool muted)
{
    command([muted](Playback& p) { p.output.setMuted(muted); });
}

double QtScreenRecordingEditorMedia::currentTime() const
{
    if (!m_hasItem)
        return std::nan("");
    return double(m_queuedPosition.value_or(m_position)) / 1000.0;
}

void QtScreenRecordingEditorMedia::seek(double seconds, std::function<void(bool finished)> completion)
{
    finishSeek(false);
    if (!m_hasItem || !std::isfinite(seconds)) {
        if (completion)
            QMetaObject::invokeMethod(
                this, [completion] { completion(false); }, Qt::QueuedConnection);
        return;
    }
    m_seekTarget = toMs(seconds);
    m_seekCompletion = std::move(completion);
    m_seekDeadline.start();
    // A paused player that is already there reports no new position.
    if (m_position == *m_seekTarget && m_status != QMediaPlayer::LoadingMedia)
        QMetaObject::invokeMethod(
            this,
            [this, target = *m_seekTarget] {
                if (m_seekTarget == target && m_position == target)
                    finishSeek(true);
            },
            Qt::QueuedConnection);
    if (isPlaying()) {
        setPlayerPosition(*m_seekTarget);
        return;
    }
    handToPlayer(*m_seekTarget);
    showStill(seconds);
}

void QtScreenRecordingEditorMedia::setPlayerPosition(qint64 position)
{
    m_position = position;
    command([position](Playback& p) { p.setPosition(position); });
}

void QtScreenRecordingEditorMedia::handToPlayer(qint64 position)
{
    m_playerTarget = position;
    if (m_playerBusy) {
        m_queuedPosition = position;
        return;
    }
    m_queuedPosition.reset();
    if (position == m_position)
        return; // the player ignores it and brings no picture
    m_playerBusy = true;
    m_playerBusyGuard.start();
    setPlayerPosition(position);
}

void QtScreenRecordingEditorMedia::playerSettled()
{
    m_playerBusy = false;
    m_playerBusyGuard.stop();
    if (auto queued = std::exchange(m_queuedPosition, std::nullopt))
        handToPlayer(*queued);
}

void QtScreenRecordingEditorMedia::showStill(double seconds)
{
    const quint64 generation = ++m_stillGeneration;
    const QPointer<QtScreenRecordingEditorMedia> self(this);
    m_stillPool.clear(); // only the latest still matters
    m_stillPool.start([self, generation, still = m_still, path = m_url.toLocalFile(), seconds] {
        QVideoFrame frame;
        {
            std::lock_guard lock(still->mutex);
            try {
                if (!still->reader || still->path != path) {
                    still->reader.reset();
                    still->path = path;
                    still->reader = std::make_unique<ScreenRecordingVideoReader>(path);
                }
                // Made ready here: a 1080p picture's copy is milliseconds.
                if (const QImage image = decodeStill(*still->reader, seconds); !image.isNull())
                    frame = videoFrameOf(image);
            } catch (const std::exception&) {
                still->reader.reset();
            }
        }
        if (!frame.isValid())
            return;
        QMetaObject::invokeMethod(qApp, [self, generation, frame]() mutable {
            if (self && self->m_stillGeneration == generation && !self->isPlaying())
                self->showFrame(frame);
            ScreenRecordingPictureRelease::later(std::move(frame));
        });
    });
}

void QtScreenRecordingEditorMedia::showFrame(const QVideoFrame& frame)
{
    // The picture shown before goes on a worker: a 1080p still's buffer
    // takes milliseconds to hand back.
    QVideoFrame previous = m_sink.videoFrame();
    m_sink.setVideoFrame(frame);
    ScreenRecordingPictureRelease::later(std::move(previous));
}

void QtScreenRecordingEditorMedia::finishSeek(bool finished)
{
    m_seekDeadline.stop();
    m_seekTarget.reset();
    if (auto completion = std::exchange(m_seekCompletion, nullptr))
        completion(finished);
}

void QtScreenRecordingEditorMedia::setForwardPlaybackEnd(std::optional<double> seconds)
{
    const std::optional<double> end = seconds && std::isfinite(*seconds) ? seconds : std::nullopt;
    command([end](Playback& p) {
        p.forwardEnd = end;
        p.endReported = false;
        p.watchWhileArmed();
    });
}

void QtScreenRecordingEditorMedia::reportEnd()
{
    // A copy: a handler may remove observers.
    const auto observers = m_endObservers;
    for (const auto& [id, report] : observers)
        if (m_endObservers.count(id))
            report();
}

ScreenRecordingEditorMedia::ObserverId QtScreenRecordingEditorMedia::addPeriodicTimeObserver(
    int intervalMs, std::function<void(double)> report)
{
    const ObserverId id = ++m_nextObserver;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(intervalMs);
    connect(timer.get(), &QTimer::timeout, this, [this, report = std::move(report)] {
        if (isPlaying())
            report(currentTime());
    });
    timer->start();
    m_timeObservers.emplace(id, std::move(timer));
    return id;
}

ScreenRecordingEditorMedia::ObserverId QtScreenRecordingEditorMedia::addEndObserver(std::function<void()> report)
{
    const ObserverId id = ++m_nextObserver;
    m_endObservers.emplace(id, std::move(report));
    return id;
}

void QtScreenRecordingEditorMedia::removeObserver(ObserverId id)
{
    m_timeObservers.erase(id);
    m_endObservers.erase(id);
}

QCoro::Task<void> QtScreenRecordingEditorMedia::generateTimelineFrames(
    QUrl url, double duration, ScreenRecordingTimelineImageDecoder::FrameHandler onFrame, CancellationToken token)
{
    co_await ScreenRecordingTimelineImageDecoder::loadFrames(std::move(url), duration, std::move(onFrame), token);
}

} // namespace corvane
