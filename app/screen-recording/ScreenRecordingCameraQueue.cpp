/*
 * Runs queued tasks one at a time from the event loop. enqueue appends and schedules, runNext
 * starts the front task, and that task's done call frees the queue and schedules the next.
 * m_scheduled covers the wait for the posted call, m_busy the time until done.
 */
#include "app/screen-recording/ScreenRecordingCameraQueue.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace corvane {

ScreenRecordingCameraQueue::ScreenRecordingCameraQueue(QString label, QObject* parent)
    : QObject(parent)
    , m_label(std::move(label))
{
}

void ScreenRecordingCameraQueue::enqueue(Task task)
{
    m_tasks.push_back(std::move(task));
    scheduleNext();
}

void ScreenRecordingCameraQueue::enqueueSync(std::function<void()> task)
{
    enqueue([task = std::move(task)](const std::function<void()>& done) {
        task();
        done();
    });
}

void ScreenRecordingCameraQueue::scheduleNext()
{
    if (m_busy || m_scheduled || m_tasks.empty())
        return;
    m_scheduled = true;
    // Posted even on the same thread, so a task does not run inside enqueue or inside the done
    // call of the task before it.
    QMetaObject::invokeMethod(this, [this] { runNext(); }, Qt::QueuedConnection);
}

void ScreenRecordingCameraQueue::runNext()
{
    m_scheduled = false;
    if (m_busy || m_tasks.empty())
        return;
    Task task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_busy = true;
    // A task may call `done` late, or after the queue went.
    auto called = std::make_shared<bool>(false);
    QPointer<ScreenRecordingCameraQueue> self(this);
    // Without the flag, a repeated done could clear m_busy while a later task is still running.
    task([self, called] {
        if (*called || !self)
            return;
        *called = true;
        self->m_busy = false;
        self->scheduleNext();
    });
}

} // namespace corvane
