#pragma once

#include <QtGlobal>

namespace corvane::FreedMemory {

// Gives the pages of freed heap memory back to the system, in every malloc
// arena: a thread's arena otherwise keeps the peak of the largest job it ran
// for the rest of the process's life. It costs some milliseconds and holds
// each arena's lock while it walks it, so it is for the end of a large
// one-off job (a full pull, a build of the text index), once per job, never
// per change and never on the main thread. `job`, a literal, names the job
// in the log.
void release(const char* job);

// The same on a thread of Qt's global pool, for a job that ends on the main
// thread. Asks made while one still waits are answered by that one.
void releaseInBackground(const char* job);

// How many releases have finished in this process.
quint64 releaseCount();

} // namespace corvane::FreedMemory
