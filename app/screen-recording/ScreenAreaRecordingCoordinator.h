#pragma once

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// The coordinator of one area screen recording at a time, as the interface
// sees it: its phase, its last finished recording, and the session actions.
// The shared instance stays idle (no recording, every action a no-op) until
// the recording engine installs its own.
class ScreenAreaRecordingCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, selecting, preparing, recording, finishing, reviewing, copied, failed };
    Q_ENUM(Phase)

    explicit ScreenAreaRecordingCoordinator(QObject* parent = nullptr);

    static ScreenAreaRecordingCoordinator& shared();
    // Replaces the shared instance (the engine at start-up, tests); nothing
    // goes back to the idle one.
    static void setShared(ScreenAreaRecordingCoordinator* coordinator);

    Phase phase() const { return m_phase; }
    const std::optional<QUrl>& lastRecordingURL() const { return m_lastRecordingURL; }
    bool isSavingLastRecording() const { return m_isSavingLastRecording; }

    // Brings the running session to the front, or starts a new one.
    virtual void showActiveSession();
    // Puts the last recording on the clipboard again.
    virtual void copyAgain();
    virtual void previewLastRecording();
    virtual void showLastRecordingInFinder();
    // The recording shortcut's and the menu entry's action: advances the
    // flow by its phase. Nothing while a quit is under way or the last
    // recording is being saved.
    virtual void toggle();
    // Winds down whatever selection, recording, review or save runs, so the
    // application can quit; completes when all of it has ended, never throws.
    virtual QCoro::Task<> prepareForTermination();

Q_SIGNALS:
    // Any of the three published values changed.
    void changed();

protected:
    void setPhase(Phase phase);
    void setLastRecordingURL(std::optional<QUrl> url);
    void setSavingLastRecording(bool saving);

private:
    Phase m_phase = Phase::idle;
    std::optional<QUrl> m_lastRecordingURL;
    bool m_isSavingLastRecording = false;
};

} // namespace corvane
