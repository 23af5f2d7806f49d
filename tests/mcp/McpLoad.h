#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>

#include <atomic>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace corvane::test {

// Busy threads on two of the CPUs this process may use; the calling thread
// is held to the same two while the load lives, so a process it starts
// meanwhile shares them with the load.
class CpuLoad {
public:
    explicit CpuLoad(int threads = 4)
    {
        sched_getaffinity(0, sizeof m_before, &m_before);
        CPU_ZERO(&m_loaded);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &m_loaded);
                ++taken;
            }
        }
        sched_setaffinity(0, sizeof m_loaded, &m_loaded);
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                pthread_setaffinity_np(pthread_self(), sizeof m_loaded, &m_loaded);
                unsigned spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin * 1664525u + 1013904223u;
                m_sink.store(spin, std::memory_order_relaxed);
            });
        }
    }
    ~CpuLoad()
    {
        m_stop.store(true);
        for (std::thread& thread : m_threads)
            thread.join();
        sched_setaffinity(0, sizeof m_before, &m_before);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    cpu_set_t m_before;
    cpu_set_t m_loaded;
    std::atomic<bool> m_stop { false };
    std::atomic<unsigned> m_sink { 0 };
    std::vector<std::thread> m_threads;
};

// The newline-framed replies a running corvane-mcp has written so far,
// gathered until `count` are there or `timeoutMs` passes.
inline QList<QByteArray> readReplyLines(QProcess& process, QByteArray& buffer, int count, int timeoutMs = 10000)
{
    QList<QByteArray> lines;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        qsizetype lf;
        while (lines.size() < count && (lf = buffer.indexOf('\n')) >= 0) {
            lines.append(buffer.left(lf));
            buffer.remove(0, lf + 1);
        }
        if (lines.size() >= count || timer.elapsed() > timeoutMs)
            return lines;
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            return lines;
        process.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - timer.elapsed())));
        buffer += process.readAllStandardOutput();
    }
}

} // namespace corvane::test
