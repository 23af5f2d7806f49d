#include "app/screen-recording/QtScreenRecordingEditorMedia.h"

#include "app/screen-recording/ScreenRecordingAssetProbe.h"
#include "app/screen-recording/ScreenRecordingVideoReader.h"

#include <QPointer>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <mutex>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>

#include <cmath>
#include <cstring>

namespace corvane {

namespace {

qint64 toMs(double seconds) { return qint64(std::llround(seconds * 1000.0)); }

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

QtScreenRecordingEditorMedia::QtScreenRecordingEditorMedia(QObject* parent)
    : ScreenRecordingEditorMedia(parent)
{
    m_player.setAudioOutput(&m_output);
    m_player.setVideoSink(&m_sink);
    m_seekDeadline.setSingleShot(true);
    m_seekDeadline.setInterval(1000);
    connect(&m_seekDeadline, &QTimer::timeout, this, [this] { finishSeek(true); });
    // The pipeline's own pictures carry their time; the stills shown here do not.
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (m_playerBusy && frame.startTime() >= 0)
            playerSettled();
    });
    // A seek that brings no picture (past the last frame, a broken stream)
    // frees the player after a while.
    m_playerBusyGuard.setSingleShot(true);
    m_playerBusyGuard.setInterval(1000);
    connect(&m_playerBusyGuard, &QTimer::timeout, this, &QtScreenRecordingEditorMedia::playerSettled);
    m_still = std::make_shared<StillReader>();
    m_stillPool.setMaxThreadCount(1);
    m_endWatch.setInterval(10);
    m_endWatch.setTimerType(Qt::PreciseTimer);
    connect(&m_endWatch, &QTimer::timeout, this, &QtScreenRecordingEditorMedia::watchEnd);
    connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        if (m_seekTarget && std::abs(position - *m_seekTarget) <= 1)
            finishSeek(true);
    });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && m_hasItem)
            reportEnd();
        // A seek asked for while the item loaded reports no new position
        // when it is already there; one the loading dropped is asked again.
        if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
            return;
        if (m_seekTarget) {
            if (std::abs(m_player.position() - *m_seekTarget) <= 1)
                finishSeek(true);
            else if (m_player.playbackState() == QMediaPlayer::PlayingState)
                m_player.setPosition(*m_seekTarget);
            else
                handToPlayer(*m_seekTarget);
        } else if (m_playerTarget && m_player.playbackState() != QMediaPlayer::PlayingState
            && std::abs(m_player.position() - *m_playerTarget) > 1) {
            handToPlayer(*m_playerTarget);
        }
    });
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        if (state == QMediaPlayer::PlayingState && m_forwardEnd)
            m_endWatch.start();
        else
            m_endWatch.stop();
    });
}

QtScreenRecordingEditorMedia::~QtScreenRecordingEditorMedia()
{
    ++m_stillGeneration;
    m_stillPool.clear();
    m_stillPool.waitForDone();
    m_endObservers.clear();
    m_timeObservers.clear();
    m_seekCompletion = nullptr;
}

QCoro::Task<ScreenRecordingAssetSummary> QtScreenRecordingEditorMedia::readSummary(QUrl url)
{
    // The cause crosses the thread as text: QFuture would wrap it anonymously.
    // The future is a named local: GCC 12 destroys a lambda temporary inside a
    // co_await expression twice.
    auto reading = QtConcurrent::run(
        [path = url.toLocalFile()]() -> std::pair<std::optional<ScreenRecordingAssetSummary>, QString> {
            try {
                return {ScreenRecordingAssetProbe::summary(path), {}};
            } catch (const std::exception& error) {
                return {std::nullopt, QString::fromUtf8(error.what())};
            }
        });
    const auto read = co_await reading;
    if (!read.first)
        throw std::runtime_error(read.second.toStdString());
    co_return *read.first;
}

QCoro::Task<std::optional<ScreenRecordingVideoTrackFacts>> QtScreenRecordingEditorMedia::readVideoTrack(QUrl url)
{
    auto reading = QtConcurrent::run([path = url.toLocalFile()] { return ScreenRecordingAssetProbe::videoTrack(path); });
    co_return co_await reading;
}

