/*
 * Couples one edit plan with one media item and publishes the state of both through getters and
 * signals. load() has to finish before playback can start; after that, edits rewrite the plan, and
 * seeks turn its kept ranges into bounded stretches of playback. Cut marks are a selection only:
 * they change the plan when applyCut() runs and are cleared by an edit that changes it. Work that
 * finishes later is matched by id against m_activeLoad, m_activeSeek and m_timelineGenerationID,
 * and a null id means nothing is awaited.
 */
#pragma once

#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingEditorMedia.h"
#include "app/screen-recording/ScreenRecordingFormat.h"
#include "app/screen-recording/ScreenRecordingTimelineImageDecoder.h"
#include "core/async/CancellationToken.h"

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

// The review editor's model: opens a recording, plays only what the edit
// keeps, makes the timeline's thumbnails and holds the edit with its undo
// history. Main thread only. Each published field signals only a real change
// (an edit that rewrites the plan in place and every thumbnail update always
// signal); `changed` follows every one of them but the playhead, which
// playback moves many times a second: it has `playheadChanged` alone.
class ScreenRecordingGIFEditorPlayer : public QObject {
    Q_OBJECT
public:
    using EditChangeHandler = std::function<void(const ScreenRecordingEditPlan&)>;
    // Times are in source seconds. A range from normalizedCutRange() lies inside the trim and is
    // at least shortestLength long.
    struct CutRange {
        double start = 0;
        double end = 0;
        bool operator==(const CutRange&) const = default;
    };

    static constexpr int undoLimit = 50;
    // In seconds. Also the floor for the distance between the trim ends when a frame is shorter
    // than this.
    static constexpr double shortestLength = 0.01;
    // A cut must take more than this many seconds off the kept length, so rounding noise does not
    // count as a cut.
    static constexpr double shortestShortening = 0.000001;
    // How far short of a range's end, in seconds, the position may be and still count as having
    // reached it.
    static constexpr double segmentEndTolerance = 0.00001;
    static constexpr int timeUpdateIntervalMs = 50;

    // Takes the media layer; the real one over QMediaPlayer when none is given.
    explicit ScreenRecordingGIFEditorPlayer(std::unique_ptr<ScreenRecordingEditorMedia> media = nullptr,
        QObject* parent = nullptr);
    ~ScreenRecordingGIFEditorPlayer() override;

