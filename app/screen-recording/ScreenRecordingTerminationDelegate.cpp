/*
 * Decides whether a quit may go ahead and holds it back while a recording still has work to do.
 * Quit events caught by the filter and termination signals both reach
 * applicationShouldTerminate(), which answers `now`, or starts a single coroutine and answers
 * `later`. That coroutine waits for the coordinator and then calls terminate(), which raises
 * m_terminating so that the filter lets the resulting quit through. Nothing is intercepted until
 * attach() has run.
 */
#include "app/screen-recording/ScreenRecordingTerminationDelegate.h"

#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "core/async/NextTurn.h"
#include "platform/lifecycle/TerminationSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcTermination, "screen-recording.Termination")

} // namespace

ScreenRecordingTerminationDelegate::ScreenRecordingTerminationDelegate(Dependencies d, QObject* parent)
    : QObject(parent)
    , m_coordinator(d.coordinator)
    , m_shortcuts(d.shortcuts)
    , m_signals(d.signals)
    , m_quit(d.quit ? std::move(d.quit) : std::function<void()>([] { QCoreApplication::quit(); }))
{
}

ScreenRecordingTerminationDelegate::~ScreenRecordingTerminationDelegate()
{
    if (m_attached && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void ScreenRecordingTerminationDelegate::attach()
{
    // A second connect would deliver each termination request twice.
    if (m_attached)
        return;
    m_attached = true;
    QCoreApplication::instance()->installEventFilter(this);
    if (m_signals)
        connect(m_signals, &TerminationSignals::terminationRequested, this,
            &ScreenRecordingTerminationDelegate::handleTerminationSignal);
}

void ScreenRecordingTerminationDelegate::applicationDidFinishLaunching()
{
    (m_shortcuts ? *m_shortcuts : ScreenRecordingShortcutManager::shared()).start();
}

ScreenAreaRecordingCoordinator& ScreenRecordingTerminationDelegate::coordinator() const
{
    // A coordinator that was given but has since been destroyed reads as null here, so the shared
    // one takes over.
    return m_coordinator ? *m_coordinator : ScreenAreaRecordingCoordinator::shared();
}

ScreenRecordingTerminationDelegate::TerminateReply ScreenRecordingTerminationDelegate::applicationShouldTerminate()
{
    using Phase = ScreenAreaRecordingCoordinator::Phase;
    const ScreenAreaRecordingCoordinator& recording = coordinator();
    const Phase phase = recording.phase();
    const bool busy = phase != Phase::idle && phase != Phase::copied && phase != Phase::failed;
    // Saving is asked about separately: in phase `copied` with a save still running, `busy` is
    // false but the quit is held all the same.
    if (!recording.isSavingLastRecording() && !busy)
        return TerminateReply::now;
    // A second request during the wind-down joins it; another coroutine would quit twice.
    if (m_isFinishingRecording)
        return TerminateReply::later;
    m_isFinishingRecording = true;
    qCInfo(lcTermination, "Quit held while the screen recording winds down");
    // Runs by itself; the quit follows once it has ended.
    [[maybe_unused]] QCoro::Task<> finishing = finishRecordingThenQuit();
    return TerminateReply::later;
}

QCoro::Task<> ScreenRecordingTerminationDelegate::finishRecordingThenQuit()
{
    // Either object may be destroyed while the coroutine is suspended. Without a coordinator there
    // is nothing to wind down and the quit goes on; without the delegate no member may be touched.
    QPointer<ScreenRecordingTerminationDelegate> self(this);
    QPointer<ScreenAreaRecordingCoordinator> recording(&coordinator());
    // A later turn of the event loop, so the request that was held has been
    // answered before anything quits.
    co_await NextTurn();
    if (self && recording)
        co_await recording->prepareForTermination();
    if (!self)
        co_return;
    // Cleared before quitting, so that after a refused quit a later request can start a new
    // wind-down.
    m_isFinishingRecording = false;
    terminate();
}

void ScreenRecordingTerminationDelegate::terminate()
{
    m_terminating = true;
    m_quit();
    // A quit a window refused must meet the decision again next time.
    m_terminating = false;
}

void ScreenRecordingTerminationDelegate::handleTerminationSignal()
{
    if (applicationShouldTerminate() == TerminateReply::now)
        terminate();
}

bool ScreenRecordingTerminationDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || m_terminating)
        return QObject::eventFilter(watched, event);
    if (applicationShouldTerminate() == TerminateReply::now)
        return false;
    // Returning true keeps the event from the application, and ignoring it tells the sender that
    // the quit was not accepted.
    event->ignore();
    return true;
}

} // namespace corvane
