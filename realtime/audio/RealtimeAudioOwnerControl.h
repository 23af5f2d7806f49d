#pragma once

#include <mutex>
#include <optional>

namespace corvane {

// The part of a live audio session that the capture engine, the writers and
// the coordinator change from their own threads: the timeline's origin and
// end, pause and resume, and what they report about lost audio. Every field
// is read and written under one short lock, never held across a call out.
class RealtimeAudioOwnerControl {
public:
    struct State {
        std::optional<double> origin;
        std::optional<double> end;
        bool paused = false;
        std::optional<double> lastTransition;
        bool writerLoss = false;
        bool invalidTransition = false;
        bool timelineUnresolved = false;
    };

    // A valid host time: finite and not negative (-0.0 counts as 0).
    static bool isValidTime(double t);

    explicit RealtimeAudioOwnerControl(std::optional<double> origin);

    // Refused transitions set `invalidTransition` and change nothing else.
    void pause(double at);
    bool resume(double at);
    // Set once; later ends are ignored.
    void end(double at);
    // Keeps the first valid origin.
    void setOriginIfUnset(double at);
    void noteWriterLoss();
    void markTimelineUnresolved();

    State state() const;

private:
    mutable std::mutex m_lock;
    State m_state;
};

} // namespace corvane
