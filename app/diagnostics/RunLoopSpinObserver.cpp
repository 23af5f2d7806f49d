/*
 * Watches how often the main event loop passes its poll and how often it may sleep there, feeding
 * a streak counter and a waiting flag. install() picks one of two routes: with Qt's glib
 * dispatcher it wraps the context's poll function, otherwise it listens to the dispatcher's awake
 * and aboutToBlock signals.
 */
#include "app/diagnostics/RunLoopSpinObserver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>

namespace corvane {

std::atomic<bool> RunLoopSpinObserver::s_waitingInPoll { false };

namespace {
GPollFunc g_originalPoll = nullptr;
// Another thread may iterate the default context; only the main loop counts.
thread_local bool t_isMainLoop = false;
} // namespace

struct SpinPoll {
    static gint poll(GPollFD* fds, guint count, gint timeout)
    {
        // Other threads go straight to the original poll, so they touch neither the counter nor
        // the flag.
        if (!t_isMainLoop)
            return g_originalPoll(fds, count, timeout);
        SpinStreakCounter& counter = RunLoopSpinObserver::shared().m_counter;
        counter.pass();
        // A zero timeout returns at once, so it counts as a pass without a sleep. Any other value
        // may block, including the negative one for no limit.
        if (timeout == 0)
            return g_originalPoll(fds, count, timeout);
        counter.sleep();
        // Relaxed order is enough for a lone flag that publishes no other data.
        RunLoopSpinObserver::s_waitingInPoll.store(true, std::memory_order_relaxed);
        const gint ready = g_originalPoll(fds, count, timeout);
        RunLoopSpinObserver::s_waitingInPoll.store(false, std::memory_order_relaxed);
        return ready;
    }
};

RunLoopSpinObserver& RunLoopSpinObserver::shared()
{
    static RunLoopSpinObserver observer;
    return observer;
}

// Must run on the application's thread, since t_isMainLoop is set for the calling thread. A call
// that comes too early returns without marking anything installed, so it can be repeated.
void RunLoopSpinObserver::install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (m_installed || !app || QThread::currentThread() != app->thread())
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (!dispatcher)
        return;
    m_installed = true;
    if (dispatcher->inherits("QEventDispatcherGlib")) {
        // Qt's main-thread glib dispatcher runs the default context.
        GMainContext* context = g_main_context_default();
        t_isMainLoop = true;
        // Saved before the replacement goes in, because SpinPoll::poll calls it on every path.
        g_originalPoll = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, &SpinPoll::poll);
        return;
    }
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
        s_waitingInPoll.store(false, std::memory_order_relaxed);
        m_counter.pass();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
        m_counter.sleep();
        s_waitingInPoll.store(true, std::memory_order_relaxed);
    });
}

} // namespace corvane
