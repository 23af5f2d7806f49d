#pragma once

#include <QHash>
#include <QString>

#include <sys/types.h>

namespace corvane {

// CPU use of the process's threads, read from /proc. Each instance reports
// the use since its own previous sample; a thread it has not seen before
// counts from the thread's start. Any thread; one caller per instance.
class ProcessCPUDiagnostics {
public:
    struct ThreadCPUDiagnostics {
        // Percent of one core, summed over the threads; -1 when unreadable.
        double totalCPU = -1;
        double topThreadCPU = -1;
        int threadCount = -1;
        // Up to three busiest threads, "%.1f%%" each, joined with ",".
        QString top3Description = QStringLiteral("error");
        // The same with names: "%.1f%%[name]".
        QString top3WithNames = QStringLiteral("error");
        bool topThreadIsMain = false;
    };

    // `taskFolder` is "/proc/self/task" outside tests; the main thread is the
    // one whose id is the process id.
    explicit ProcessCPUDiagnostics(QString taskFolder = QStringLiteral("/proc/self/task"), pid_t mainThreadId = 0);

    ThreadCPUDiagnostics sample();

private:
    struct Seen {
        quint64 ticks = 0;
        double at = 0; // seconds since boot
    };

    QByteArray m_taskFolder;
    pid_t m_mainThreadId;
    QHash<pid_t, Seen> m_previous;
};

// Reads a small /proc file into `buffer` without allocating; the length read,
// or -1 when it cannot be read.
qint64 readProcFile(const char* path, char* buffer, qint64 size);

} // namespace corvane
