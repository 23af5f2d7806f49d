#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>

namespace corvane {

// Keeps a worker object whose work all runs on one thread: a thread of its
// own, or the constructing thread when `ownThread` is false (tests). The host
// owns the worker and deletes it on the worker's thread.
class WorkerHost final {
public:
    // Takes `worker` (which has no parent) and runs `start` on its thread:
    // queued on a thread of its own, at once inline. An own thread runs at
    // `priority`.
    WorkerHost(QObject* worker, bool ownThread, const QString& threadName, const std::function<void()>& start,
        QThread::Priority priority = QThread::InheritPriority);
    // Deletes the worker, then ends its thread and waits for it.
    ~WorkerHost();
    WorkerHost(const WorkerHost&) = delete;
    WorkerHost& operator=(const WorkerHost&) = delete;

    // The worker's own thread; nullptr when it runs inline.
    QThread* thread() const { return m_thread; }

    // Runs `last` on the worker's thread, then ends the thread, waiting at most
    // `timeoutMs` for it. Inline, `last` runs at once. The worker itself stays
    // until the host goes.
    void stop(const std::function<void()>& last, int timeoutMs);

private:
    QObject* m_worker;
    QThread* m_thread = nullptr;
};

// Runs `work` on `context`'s thread; the future carries its result back.
template <typename T>
QFuture<T> resultOn(QObject* context, std::function<T()> work, Qt::ConnectionType type = Qt::AutoConnection)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        context,
        [promise, work = std::move(work)] {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
            promise->finish();
        },
        type);
    return future;
}

} // namespace corvane
