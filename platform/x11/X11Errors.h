#pragma once

struct _XDisplay;

namespace corvane {

// Xlib reports protocol errors through one process-wide handler whose
// default ends the process. A connection whose errors are trapped has them
// recorded for the call that caused them instead. Any thread.
void trapErrors(_XDisplay* display);
// The first error since the last call (0 for none), after the server has
// answered all requests.
int takeError(_XDisplay* display);
void untrapErrors(_XDisplay* display);

} // namespace corvane
