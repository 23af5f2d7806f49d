#pragma once

#include <QtGlobal>

#include <cstring>
#include <fstream>
#include <string>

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

// Starts a new peak-RSS window (VmHWM back to the current RSS).
inline void resetPeakResidentMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

} // namespace corvane::bench
