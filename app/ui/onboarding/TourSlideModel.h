#pragma once

#include <QList>
#include <QObject>

#include <array>

namespace corvane {

class Clock;

// One page of the onboarding tour: the flags its illustration follows and
// the script that raises them at fixed times after the page comes into view.
// Leaving the page clears everything at once so the script plays again next
// time. Steps still due then, and a running progress timer, are left to run:
// they only raise flags of a page nobody sees. Main thread.
class TourSlideModel final : public QObject {
    Q_OBJECT
public:
    enum class Flag { appeared, showOverlay, isRecording, showLine1, showLine2, showLine3, showPaste, showProgress };
    static constexpr int flagCount = 8;

    // Raises `flag` `atMs` after the page came into view, springing with a
    // response of `springResponseMs`.
    struct Step {
        qint64 atMs;
        Flag flag;
        qint64 springResponseMs;
    };

    static constexpr qint64 progressTickMs = 50;
    static constexpr int progressStepPercent = 4;

    // The script of tour page 0 to 3.
    static QList<Step> script(int page);

    TourSlideModel(int page, Clock& clock, QObject* parent = nullptr);

    int page() const { return m_page; }
    bool flag(Flag flag) const { return m_flags[std::size_t(flag)]; }
    // Page 2's transcription bar, 0 to 1, in whole per cent so the shown
    // percentage never falls a step short.
    double progress() const { return m_progressPercent / 100.0; }
    int progressPercent() const { return m_progressPercent; }
    bool isProgressDone() const { return m_progressPercent >= 100; }
    int runningProgressTimers() const { return m_progressTimers; }

    void startAnimation();
    void resetAnimation();
    // One tick of the progress timer; false once the timer stopped itself.
    bool advanceProgress();

Q_SIGNALS:
    // `springResponseMs` 0: set at once, without animation.
    void flagChanged(TourSlideModel::Flag flag, bool value, qint64 springResponseMs);
    // `animated`: a linear step of one tick.
    void progressChanged(bool animated);

private:
    void setFlag(Flag flag, bool value, qint64 springResponseMs);
    void startProgress();
    void scheduleProgressTick();

    int m_page;
    Clock& m_clock;
    std::array<bool, flagCount> m_flags {};
    int m_progressPercent = 0;
    int m_progressTimers = 0;
};

} // namespace corvane
