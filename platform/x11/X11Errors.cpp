#include "platform/x11/X11Errors.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace corvane {

namespace {

// Xlib reports protocol errors through one process-wide handler whose
// default ends the process. Errors of our connections are recorded for the
// call that caused them; others go to the handler that was there before.
std::mutex gErrorMutex;
std::map<Display*, int> gTrapped;
XErrorHandler gPreviousHandler = nullptr;

int onXError(Display* display, XErrorEvent* event)
{
    {
        const std::lock_guard lock(gErrorMutex);
        const auto it = gTrapped.find(display);
        if (it != gTrapped.end()) {
            if (it->second == 0)
                it->second = event->error_code;
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

} // namespace

void trapErrors(Display* display)
{
    static std::once_flag installed;
    std::call_once(installed, [] { gPreviousHandler = XSetErrorHandler(onXError); });
    const std::lock_guard lock(gErrorMutex);
    gTrapped[display] = 0;
}

// The first error since the last call, after the server has answered all.
int takeError(Display* display)
{
    XSync(display, False);
    const std::lock_guard lock(gErrorMutex);
    const int error = gTrapped[display];
    gTrapped[display] = 0;
    return error;
}

void untrapErrors(Display* display)
{
    const std::lock_guard lock(gErrorMutex);
    gTrapped.erase(display);
}

} // namespace corvane
