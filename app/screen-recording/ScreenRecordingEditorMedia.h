#pragma once

#include "app/screen-recording/ScreenRecordingTimelineImageDecoder.h"
#include "core/async/CancellationToken.h"

#include <QObject>
#include <QSizeF>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVideoSink;

namespace corvane {

// What the review editor needs to know of a recording before it plays it.
struct ScreenRecordingAssetSummary {
    double duration = 0; // seconds; may be 0 or not finite for a broken file
    bool isPlayable = false; // a decodable video or audio stream
};

// The first video stream's facts; each part missing when it cannot be read.
struct ScreenRecordingVideoTrackFacts {
    std::optional<double> nominalFrameRate;
    std::optional<QSizeF> displaySize; // natural size turned by the display matrix
};

// The review editor's playback and reading of a recording, behind one
// interface so the player's rules run on a fake in tests. Main thread only;
// the reads run off it.
class ScreenRecordingEditorMedia : public QObject {
    Q_OBJECT
public:
    using ObserverId = quint64;
    using QObject::QObject;

    // Both throw std::runtime_error when the file cannot be opened at all.
    virtual QCoro::Task<ScreenRecordingAssetSummary> readSummary(QUrl url) = 0;
    // None without a video stream or when the stream list cannot be read.
    virtual QCoro::Task<std::optional<ScreenRecordingVideoTrackFacts>> readVideoTrack(QUrl url) = 0;

    // The item played; none clears it.
    virtual void setItem(std::optional<QUrl> url) = 0;
    virtual bool hasItem() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setMuted(bool muted) = 0;
    virtual double currentTime() const = 0;
    // Exact seek; `completion` runs once on the main thread, with false when a
    // newer seek or a new item superseded it.
    virtual void seek(double seconds, std::function<void(bool finished)> completion) = 0;
    // Playback pauses and reports its end at `seconds`; none plays to the
    // item's natural end.
    virtual void setForwardPlaybackEnd(std::optional<double> seconds) = 0;

    // `report` runs with the position every `intervalMs` while installed.
    virtual ObserverId addPeriodicTimeObserver(int intervalMs, std::function<void(double seconds)> report) = 0;
    // `report` runs when playback reaches the forward end or the item's end.
    virtual ObserverId addEndObserver(std::function<void()> report) = 0;
    virtual void removeObserver(ObserverId id) = 0;

    // Decodes the strip's thumbnails off the main thread at low priority and
    // hands each back on the main thread, in order; stops once `token` is
    // cancelled.
    virtual QCoro::Task<void> generateTimelineFrames(QUrl url, double duration,
        ScreenRecordingTimelineImageDecoder::FrameHandler onFrame, CancellationToken token)
        = 0;

    // Where the video is shown; null for a layer without pictures.
    virtual QVideoSink* videoSink() const = 0;
};

} // namespace corvane
