#pragma once

#include "app/screen-recording/ScreenRecordingEditorMedia.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QThreadPool>
#include <QTimer>
#include <QVideoSink>

#include <map>

namespace corvane {

// The editor's media over QMediaPlayer. Qt reports no seek completion and has
// no forward playback end, so both are made here: a seek completes when the
// position first lands at its target (or after a second at the latest), and
// while an end is armed and playing the position is watched every 10 ms and
// playback paused there.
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
    void setMuted(bool muted) override { m_output.setMuted(muted); }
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
    struct StillReader;
    void finishSeek(bool finished);
    void handToPlayer(qint64 position);
    void playerSettled();
    void showStill(double seconds);
    void reportEnd();
    void watchEnd();

    QAudioOutput m_output;
    QVideoSink m_sink;
    QMediaPlayer m_player; // after its output and sink, which it plays into
    bool m_hasItem = false;
    std::optional<qint64> m_seekTarget; // ms
    std::function<void(bool)> m_seekCompletion;
    QTimer m_seekDeadline;
    // A paused GStreamer pipeline takes a seek only after the last one has
    // prerolled, and blocks the caller until then (half a second at 1080p):
    // while one is in flight the newest position waits here, and the still
    // below shows it meanwhile.
    bool m_playerBusy = false;
    std::optional<qint64> m_queuedPosition; // ms
    // The last position asked of the paused player, asked again when a
    // loading item dropped it after its seek was reported.
    std::optional<qint64> m_playerTarget; // ms
    QTimer m_playerBusyGuard;
    std::optional<double> m_forwardEnd;
    QTimer m_endWatch;
    double m_largestOvershoot = 0;
    // Qt 6.4's GStreamer player shows no new picture for a seek while
    // paused: the frame there is decoded here and handed to the sink.
    std::shared_ptr<StillReader> m_still;
    QThreadPool m_stillPool;
    quint64 m_stillGeneration = 0;
    QUrl m_item;
    ObserverId m_nextObserver = 0;
    std::map<ObserverId, std::unique_ptr<QTimer>> m_timeObservers;
    std::map<ObserverId, std::function<void()>> m_endObservers;
};

} // namespace corvane
