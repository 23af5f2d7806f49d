#pragma once

#include "app/screen-recording/ScreenRecordingEditorMedia.h"

#include <QMediaPlayer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVideoSink>

#include <map>
#include <memory>

namespace corvane {

// The editor's media over QMediaPlayer. Qt reports no seek completion and has
// no forward playback end, so both are made here: a seek completes when the
// position first lands at its target (or after a second at the latest), and
// while an end is armed and playing the position is watched every 10 ms on
// the player's thread and playback paused there.
//
// The player lives on a thread of its own: building its pipeline for a new
// source, and a paused pipeline's seeks, block their caller for milliseconds
// to half a second. Calls here post to it and return; what they read is the
// player's state as last reported, or as last asked for while the player has
// not caught up yet. Its pictures are handed on to `videoSink()` here.
class QtScreenRecordingEditorMedia final : public ScreenRecordingEditorMedia {
    Q_OBJECT
public:
    explicit QtScreenRecordingEditorMedia(QObject* parent = nullptr);
    ~QtScreenRecordingEditorMedia() override;

    QCoro::Task<ScreenRecordingAssetSummary> readSummary(QUrl url) override;
    QCoro::Task<std::optional<ScreenRecordingVideoTrackFacts>> readVideoTrack(QUrl url) override;

    void setItem(std::optional<QUrl> url) override;
    bool hasItem() const override { return m_hasItem; }
    void play() override;
    void pause() override;
    void setMuted(bool muted) override;
    double currentTime() const override;
    void seek(double seconds, std::function<void(bool finished)> completion) override;
    void setForwardPlaybackEnd(std::optional<double> seconds) override;

    ObserverId addPeriodicTimeObserver(int intervalMs, std::function<void(double seconds)> report) override;
    ObserverId addEndObserver(std::function<void()> report) override;
    void removeObserver(ObserverId id) override;

    QCoro::Task<void> generateTimelineFrames(QUrl url, double duration,
        ScreenRecordingTimelineImageDecoder::FrameHandler onFrame, CancellationToken token) override;

    QVideoSink* videoSink() const override { return const_cast<QVideoSink*>(&m_sink); }
    // How far past an armed end playback got before it paused, the most seen (seconds).
    double largestEndOvershoot() const { return m_largestOvershoot; }

private:
    struct Playback;
    struct FrameSlot;
    struct StillReader;
    // What the player thread tells: its state when it sent this, and why.
    struct Report {
        enum class Kind { position, status, state, end };
        Kind kind = Kind::position;
        quint64 item = 0; // the item it is about
        quint64 command = 0; // the last command it had run
        qint64 position = 0; // ms
        QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;
        QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
        double overshoot = 0; // seconds, for an end
    };

    // Runs `work` on the player thread, after every command posted before it.
    void command(std::function<void(Playback&)> work);
    void receive(const Report& report);
    void handleStatus(QMediaPlayer::MediaStatus status);
    void takeFrame();
    void showFrame(const QVideoFrame& frame);
    void setPlayerPosition(qint64 position);
    bool isPlaying() const { return m_state == QMediaPlayer::PlayingState; }
    void finishSeek(bool finished);
    void handToPlayer(qint64 position);
    void playerSettled();
    void showStill(double seconds);
    void reportEnd();

    QVideoSink m_sink;
    bool m_hasItem = false;
    std::optional<qint64> m_seekTarget; // ms
    std::function<void(bool)> m_seekCompletion;
    QTimer m_seekDeadline;
    // A paused GStreamer pipeline takes a seek only after the last one has
    // prerolled, and blocks its thread until then (half a second at 1080p):
    // while one is in flight the newest position waits here, and the still
    // below shows it meanwhile.
    bool m_playerBusy = false;
    std::optional<qint64> m_queuedPosition; // ms
    // The last position asked of the paused player, asked again when a
    // loading item dropped it after its seek was reported.
    std::optional<qint64> m_playerTarget; // ms
    QTimer m_playerBusyGuard;
    double m_largestOvershoot = 0;
    // The player as last reported, or as last asked for.
    quint64 m_item = 0;
    quint64 m_commands = 0;
    qint64 m_position = 0; // ms
    QMediaPlayer::PlaybackState m_state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus m_status = QMediaPlayer::NoMedia;
    // Qt 6.4's GStreamer player shows no new picture for a seek while
    // paused: the frame there is decoded here and handed to the sink.
    std::shared_ptr<StillReader> m_still;
    QThreadPool m_stillPool;
    quint64 m_stillGeneration = 0;
    QUrl m_url;
    ObserverId m_nextObserver = 0;
    std::map<ObserverId, std::unique_ptr<QTimer>> m_timeObservers;
    std::map<ObserverId, std::function<void()>> m_endObservers;
    // How long the player thread may take to end; one that hangs past it is
    // left to the process's end rather than holding the caller.
    static constexpr int threadEndMs = 1500;

    // Last: the player thread ends before anything it reports to.
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr; // on the player thread; commands run there
    // Made, used and ended on the player thread only; shared with the work
    // posted there, which may outlive this object.
    std::shared_ptr<std::unique_ptr<Playback>> m_playback;
    std::shared_ptr<FrameSlot> m_frames; // the player's newest picture, on its way here
};

} // namespace corvane