void QtScreenRecordingEditorMedia::setItem(std::optional<QUrl> url)
{
    finishSeek(false);
    m_forwardEnd.reset();
    m_endWatch.stop();
    m_player.stop();
    m_hasItem = url.has_value();
    m_item = url.value_or(QUrl());
    ++m_stillGeneration;
    m_queuedPosition.reset();
    m_playerTarget.reset();
    m_playerBusy = false;
    m_playerBusyGuard.stop();
    m_player.setSource(m_item);
    // Paused, not stopped: the pipeline prerolls, so seeks show their frame.
    if (m_hasItem) {
        m_player.pause();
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
    if (auto queued = std::exchange(m_queuedPosition, std::nullopt))
        m_player.setPosition(*queued);
    m_playerTarget.reset();
    m_playerBusy = false;
    m_playerBusyGuard.stop();
    m_player.play();
}

void QtScreenRecordingEditorMedia::pause()
{
    if (m_player.playbackState() == QMediaPlayer::PlayingState)
        m_player.pause();
}

double QtScreenRecordingEditorMedia::currentTime() const
{
    if (!m_hasItem)
        return std::nan("");
    return double(m_queuedPosition.value_or(m_player.position())) / 1000.0;
}

void QtScreenRecordingEditorMedia::seek(double seconds, std::function<void(bool finished)> completion)
{
    finishSeek(false);
    if (!m_hasItem || !std::isfinite(seconds)) {
        if (completion)
            QMetaObject::invokeMethod(this, [completion] { completion(false); }, Qt::QueuedConnection);
        return;
    }
    m_seekTarget = toMs(seconds);
    m_seekCompletion = std::move(completion);
    m_seekDeadline.start();
    // A paused player that is already there reports no new position.
    if (m_player.position() == *m_seekTarget && m_player.mediaStatus() != QMediaPlayer::LoadingMedia)
        QMetaObject::invokeMethod(this, [this, target = *m_seekTarget] {
            if (m_seekTarget == target && m_player.position() == target)
                finishSeek(true);
        }, Qt::QueuedConnection);
    if (m_player.playbackState() == QMediaPlayer::PlayingState) {
        m_player.setPosition(*m_seekTarget);
        return;
    }
    handToPlayer(*m_seekTarget);
    showStill(seconds);
}

void QtScreenRecordingEditorMedia::handToPlayer(qint64 position)
{
    m_playerTarget = position;
    if (m_playerBusy) {
        m_queuedPosition = position;
        return;
    }
    m_queuedPosition.reset();
    if (position == m_player.position())
        return; // the player ignores it and brings no picture
    m_playerBusy = true;
    m_playerBusyGuard.start();
    m_player.setPosition(position);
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
    m_stillPool.start([self, generation, still = m_still, path = m_item.toLocalFile(), seconds] {
        QImage image;
        {
            std::lock_guard lock(still->mutex);
            try {
                if (!still->reader || still->path != path) {
                    still->reader.reset();
                    still->path = path;
                    still->reader = std::make_unique<ScreenRecordingVideoReader>(path);
                }
                image = decodeStill(*still->reader, seconds);
            } catch (const std::exception&) {
                still->reader.reset();
            }
        }
        if (image.isNull())
            return;
        QMetaObject::invokeMethod(qApp, [self, generation, image] {
            if (!self || self->m_stillGeneration != generation
                || self->m_player.playbackState() == QMediaPlayer::PlayingState)
                return;
            const QVideoFrame frame = videoFrameOf(image);
            if (frame.isValid())
                self->m_sink.setVideoFrame(frame);
        });
    });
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
    m_forwardEnd = seconds && std::isfinite(*seconds) ? seconds : std::nullopt;
    if (m_forwardEnd && m_player.playbackState() == QMediaPlayer::PlayingState)
        m_endWatch.start();
    else if (!m_forwardEnd)
        m_endWatch.stop();
}

void QtScreenRecordingEditorMedia::watchEnd()
{
    if (!m_forwardEnd || m_seekTarget)
        return;
    if (const qint64 position = m_player.position(); position >= toMs(*m_forwardEnd)) {
        m_player.pause();
        m_largestOvershoot = std::max(m_largestOvershoot, double(position) / 1000.0 - *m_forwardEnd);
        m_endWatch.stop();
        reportEnd();
    }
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
        if (m_player.playbackState() == QMediaPlayer::PlayingState)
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
