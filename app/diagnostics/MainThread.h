#pragma once

#include <QString>

#include <pthread.h>

namespace corvane {

// The main thread's identity, recorded once at start-up, so diagnostics can
// tell it from other threads.
class MainThread {
public:
    static const char* const name; // "cv.main"

    // Records the calling thread as the main thread and gives it its name.
    // On Linux the main thread's name is also the process's short name.
    static void recordAndName();
    static bool isRecorded();
    static pthread_t handle();
    // The calling thread's system name.
    static QString currentName();
};

} // namespace corvane
