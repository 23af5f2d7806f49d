/*
 * Takes stack samples of the main thread from other threads and sums them up by kind of work.
 * After registerMainThread() has noted the stack bounds and installed the signal handler, a
 * capture opens a request in the shared slot, signals the main thread and waits on a semaphore
 * while the handler walks the frame pointers into the caller's buffer. The addresses become text
 * back on the capturing thread. sample() repeats this, sorts each stack into a phase by its
 * library names and ranks the stacks that were not parked.
 */
#include "app/diagnostics/MainThreadSampler.h"

#include "app/diagnostics/AppLogs.h"
#include "app/diagnostics/MainThread.h"
#include "app/diagnostics/RunLoopSpinObserver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

namespace corvane::MainThreadSampler {

namespace {

// How long a capture waits for the main thread's handler.
constexpr long answerTimeoutNs = 5'000'000;
// The top two bits of the request word are flags and the lower 62 carry the sequence number; a
// word of 0 means that no request is open.
constexpr std::uint64_t busyBit = std::uint64_t(1) << 63;
constexpr std::uint64_t doneBit = std::uint64_t(1) << 62;

struct Registration {
    std::atomic<pid_t> tid { 0 };
    std::uintptr_t stackTop = 0;
    std::uintptr_t stackBottom = 0;
    int signal = 0;
};
Registration g_main;

// The one open request. `request` holds its sequence number while it waits
// for the handler; the handler claims it (busyBit) before writing and marks
// it done; a capture that gives up clears it, so a late signal finds nothing
// to write into.
struct Slot {
    std::atomic<std::uint64_t> request { 0 };
    std::uintptr_t* frames = nullptr;
    int max = 0;
    int count = 0;
    bool waitingInPoll = false;
};
Slot g_slot;
sem_t g_answered;
std::mutex g_captureMutex; // one capture at a time; never taken by the handler
// A plain integer is enough, as it changes under g_captureMutex.
std::uint64_t g_sequence = 0;

// On other architectures this returns false, the walk stores no frame and the capture comes back
// empty.
bool readRegisters(void* context, std::uintptr_t& pc, std::uintptr_t& fp, std::uintptr_t& sp)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    pc = std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    fp = std::uintptr_t(uc->uc_mcontext.gregs[REG_RBP]);
    sp = std::uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
    return true;
#elif defined(__aarch64__)
    pc = std::uintptr_t(uc->uc_mcontext.pc);
    fp = std::uintptr_t(uc->uc_mcontext.regs[29]);
    sp = std::uintptr_t(uc->uc_mcontext.sp);
    return true;
#else
    (void)uc;
    (void)pc;
    (void)fp;
    (void)sp;
    return false;
#endif
}

// Runs on the main thread inside the signal: no allocation, lock, logging
// or unwinder; only reads of its own stack between the interrupted stack
// pointer and the stack's top.
void walkFrames(void* context)
{
    std::uintptr_t pc = 0, fp = 0, sp = 0;
    if (!readRegisters(context, pc, fp, sp))
        return;
    std::uintptr_t* frames = g_slot.frames;
    const int max = g_slot.max;
    int count = 0;
    frames[count++] = pc;
    // The handler's own frames lie below the interrupted stack pointer, so the walk starts no
    // lower than that.
    const std::uintptr_t lowest = std::max(g_main.stackBottom, sp);
    std::uintptr_t previous = 0;
    while (count < max) {
        // Each frame pointer must be above the last one, which rules out loops, and leave room for
        // the 16 bytes read below. With a stack top of 0x8000, 0x7ff0 is still accepted and 0x8000
        // ends the walk. Code that uses the register for other data usually fails one of these
        // tests, which ends the walk early.
        if (fp <= previous || fp % 16 != 0 || fp < lowest || fp > g_main.stackTop - 16)
            break;
        // A frame record is two words: the caller's frame pointer, then the return address. A zero
        // return address marks the outermost frame.
        const std::uintptr_t returnAddress = reinterpret_cast<const std::uintptr_t*>(fp)[1];
        if (returnAddress == 0)
            break;
        frames[count++] = returnAddress;
        previous = fp;
        fp = reinterpret_cast<const std::uintptr_t*>(fp)[0];
    }
    g_slot.count = count;
}

void onCaptureSignal(int, siginfo_t*, void* context)
{
    // The interrupted code may be about to read errno, so the handler must leave it as it found
    // it.
    const int savedErrno = errno;
    std::uint64_t open = g_slot.request.load(std::memory_order_acquire);
    // The handler and a capture that gives up both compare-and-swap the same word, so just one of
    // them wins. A signal that finds no open request, or one already claimed or done, writes
    // nothing.
    if (open != 0 && (open & (busyBit | doneBit)) == 0
        && g_slot.request.compare_exchange_strong(open, open | busyBit, std::memory_order_acq_rel)) {
        g_slot.waitingInPoll = RunLoopSpinObserver::isWaitingInPoll();
        walkFrames(context);
        // The release store comes after the frames and count are written, so a capture that sees
        // doneBit also sees them.
        g_slot.request.store(open | doneBit, std::memory_order_release);
        sem_post(&g_answered);
    }
    errno = savedErrno;
}

pid_t currentThreadId() { return pid_t(::gettid()); }

// Waits without a limit, so it is meant for a request the handler has already claimed, since every
// claim ends in a post.
void waitForAnswer()
{
    while (sem_wait(&g_answered) != 0 && errno == EINTR) { }
}

bool waitForAnswer(long timeoutNs)
{
    timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // sem_timedwait takes an absolute realtime deadline and rejects nanoseconds of a full second
    // or more, hence the carry: 998,000,000 + 5,000,000 becomes one more second and 3,000,000 ns.
    deadline.tv_nsec += timeoutNs;
    deadline.tv_sec += deadline.tv_nsec / 1'000'000'000;
    deadline.tv_nsec %= 1'000'000'000;
    while (sem_timedwait(&g_answered, &deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool startsWithAny(const QString& text, std::initializer_list<QLatin1StringView> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&](QLatin1StringView p) { return text.startsWith(p); });
}

} // namespace

void registerMainThread()
{
    // Does nothing when already registered or when called from a thread other than the one
    // MainThread::recordAndName() recorded, so that call has to come first.
    if (g_main.tid.load() != 0 || !MainThread::isRecorded() || !pthread_equal(pthread_self(), MainThread::handle()))
        return;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* lowest = nullptr;
    size_t size = 0;
    const int got = pthread_attr_getstack(&attr, &lowest, &size);
    pthread_attr_destroy(&attr);
    if (got != 0)
        return;
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(lowest) + size;

    sem_init(&g_answered, 0, 0);
    // Above the ones glibc keeps for itself; SA_RESTART so the main thread's
    // reads and writes carry on after a capture.
    const int signal = SIGRTMIN + 6;
    struct sigaction action { };
    action.sa_sigaction = &onCaptureSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0) {
        qCWarning(AppLogs::memory, "[Sampler] no capture signal: %s", strerror(errno));
        return;
    }
    g_main.stackTop = top;
    g_main.stackBottom = size > top ? 0 : top - size;
    g_main.signal = signal;
    // Stored last because a nonzero tid is what tells captures that the bounds, signal and
    // semaphore are ready.
    g_main.tid.store(currentThreadId());
    qCInfo(AppLogs::memory, "[Sampler] main thread registered (stack %luKB)", static_cast<unsigned long>(size / 1024));
}

