/*
 * Computes each thread's share of one core from the tick counters in its /proc stat file. sample()
 * lists the task folder, reads and parses each thread's line, and compares it with what the
 * previous sample stored for that thread id. The stored values are then replaced, so the calls
 * themselves set the measuring interval. The threads are finally sorted to give the total and the
 * busiest three.
 */
#include "app/diagnostics/ProcessCPUDiagnostics.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

struct ThreadUse {
    double percent;
    QString name;
    bool isMain;
};

// Thread start times in /proc count from boot, suspend included, so the clock has to be
// CLOCK_BOOTTIME for the two to be subtracted.
double secondsSinceBoot()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// utime + stime and the start time (both in clock ticks) and the name from
// one "/proc/<pid>/task/<tid>/stat" line. The name is in parentheses and may
// itself hold spaces and parentheses, so the fields start after the last ")".
bool parseStat(const char* text, qint64 length, quint64& ticks, quint64& start, QString& name)
{
    const char* open = static_cast<const char*>(memchr(text, '(', size_t(length)));
    const char* close = nullptr;
    // Searching from the end finds the closing parenthesis even inside odd names: "42 (a) b) S"
    // gives the name "a) b".
    for (const char* p = text + length - 1; p >= text; --p) {
        if (*p == ')') {
            close = p;
            break;
        }
    }
    if (!open || !close || close < open)
        return false;
    name = QString::fromUtf8(open + 1, close - open - 1);
    // Fields after the name, counted from 3 (state).
    const char* p = close + 1;
    const char* end = text + length;
    quint64 utime = 0, stime = 0;
    bool haveStart = false;
    // Field 3 is a letter, which strtoull reads as 0 without harm because only fields 14, 15 and
    // 22 are used. strtoull needs the terminator that readProcFile writes.
    for (int field = 3; field <= 22 && p < end; ++field) {
        while (p < end && *p == ' ')
            ++p;
        char* next = nullptr;
        const unsigned long long value = strtoull(p, &next, 10);
        if (field == 14)
            utime = value;
        else if (field == 15)
            stime = value;
        else if (field == 22) {
            start = value;
            haveStart = next != p;
        }
        // Steps to the next space rather than to where the number ended, so a non-numeric field
        // still counts as one field.
        while (p < end && *p != ' ')
            ++p;
    }
    ticks = utime + stime;
    return haveStart;
}

QString percentText(double percent) { return QString::asprintf("%.1f%%", percent); }

} // namespace

// Keeps one byte for the terminator, so at most size - 1 bytes are returned and longer content is
// cut. The size must be at least 1. Only a failed open gives -1; a read error later returns what
// had arrived.
qint64 readProcFile(const char* path, char* buffer, qint64 size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    qint64 total = 0;
    while (total < size - 1) {
        const ssize_t n = ::read(fd, buffer + total, size_t(size - 1 - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    buffer[total] = '\0';
    return total;
}

// An id of 0 stands for the process id, which on Linux is also the main thread's id.
ProcessCPUDiagnostics::ProcessCPUDiagnostics(QString taskFolder, pid_t mainThreadId)
    : m_taskFolder(taskFolder.toLocal8Bit())
    , m_mainThreadId(mainThreadId ? mainThreadId : ::getpid())
{
}

ProcessCPUDiagnostics::ThreadCPUDiagnostics ProcessCPUDiagnostics::sample()
{
    ThreadCPUDiagnostics result;
    DIR* dir = ::opendir(m_taskFolder.constData());
    if (!dir)
        return result;
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    const double now = secondsSinceBoot();
    QHash<pid_t, Seen> seen;
    QList<ThreadUse> uses;
    int listed = 0;
    char path[512];
    char text[1024];
    while (dirent* entry = ::readdir(dir)) {
        // Passes over "." and "..", as thread folders start with a digit.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        // Counted before the read, so threadCount includes threads whose stat could not be used.
        ++listed;
        const pid_t tid = pid_t(strtol(entry->d_name, nullptr, 10));
        snprintf(path, sizeof path, "%s/%s/stat", m_taskFolder.constData(), entry->d_name);
        const qint64 length = readProcFile(path, text, sizeof text);
        quint64 ticks = 0, start = 0;
        QString name;
        // A thread that ended while we listed is skipped, like an unreadable one.
        if (length <= 0 || !parseStat(text, length, ticks, start, name))
            continue;
        const auto previous = m_previous.constFind(tid);
        // At 100 ticks per second, a new thread with 250 ticks that started 10 s ago shows 25%. If
        // it has 300 ticks one second later, the 50 new ones show 50%.
        const Seen base = previous != m_previous.constEnd() ? *previous : Seen { 0, double(start) / ticksPerSecond };
        const double elapsed = now - base.at;
        // A count below the stored one can mean the id now belongs to another thread; it gives 0
        // instead of an unsigned wrap.
        const double used = ticks >= base.ticks ? double(ticks - base.ticks) / ticksPerSecond : 0.0;
        // Ticks are coarse, so a short interval could come out above one full core; the cap
        // prevents that.
        const double percent = elapsed > 0 ? std::min(used / elapsed * 100.0, 100.0) : 0.0;
        const bool isMain = tid == m_mainThreadId;
        if (isMain && name.isEmpty())
            name = QStringLiteral("main");
        uses.append({ percent, name, isMain });
        seen.insert(tid, { ticks, now });
    }
    ::closedir(dir);
    if (listed == 0)
        return result;
    // Replacing the whole table forgets ended threads. An empty listing returns earlier and keeps
    // the old baseline.
    m_previous = std::move(seen);

    std::stable_sort(
        uses.begin(), uses.end(), [](const ThreadUse& a, const ThreadUse& b) { return a.percent > b.percent; });
    // The fields start at -1 for "unreadable", so the sum has to begin from 0.
    result.totalCPU = 0;
    for (const ThreadUse& use : uses)
        result.totalCPU += use.percent;
    result.threadCount = listed;
    result.topThreadCPU = uses.isEmpty() ? 0 : uses.first().percent;
    result.topThreadIsMain = !uses.isEmpty() && uses.first().isMain;
    QStringList plain, named;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, uses.size()); ++i) {
        plain << percentText(uses[i].percent);
        named << percentText(uses[i].percent) + QLatin1Char('[') + uses[i].name + QLatin1Char(']');
    }
    result.top3Description = plain.join(QLatin1Char(','));
    result.top3WithNames = named.join(QLatin1Char(','));
    return result;
}

} // namespace corvane
