#pragma once

#include <atomic>

namespace corvane {

// Passes of the main loop in a row that did not go to sleep.
struct SpinStreakCounter {
    int currentStreak = 0;
    int maxStreak = 0;

    // A pass of the loop that looks at its sources.
    void pass()
    {
        ++currentStreak;
        if (currentStreak > maxStreak)
            maxStreak = currentStreak;
    }
    // The loop is about to wait for work.
    void sleep() { currentStreak = 0; }
    // The longest streak since the last drain; both streaks start afresh.
    int drain()
    {
        const int longest = maxStreak;
        currentStreak = 0;
        maxStreak = 0;
        return longest;
    }
};

// Counts how long the main loop spins without sleeping, for the energy
// snapshots. It wraps the poll function of glib's default main context (each
// poll is one pass; a poll that may wait ends the streak) and, without glib,
// follows the event dispatcher's awake/aboutToBlock. Main thread.
class RunLoopSpinObserver {
public:
    static RunLoopSpinObserver& shared();

    // Installs the counting once; nothing off the main thread.
    void install();
    bool isInstalled() const { return m_installed; }
    // True while the main loop waits in its poll; read by the sampler's
    // signal handler, so it is a lock-free atomic.
    static bool isWaitingInPoll() { return s_waitingInPoll.load(std::memory_order_relaxed); }

    int takeMaxStreak() { return m_counter.drain(); }
    SpinStreakCounter& counter() { return m_counter; }

private:
    SpinStreakCounter m_counter;
    bool m_installed = false;
    static std::atomic<bool> s_waitingInPoll;
    friend struct SpinPoll;
};

} // namespace corvane