bool isRegistered() { return g_main.tid.load() != 0 && g_main.stackBottom < g_main.stackTop; }

Capture captureMainThreadSample(int max)
{
    // A call from the main thread itself gets an empty capture, as does one made before
    // registration.
    if (max < 1 || !isRegistered() || currentThreadId() == g_main.tid.load())
        return {};
    std::vector<std::uintptr_t> frames(std::size_t(max), 0);
    int count = 0;
    bool waitingInPoll = false;
    {
        std::lock_guard lock(g_captureMutex);
        const std::uint64_t sequence = ++g_sequence & ~(busyBit | doneBit);
        g_slot.frames = frames.data();
        g_slot.max = max;
        g_slot.count = 0;
        g_slot.waitingInPoll = false;
        g_slot.request.store(sequence, std::memory_order_release);
        // If the signal cannot be sent, the request is closed again before the local buffer goes
        // away.
        if (::tgkill(::getpid(), g_main.tid.load(), g_main.signal) != 0) {
            g_slot.request.store(0, std::memory_order_release);
            return {};
        }
        // A running main thread answers within microseconds; spinning that
        // long spares the capturing thread a sleep and a wake-up.
        const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
        while ((g_slot.request.load(std::memory_order_acquire) & doneBit) == 0
            && std::chrono::steady_clock::now() < spinUntil) { }
        // Waits on the semaphore even when the spin already saw doneBit. Each answer posts once,
        // and a post left over would make the next capture believe it was answered.
        bool answered = waitForAnswer(answerTimeoutNs);
        if (!answered) {
            std::uint64_t expected = sequence;
            // Not claimed yet: withdraw it. Claimed: the walk is short, wait for it.
            if (!g_slot.request.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
                waitForAnswer();
                answered = true;
            }
        }
        // A withdrawn request leaves count at 0, so the result has no frames.
        if (answered) {
            g_slot.request.store(0, std::memory_order_release);
            count = g_slot.count;
            waitingInPoll = g_slot.waitingInPoll;
        }
        g_slot.frames = nullptr;
    }
    Capture capture;
    capture.waitingInPoll = waitingInPoll;
    // Done after the lock is released and outside the handler, because dladdr and QString may lock
    // or allocate.
    for (int i = 0; i < count; ++i)
        capture.frames << frameText(frames[std::size_t(i)]);
    return capture;
}

