#pragma once

#include <QtGlobal>

#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane::bench {

// A field of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:"), or -1.
inline qint64 statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field)));
    }
    return -1;
}

// Kilobytes the heap has handed out and not had back, in every malloc
// arena (what the program holds, as against what the arenas keep of it); -1
// where the C library does not say.
inline qint64 heapInUseKilobytes()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
#else
    return -1;
#endif
}

// How the resident set grows from construction to `report`, in its two
// parts: heap and other private memory, and pages of mapped files (a store's,
// when its reads are mapped).
class ResidentGrowth {
public:
    ResidentGrowth()
        : m_anon(statusKilobytes("RssAnon:"))
        , m_file(statusKilobytes("RssFile:"))
    {
    }
    // Megabytes of heap and other private memory since construction.
    double anonMB() const { return double(statusKilobytes("RssAnon:") - m_anon) / 1024.0; }
    void report(benchmark::State& state) const
    {
        state.counters["anon_growth_MB"] = anonMB();
        state.counters["file_growth_MB"] = double(statusKilobytes("RssFile:") - m_file) / 1024.0;
    }

private:
    qint64 m_anon;
    qint64 m_file;
};

// Resident kilobytes of the mappings of the file at `path` (a store's
// database file, say; not its -wal or -shm), from /proc/self/smaps.
inline qint64 mappedKilobytes(const std::string& path)
{
    const std::string suffix = ' ' + path;
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    qint64 total = 0;
    while (std::getline(maps, line)) {
        // A mapping's header starts with its address range; its fields with a name and a colon.
        const auto colon = line.find(':');
        const auto space = line.find(' ');
        if (space != std::string::npos && (colon == std::string::npos || colon > space))
            inside
                = line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
        else if (inside && line.rfind("Rss:", 0) == 0)
            total += std::stoll(line.substr(4));
    }
    return total;
}

// Starts a new peak-RSS window (VmHWM back to the current RSS).
inline void resetPeakResidentMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

} // namespace corvane::bench
