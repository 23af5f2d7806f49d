#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace corvane {

// `co_await NextEmission(sender, &Sender::signal)` resumes once, on the next
// turn of the event loop, after the next emission of `signal` (or when the
// sender is destroyed). Unlike QCoro 0.8's qCoro(sender, &signal), a burst of
// emissions before the waiter runs again resumes it only once, so signals
// that fire in runs (readyRead, "more events") are safe to wait on.
template <typename Sender, typename Signal> class NextEmission {
public:
    NextEmission(Sender* sender, Signal signal)
        : m_sender(sender)
        , m_signal(signal)
    {
    }
    // Movable until it is awaited (the awaiting machinery may move it).
    NextEmission(NextEmission&&) noexcept = default;
    NextEmission& operator=(NextEmission&&) noexcept = default;

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        m_context = std::make_unique<QObject>();
        m_emitted = QObject::connect(m_sender.data(), m_signal, m_context.get(), [this] { wake(); });
        m_destroyed = QObject::connect(m_sender.data(), &QObject::destroyed, m_context.get(), [this] { wake(); });
    }

    void await_resume() const noexcept { }

private:
    void wake()
    {
        QObject::disconnect(m_emitted);
        QObject::disconnect(m_destroyed);
        // Queued on the awaiter's own context: if the waiting coroutine is
        // destroyed meanwhile, the call is dropped with it.
        QMetaObject::invokeMethod(
            m_context.get(), [waiting = m_waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::unique_ptr<QObject> m_context;
    QMetaObject::Connection m_emitted;
    QMetaObject::Connection m_destroyed;
    std::coroutine_handle<> m_waiting;
};

} // namespace corvane
