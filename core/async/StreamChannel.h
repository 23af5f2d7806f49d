#pragma once

#include "core/async/NextEmission.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace corvane {

// The signals of a StreamChannel (a template cannot declare its own).
class StreamChannelSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void updated();
    // The consumer has gone.
    void cancelled();
};

// The shared state between a stream's producer and its consumer: values wait
// in an unbounded queue, so a slow consumer never holds the producer up.
// Main thread.
template <typename T> class StreamChannel : public StreamChannelSignals {
public:
    void yield(T value)
    {
        if (m_finished || m_cancelled)
            return;
        m_queue.push_back(std::move(value));
        Q_EMIT updated();
    }
    // Ends the stream normally, or with `error`. Later calls change nothing.
    void finish(std::exception_ptr error = nullptr)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_error = std::move(error);
        Q_EMIT updated();
    }

    bool isFinished() const { return m_finished; }
    // The consumer has gone: the producer should stop and let go of its
    // connection.
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        m_queue.clear();
        Q_EMIT cancelled();
        Q_EMIT updated();
    }

    bool hasPending() const { return !m_queue.empty(); }
    T take()
    {
        T value = std::move(m_queue.front());
        m_queue.pop_front();
        return value;
    }
    std::exception_ptr error() const { return m_error; }

private:
    std::deque<T> m_queue;
    bool m_finished = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
};

// The consumer's end of a stream. Dropping it cancels the producer, which
// closes the stream's connection.
template <typename T> class EventStream {
public:
    explicit EventStream(std::shared_ptr<StreamChannel<T>> channel)
        : m_channel(std::move(channel))
    {
    }
    ~EventStream()
    {
        if (m_channel)
            m_channel->cancel();
    }
    EventStream(EventStream&&) noexcept = default;
    EventStream& operator=(EventStream&& other) noexcept
    {
        if (this != &other) {
            if (m_channel)
                m_channel->cancel();
            m_channel = std::move(other.m_channel);
        }
        return *this;
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // The next value in order; nothing once the stream has ended normally.
    // A stream that ended with an error throws it after its last value.
    QCoro::Task<std::optional<T>> next()
    {
        // Keeps the channel alive even if this handle goes away meanwhile.
        const std::shared_ptr<StreamChannel<T>> channel = m_channel;
        if (!channel)
            co_return std::nullopt;
        while (!channel->hasPending() && !channel->isFinished() && !channel->isCancelled())
            co_await NextEmission(static_cast<StreamChannelSignals*>(channel.get()), &StreamChannelSignals::updated);
        if (channel->hasPending())
            co_return channel->take();
        if (channel->error())
            std::rethrow_exception(channel->error());
        co_return std::nullopt;
    }

private:
    std::shared_ptr<StreamChannel<T>> m_channel;
};

} // namespace corvane
