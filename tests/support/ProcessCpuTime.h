#pragma once

#include <sys/resource.h>

namespace corvane::test {

// User and system seconds of every thread of this process so far: unlike the
// wall clock, it does not grow with other programs' load.
inline double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace corvane::test
