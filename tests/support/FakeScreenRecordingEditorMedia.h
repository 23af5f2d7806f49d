/*
 * Keeps a player's state in plain members that a test reads and sets, and leaves the passing of
 * time to the test. A seek waits as the single pending request until completeSeek lands it or a
 * newer seek or item supersedes it, while playTo and reachEnd call the registered observers. Reads
 * and frame generation are coroutines that can be left waiting on promises. Nothing is locked, so
 * all calls belong on one thread.
 */
#pragma once

#include "app/screen-recording/ScreenRecordingEditorMedia.h"
#include "core/async/Promise.h"

#include <deque>
#include <map>
#include <stdexcept>

namespace corvane::test {

// The review editor's media layer in memory: reads answer from tables, seeks
// wait until the test completes them, observers run when the test says.
class FakeScreenRecordingEditorMedia final : public ScreenRecordingEditorMedia {
public:
    // The completion hears true when the seek landed, and false when it was superseded or
    // completed as unfinished.
    struct SeekRequest {
        double seconds = 0;
        std::function<void(bool)> completion;
    };

    // Answers by file path; unknown paths read as a playable 12 s recording
    // without a video track.
    std::map<QString, ScreenRecordingAssetSummary> summaries;
    // By file path too; an unknown path answers nullopt, the same as a stored nullopt.
    std::map<QString, std::optional<ScreenRecordingVideoTrackFacts>> tracks;
    // The text becomes the message of the exception thrown. Failures are looked up first, so one
    // wins over a summary for the same path.
    std::map<QString, QString> summaryFailures;
    // Each read takes the next gate, when there is one, and waits for it.
    std::deque<Promise<>> summaryGates;
    std::deque<Promise<>> trackGates;
    // Completes each seek at once.
    bool completeSeeksAtOnce = false;

    // While this is empty, currentTime answers NaN whatever `time` holds.
    std::optional<QUrl> item;
    bool playing = false;
    bool muted = false;
    double time = 0;
    int playCalls = 0;
    std::optional<SeekRequest> pendingSeek;
    // Each position asked for, in order, including seeks that never landed.
    QList<double> seeks;
    std::optional<double> forwardEnd;

    // Both observer maps draw ids from one counter, so an id belongs to at most one of them.
    std::map<ObserverId, std::function<void(double)>> timeObservers;
    std::map<ObserverId, std::function<void()>> endObservers;

    // One call of generateTimelineFrames: the test feeds frames through onFrame, can look at the
    // token, and ends the call through done.
    struct FrameRun {
        ScreenRecordingTimelineImageDecoder::FrameHandler onFrame;
        CancellationToken token;
        Promise<> done;
    };
    QList<std::shared_ptr<FrameRun>> frameRuns;

    QCoro::Task<ScreenRecordingAssetSummary> readSummary(QUrl url) override
    {
        // The gate is taken off the queue before the wait, so a second read that starts meanwhile
        // gets the next one. The tables are read after the wait, so a test can still change the
        // answer while the read hangs.
        if (!summaryGates.empty()) {
            Promise<> gate = summaryGates.front();
            summaryGates.pop_front();
            co_await gate;
        }
        const QString path = url.toLocalFile();
        if (auto failure = summaryFailures.find(path); failure != summaryFailures.end())
            throw std::runtime_error(failure->second.toStdString());
        if (auto found = summaries.find(path); found != summaries.end())
            co_return found->second;
        co_return ScreenRecordingAssetSummary {12, true};
    }
    QCoro::Task<std::optional<ScreenRecordingVideoTrackFacts>> readVideoTrack(QUrl url) override
    {
        if (!trackGates.empty()) {
            Promise<> gate = trackGates.front();
            trackGates.pop_front();
            co_await gate;
        }
        if (auto found = tracks.find(url.toLocalFile()); found != tracks.end())
            co_return found->second;
        co_return std::nullopt;
    }