    // Published.
    const ScreenRecordingEditPlan& plan() const { return m_plan; }
    double playhead() const { return m_playhead; }
    bool isPlaying() const { return m_isPlaying; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    std::optional<double> markedStart() const { return m_markedStart; }
    std::optional<double> markedEnd() const { return m_markedEnd; }
    bool canUndo() const { return m_canUndo; }
    // Empty unless the format is MP4 and a usable rate was measured; measuredFPS() keeps the rate
    // for either format.
    std::optional<double> sourceFPS() const { return m_sourceFPS; }
    std::optional<QSizeF> sourcePixelSize() const { return m_sourcePixelSize; }
    const QList<ScreenRecordingTimelineFrame>& timelineFrames() const { return m_timelineFrames; }

    // Internal, read by the editor and tests.
    ScreenRecordingEditorMedia& media() const { return *m_media; }
    double frameDuration() const { return m_frameDuration; }
    std::optional<double> measuredFPS() const { return m_measuredFPS; }
    std::optional<double> playbackSegmentEnd() const { return m_playbackSegmentEnd; }
    int undoDepth() const { return int(m_undoStack.size()); }
    bool isTrimGestureActive() const { return m_trimGestureStart.has_value(); }
    bool isSeeking() const { return !m_activeSeek.isNull(); }

    // Loading and playback. `load` reports failure only through
    // `errorMessage`; a cancelled `token` ends it without effect.
    QCoro::Task<void> load(QUrl url, int framesPerSecond, ScreenRecordingFormat format,
        std::optional<ScreenRecordingEditPlan> initialEdit, EditChangeHandler onEditChange,
        CancellationToken token = {});
    void applyFormat(ScreenRecordingFormat format, int framesPerSecond);
    void togglePlayback();
    void seek(double time, bool resume);
    void scrub(double time);
    void stop();
    // Returns the time itself if it is kept, otherwise the start of the next kept range, or
    // nothing after the last one.
    std::optional<double> nextKeptTime(double time) const;

    // Edits.
    void undo();
    bool hasEdits() const;
    void setTrimStart(double time);
    void setTrimEnd(double time);
    void beginTrimGesture();
    // Pairs with beginTrimGesture(): the trim changes made between the two become one undo entry.
    void endTrimGesture();
    void resetEdits();
    void clearMarks();
    std::optional<CutRange> normalizedCutRange(double a, double b) const;
    std::optional<CutRange> suggestedCutRange() const;
    void beginCutSelection();
    void setCutSelection(double a, double b);
    void setMarkedStart(double time);
    void setMarkedEnd(double time);
    std::optional<ScreenRecordingEditPlan> planAfterCut() const;
    std::optional<double> durationAfterCut() const;
    bool canApplyCut() const;
    bool applyCut();
    // Does nothing unless a removed range has exactly these bounds.
    void restoreRange(double start, double end);

    // The observers' handlers, public for the tables.
    void handleTimeUpdate(double seconds);
    void handleSegmentEnd();
    void receiveTimelineFrame(int index, std::optional<QImage> image, double time, const QUuid& generation);

    static QString loadFailedText();
    static double keptLength(const ScreenRecordingEditPlan& plan);

Q_SIGNALS:
    void planChanged();
    void playheadChanged();
    void isPlayingChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void markedStartChanged();
    void markedEndChanged();
    void canUndoChanged();
    void sourceFPSChanged();
    void sourcePixelSizeChanged();
    void timelineFramesChanged();
    void changed();

private:
    // Defined in the source file, so it can be used only there.
    template <typename T> void publish(T& field, T value, void (ScreenRecordingGIFEditorPlayer::*signal)());
    void setPlan(ScreenRecordingEditPlan plan, bool always);
    void setPlayhead(double time);
    void setTimelineFrames(QList<ScreenRecordingTimelineFrame> frames);
    void setPlaying(bool playing);
    void setMarks(std::optional<double> start, std::optional<double> end);
    void failLoad(const QString& cause);
    void startTimelineFrames(const QUrl& url, double duration, const CancellationToken& loadToken);
    void pauseMedia();
    double firstKeptStartOrTrimStart() const;

    void editStep(const std::function<void(ScreenRecordingEditPlan&)>& change);
    void pushUndo(const ScreenRecordingEditPlan& plan);
    double trimGap() const;

    // Not null after construction, since the constructor supplies a default; the methods use it
    // unchecked.
    std::unique_ptr<ScreenRecordingEditorMedia> m_media;

    ScreenRecordingEditPlan m_plan;
    double m_playhead = 0;
    bool m_isPlaying = false;
    // Starts true, so togglePlayback() and suggestedCutRange() refuse to act before a first load.
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    std::optional<double> m_markedStart;
    std::optional<double> m_markedEnd;
    bool m_canUndo = false;
    std::optional<double> m_sourceFPS;
    std::optional<QSizeF> m_sourcePixelSize;
    QList<ScreenRecordingTimelineFrame> m_timelineFrames;

    // Both are registered by load() once the item is set, and removed by stop().
    std::optional<ScreenRecordingEditorMedia::ObserverId> m_observer;
    std::optional<ScreenRecordingEditorMedia::ObserverId> m_endObserver;
    QUuid m_activeLoad;
    // Set from the start of a seek until its callback; handleTimeUpdate() and handleSegmentEnd()
    // do nothing meanwhile.
    QUuid m_activeSeek;
    // Plans as they were before each step, newest last.
    QList<ScreenRecordingEditPlan> m_undoStack;
    // The plan when the drag began. While set, editStep() adds no undo entries.
    std::optional<ScreenRecordingEditPlan> m_trimGestureStart;
    EditChangeHandler m_onEditChange;
    // Seconds per frame, replaced by load() and applyFormat(). It sets the trim gap and how far
    // before an end the preview seeks.
    double m_frameDuration = 1.0 / 15.0;
    std::optional<double> m_measuredFPS;
    // The end of the kept range being played; a seek without resume clears it.
    std::optional<double> m_playbackSegmentEnd;
    // Held only while thumbnails are being made, so that stop(), a newer run or the destructor can
    // cancel them.
    std::optional<CancellationToken> m_timelineTask;
    QUuid m_timelineGenerationID;
};

} // namespace corvane