QStringList captureMainThreadStack(int max) { return captureMainThreadSample(max).frames; }

QString frameText(std::uintptr_t address)
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fname && info.dli_fname[0] != '\0') {
        const char* slash = strrchr(info.dli_fname, '/');
        const char* name = slash ? slash + 1 : info.dli_fname;
        // The offset from the library's load base stays the same wherever the library is loaded:
        // address 0x7234 with base 0x7000 gives " +564" after the file name.
        return QString::fromLocal8Bit(name) + QStringLiteral(" +")
            + QString::number(quint64(address - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
    }
    return QString::asprintf("??? 0x%llx", static_cast<unsigned long long>(address));
}

// Parked means the innermost frame is in libc and some frame belongs to GLib or Qt Core, as when
// the event loop sleeps in poll. An empty stack counts as parked too.
bool isParked(const QStringList& frames)
{
    if (frames.isEmpty())
        return true;
    if (!frames.first().startsWith(QLatin1StringView("libc.so.6")))
        return false;
    return std::any_of(frames.begin(), frames.end(), [](const QString& frame) {
        return startsWithAny(frame, { QLatin1StringView("libglib-2.0"), QLatin1StringView("libQt6Core") });
    });
}

// Goes from the innermost frame outwards and the first known library decides: libc, libxcb,
// libQt6Widgets gives commit, not render.
SamplePhase classify(const QStringList& frames)
{
    for (const QString& frame : frames) {
        // Below the event loop nothing tells what the work is.
        if (frame.startsWith(QLatin1StringView("libglib-2.0")))
            break;
        if (startsWithAny(frame,
                { QLatin1StringView("libQt6XcbQpa"), QLatin1StringView("libxcb"), QLatin1StringView("libGLX"),
                    QLatin1StringView("libEGL") }))
            return SamplePhase::commit;
        if (frame.startsWith(QLatin1StringView("libsqlite3")))
            return SamplePhase::storage;
        if (startsWithAny(frame, { QLatin1StringView("libQt6Widgets"), QLatin1StringView("libQt6Gui") }))
            return SamplePhase::render;
    }
    return isParked(frames) ? SamplePhase::parked : SamplePhase::other;
}

// Stacks that share their six innermost frames, offsets included, count as the same one.
QString signature(const QStringList& frames) { return frames.mid(0, 6).join(QLatin1Char('|')); }

SampleRun sample(int count, quint32 pauseMicros)
{
    return sample(count, pauseMicros, [] { return captureMainThreadSample(maxFrames); });
}

SampleRun sample(int count, quint32 pauseMicros, const std::function<Capture()>& capture)
{
    SampleRun run;
    run.sampleCount = count;
    QHash<QString, RankedStack> stacks;
    for (int i = 0; i < count; ++i) {
        const Capture taken = capture();
        // A failed capture still counts in sampleCount but in no phase: 10 failures out of 200
        // leave phase counts that add up to 190.
        if (taken.frames.isEmpty())
            continue;
        const bool parked = taken.waitingInPoll || isParked(taken.frames);
        // The flag read in the handler outranks the library names, which cannot always show that
        // the loop is waiting.
        const SamplePhase phase = taken.waitingInPoll ? SamplePhase::parked : classify(taken.frames);
        ++run.phaseCounts[phase];
        if (parked) {
            ++run.parkedCount;
        } else {
            RankedStack& stack = stacks[signature(taken.frames)];
            // Stacks under one signature may differ further out; the latest one is kept.
            stack.frames = taken.frames;
            ++stack.hits;
        }
        if (i < count - 1 && pauseMicros > 0)
            ::usleep(pauseMicros);
    }
    run.topStacks = topStacks(stacks, 3);
    return run;
}

QList<RankedStack> topStacks(const QHash<QString, RankedStack>& stacks, int n)
{
    QList<RankedStack> ranked = stacks.values();
    // Stacks with equal hits stay in the hash's order, which is not fixed.
    std::stable_sort(
        ranked.begin(), ranked.end(), [](const RankedStack& a, const RankedStack& b) { return a.hits > b.hits; });
    return ranked.mid(0, n);
}

} // namespace corvane::MainThreadSampler
