#pragma once

#include "core/telemetry/RemoteLogger.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RunTask.h"

#include <QUuid>

#include <optional>

namespace corvane::test {

// The error an exception pointer holds, when it is of type E.
template <typename E> std::optional<E> errorAs(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Runs `task` to its end, moving `clock` on in one-second steps whenever
// something waits on it. Network time-outs run on the real clock, so only the
// waits of the code under test are moved.
template <typename T> T runWithClock(QCoro::Task<T> task, FakeClock& clock, int timeoutMs = 5000)
{
    bool done = false;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!done && clock.pendingTimers() > 0)
            clock.advance(1000);
    });
    ticker.start();
    auto wrapped = [&]() -> QCoro::Task<T> {
        struct Done {
            bool& flag;
            ~Done() { flag = true; }
        } guard { done };
        co_return co_await std::move(task);
    };
    return runTask(wrapped(), timeoutMs);
}

// Finds the remote-log records written after it was made (the shared logger
// keeps the last 50 records whether or not it sends them).
class RemoteLogProbe {
public:
    RemoteLogProbe()
        : m_marker(QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        RemoteLogger::shared().log(m_marker, RemoteLogger::Level::debug);
        waitUntil([&] { return !since().empty() || markerSeen(); });
    }

    std::vector<RemoteLogger::LogEntry> since() const
    {
        const auto entries = runTask(RemoteLogger::shared().recentEntries());
        std::vector<RemoteLogger::LogEntry> out;
        bool seen = false;
        for (const auto& entry : entries) {
            if (seen)
                out.push_back(entry);
            else if (entry.message == m_marker)
                seen = true;
        }
        return out;
    }

    // The first record with `message` written since the probe was made,
    // waiting a little for records still on their way.
    std::optional<RemoteLogger::LogEntry> find(const QString& message, int timeoutMs = 2000) const
    {
        std::optional<RemoteLogger::LogEntry> found;
        waitUntil(
            [&] {
                for (const auto& entry : since()) {
                    if (entry.message == message) {
                        found = entry;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    int count(const QString& message) const
    {
        int n = 0;
        for (const auto& entry : since())
            n += entry.message == message ? 1 : 0;
        return n;
    }

private:
    bool markerSeen() const
    {
        for (const auto& entry : runTask(RemoteLogger::shared().recentEntries())) {
            if (entry.message == m_marker)
                return true;
        }
        return false;
    }

    QString m_marker;
};

} // namespace corvane::test