    void setItem(std::optional<QUrl> url) override
    {
        // The old seek hears false while the old item is still set. `time` keeps its value across
        // the change.
        supersedeSeek();
        item = std::move(url);
        playing = false;
        forwardEnd.reset();
    }
    bool hasItem() const override { return item.has_value(); }
    void play() override
    {
        ++playCalls;
        playing = true;
    }
    void pause() override { playing = false; }
    void setMuted(bool value) override { muted = value; }
    double currentTime() const override { return item ? time : std::nan(""); }
    void seek(double seconds, std::function<void(bool)> completion) override
    {
        // The older completion runs before the new seek is recorded. After seek(3) and seek(5),
        // the first has heard false, completeSeek moves `time` to 5, and `seeks` holds 3 and 5.
        supersedeSeek();
        seeks.append(seconds);
        pendingSeek = SeekRequest {seconds, std::move(completion)};
        if (completeSeeksAtOnce)
            completeSeek();
    }
    void setForwardPlaybackEnd(std::optional<double> seconds) override { forwardEnd = seconds; }

    ObserverId addPeriodicTimeObserver(int, std::function<void(double)> report) override
    {
        // Ids start at 1, so 0 is never handed out.
        timeObservers.emplace(++m_next, std::move(report));
        return m_next;
    }
    ObserverId addEndObserver(std::function<void()> report) override
    {
        endObservers.emplace(++m_next, std::move(report));
        return m_next;
    }
    void removeObserver(ObserverId id) override
    {
        // Erasing an id that a map lacks does nothing, so both can be tried without knowing the
        // kind.
        timeObservers.erase(id);
        endObservers.erase(id);
    }

    QCoro::Task<void> generateTimelineFrames(QUrl, double, ScreenRecordingTimelineImageDecoder::FrameHandler onFrame,
        CancellationToken token) override
    {
        // Shared between this coroutine and the list, so the run outlives whichever lets go first.
        // Cancelling the token does not end the wait by itself; `done` has to resolve.
        auto run = std::make_shared<FrameRun>(FrameRun {std::move(onFrame), token, {}});
        frameRuns.append(run);
        co_await run->done;
    }

    QVideoSink* videoSink() const override { return nullptr; }

    // Lands the seek in flight: the position moves there.
    void completeSeek(bool finished = true)
    {
        if (!pendingSeek)
            return;
        // Moved out and cleared before the completion is called, so a completion that seeks again
        // starts a fresh request instead of superseding this one.
        SeekRequest request = std::move(*pendingSeek);
        pendingSeek.reset();
        if (finished)
            time = request.seconds;
        if (request.completion)
            request.completion(finished);
    }
    // Playback moved to `seconds`: the periodic observers hear of it, and an
    // armed forward end pauses and reports there.
    void playTo(double seconds)
    {
        // With the end armed at 8, playTo(10) stops at 8: playback is already paused when the time
        // observers hear 8, and the end observers follow.
        if (forwardEnd && seconds >= *forwardEnd) {
            time = *forwardEnd;
            playing = false;
            // Runs over a copy because an observer may add or remove observers. One removed during
            // the round is still called in it.
            const auto observers = timeObservers;
            for (const auto& [id, report] : observers)
                report(time);
            reachEnd();
            return;
        }
        time = seconds;
        const auto observers = timeObservers;
        for (const auto& [id, report] : observers)
            report(time);
    }
    // Can also be called directly for an end without an armed stop; it leaves `time` and `playing`
    // as they are.
    void reachEnd()
    {
        const auto observers = endObservers;
        for (const auto& [id, report] : observers)
            report();
    }

private:
    // Drops the waiting seek without moving `time`, and clears it first for the same reason as
    // completeSeek.
    void supersedeSeek()
    {
        if (!pendingSeek)
            return;
        SeekRequest request = std::move(*pendingSeek);
        pendingSeek.reset();
        if (request.completion)
            request.completion(false);
    }

    ObserverId m_next = 0;
};

} // namespace corvane::test
