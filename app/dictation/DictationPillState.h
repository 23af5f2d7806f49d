#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace corvane {

// What the dictation pill shows.
struct DictationPillState {
    enum class Kind {
        idle,
        recording,
        waitingForAudio,
        processing,
        preparingModel,
        success,
        error,
        // Something the user must read and act on (where their text went):
        // shown whole, wrapped, until dismissed or its time is up.
        notice,
        ttsSynthesizing,
        ttsPlaying,
    };
    Kind kind = Kind::idle;
    double recordingDuration = 0; // recording
    QList<double> levels; // recording
    QString message; // error, notice

    static DictationPillState idle() { return {}; }
    static DictationPillState recording(double duration, QList<double> levels)
    {
        return { Kind::recording, duration, std::move(levels), {} };
    }
    static DictationPillState error(QString message) { return { Kind::error, 0, {}, std::move(message) }; }
    static DictationPillState notice(QString message) { return { Kind::notice, 0, {}, std::move(message) }; }
    static DictationPillState of(Kind kind) { return { kind, 0, {}, {} }; }

    friend bool operator==(const DictationPillState&, const DictationPillState&) = default;
};

// The pill view's inputs, rebuilt on every change.
struct UnifiedDictationPill {
    DictationPillState state;
    std::function<void()> onTap;
    std::function<void()> onIdleTap;
    QString hotkeyString;
    bool showHint = true;
    double idleWidth = 44;
    double idleHeight = 8;
    double expandedHeight = 38;

    // Draws as `other` does, past the state (the taps are not drawn).
    bool looksLike(const UnifiedDictationPill& other) const
    {
        return hotkeyString == other.hotkeyString && showHint == other.showHint && idleWidth == other.idleWidth
            && idleHeight == other.idleHeight && expandedHeight == other.expandedHeight;
    }
};

// The floating pill panel; the overlay controller drives it. Main thread.
class DictationPillWindow {
public:
    virtual ~DictationPillWindow() = default;
    // Replaces what the pill shows (a 360 x 100 frame, centred).
    virtual void setContent(const UnifiedDictationPill& pill) = 0;
    virtual void setAlpha(double alpha) = 0;
    // Fades to `alpha` over `durationMs`.
    virtual void animateAlpha(double alpha, int durationMs) = 0;
    // On top of every window, whichever application is active.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

} // namespace corvane
