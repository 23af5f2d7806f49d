/*
 * Stands in for a network transport with coroutines that park themselves until the test lets them
 * go. A held connect, a held send and a receive on an empty queue each store their handle in a
 * slot of their own; a release, a push, a break or a close takes the handle out and resumes it
 * inside that very call. A resumed operation reads the broken and closed flags to learn how it
 * ended, so those are set before anything is resumed. Each slot has room for one handle, so a test
 * may leave at most one operation of each kind waiting.
 */
#pragma once

#include "realtime/stream/RealtimeStreamTransport.h"

#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <coroutine>
#include <deque>
#include <exception>
#include <optional>
#include <stdexcept>

namespace corvane::test {

// A transport the test drives by hand: messages arrive when pushed, sends
// complete at once or when released, and the connection breaks on demand.
// Everything runs on the test's thread.
class ScriptedStreamTransport final : public RealtimeStreamTransport {
public:
    struct Sent {
        QByteArray bytes;
        // Absent for audio; `audio` and `controls` split the list on this.
        std::optional<RealtimeStreamControl> control;
    };

    // Set before the client uses it.
    bool holdConnect = false;
    bool holdSends = false;
    bool failConnect = false;
    RealtimeTransportFailureContext context;

    std::optional<QNetworkRequest> request;
    QList<Sent> sent;
    int closeCount = 0;

    bool connectPending() const { return m_connecting != nullptr; }
    bool sendPending() const { return m_sending != nullptr; }

    void releaseConnect() { resume(m_connecting, nullptr); }
    void releaseSend() { resume(m_sending, nullptr); }
    void push(const QString& text)
    {
        // Queued before the resume, because the woken `receive` looks at the queue again at once.
        m_incoming.push_back(text);
        resume(m_receiving, nullptr);
    }
    // The connection breaks: pending and later operations fail. A held
    // connect still returns only when released, as a real one returns once
    // the socket is under way, whatever happens to it later.
    void breakConnection(RealtimeTransportFailureContext failure)
    {
        context = failure;
        // Set before `failAll`: a woken `receive` that found no flag and no message would wait
        // again.
        m_broken = true;
        failAll();
    }

    QList<QByteArray> audio() const
    {
        QList<QByteArray> out;
        for (const Sent& s : sent)
            if (!s.control)
                out.append(s.bytes);
        return out;
    }
    QList<RealtimeStreamControl> controls() const
    {
        QList<RealtimeStreamControl> out;
        for (const Sent& s : sent)
            if (s.control)
                out.append(*s.control);
        return out;
    }

    QCoro::Task<> connect(QNetworkRequest r) override
    {
        request = r;
        if (holdConnect)
            co_await Wait { m_connecting };
        // Tested after the hold, so a held connect fails when released.
        if (failConnect)
            throw std::runtime_error("refused");
    }
    QCoro::Task<QString> receive() override
    {
        // The queue comes before the flags: with two messages pushed and then a break, two
        // receives still return text and the third throws.
        while (m_incoming.empty()) {
            if (m_broken || m_closed)
                throw std::runtime_error("connection lost");
            co_await Wait { m_receiving };
        }
        QString text = m_incoming.front();
        m_incoming.pop_front();
        co_return text;
    }
    QCoro::Task<> send(QByteArray bytes) override { return write({ bytes, std::nullopt }); }
    QCoro::Task<> sendControl(RealtimeStreamControl control) override { return write({ {}, control }); }
    QCoro::Task<RealtimeTransportFailureContext> failureContext() override
    {
        // Closing hides the context, even one set by an earlier break.
        co_return m_closed ? RealtimeTransportFailureContext {} : context;
    }
    QCoro::Task<> close() override
    {
        // Counts repeated calls too, which otherwise do nothing.
        ++closeCount;
        if (m_closed)
            co_return;
        m_closed = true;
        failAll();
    }

private:
    struct Wait {
        std::coroutine_handle<>& slot;
        bool await_ready() const noexcept { return false; }
        // The outcome is not passed through here; the resumed code reads the flags itself.
        void await_suspend(std::coroutine_handle<> handle) { slot = handle; }
        void await_resume() const { }
    };

    QCoro::Task<> write(Sent item)
    {
        if (m_broken || m_closed)
            throw std::runtime_error("connection lost");
        // Recorded before the hold, so a held send is visible in `sent` even if it later throws.
        sent.append(item);
        if (holdSends) {
            co_await Wait { m_sending };
            if (m_broken || m_closed)
                throw std::runtime_error("connection lost");
        }
    }
    void resume(std::coroutine_handle<>& slot, std::nullptr_t)
    {
        // The slot is emptied before resuming, since the resumed coroutine may park in the same
        // slot again.
        if (std::coroutine_handle<> handle = std::exchange(slot, {}))
            handle.resume();
    }
    void failAll()
    {
        resume(m_sending, nullptr);
        resume(m_receiving, nullptr);
    }

    std::deque<QString> m_incoming;
    std::coroutine_handle<> m_connecting;
    std::coroutine_handle<> m_receiving;
    std::coroutine_handle<> m_sending;
    bool m_broken = false;
    bool m_closed = false;
};

} // namespace corvane::test
