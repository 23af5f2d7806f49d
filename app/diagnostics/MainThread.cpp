/*
 * Keeps the main thread's pthread handle and system name; recordAndName() has to run on that
 * thread before handle() identifies it.
 */
#include "app/diagnostics/MainThread.h"

#include <QThread>

#include <atomic>

namespace corvane {

namespace {
std::atomic<bool> g_recorded { false };
pthread_t g_handle {};
} // namespace

const char* const MainThread::name = "cv.main";

void MainThread::recordAndName()
{
    g_handle = pthread_self();
    // Stored after the handle, so a thread that sees isRecorded() return true reads a finished
    // handle.
    g_recorded.store(true);
    pthread_setname_np(pthread_self(), name);
    QThread::currentThread()->setObjectName(QString::fromLatin1(name));
}

bool MainThread::isRecorded() { return g_recorded.load(); }

pthread_t MainThread::handle() { return g_handle; }

QString MainThread::currentName()
{
    char buffer[32] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return QString::fromLocal8Bit(buffer);
}

} // namespace corvane
