/*
 * Writes a JSON crash report from inside a signal handler and reads it back in a later run.
 * Installing opens and locks the report file, fills the globals with paths, module ranges and the
 * ready-made JSON header, and arms the handlers last, since they read all of it. On a signal the
 * first thread claims the report, streams it to the open descriptor, renames the file and passes
 * the signal on. The file lock tells a later scan whether the owning process still runs; free
 * files are read, removed and turned into a Diagnostic.
 */
#include "core/telemetry/FatalSignalRecorder.h"

#include "core/telemetry/Log.h"
#include "platform/bundle/Bundle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace corvane {

namespace {

// Everything below the handlers is prepared at install time and only read
// afterwards: the handlers allocate nothing, lock nothing and call only
// async-signal-safe functions (plus backtrace, whose unwinder is loaded in
// advance and looks objects up without the loader lock on this glibc).

constexpr int kMaxFrames = CrashReportFormatter::kMaxFrames;
// Frames of the handler and the signal trampoline above the faulting one.
constexpr int kHandlerFrames = 8;
// Has to hold the handler's local arrays besides what backtrace needs: 264 frame pointers, the
// 2048-byte writer buffer, a 4352-byte line and a 1024-byte chunk come to about 9.5 KB on a 64-bit
// system.
constexpr size_t kAltStackSize = 128 * 1024;
// A longer report is cut here, no longer parses, and reaches the log as a tree parse failure.
constexpr qint64 kMaxReportBytes = 8 * 1024 * 1024;
// `g_previous` is indexed in step with this list.
constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS };

// One loaded object. The range is half-open and runs from its lowest to its highest executable
// address, including any gap between segments.
struct Module {
    uintptr_t start = 0; // executable segments of the object
    uintptr_t end = 0;
    uintptr_t bias = 0; // load address; offsets are relative to it
    std::string name; // JSON-escaped base name
    std::string uuid; // GNU build id in hex, empty when none
};

// These point to heap objects that are never freed, so a crash during static destruction at exit
// can still read them.
const std::vector<Module>* g_modules = nullptr;
const std::string* g_header = nullptr;
// Stays open for the rest of the process, because closing it would release the lock that marks the
// process as running.
int g_reportFd = -1;
// The file is written under its pending name and takes its report name only
// once the whole report is on disk: a report is complete or absent.
const std::string* g_pendingPath = nullptr;
const std::string* g_reportPath = nullptr;
struct sigaction g_previous[std::size(kSignals)];
// Thread id of the first crashing thread, 0 before that. It is never reset, so a process writes
// one report at most.
std::atomic<pid_t> g_writer { 0 };

std::string jsonEscaped(const QString& text)
{
    // ["…"] without its brackets.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    // For `["abc"]` the size is 7, so 3 bytes from index 2 are kept: abc.
    return array.mid(2, array.size() - 4).toStdString();
}

// Walks the notes of each PT_NOTE segment in memory and returns the first GNU build id as hex.
std::string buildId(const dl_phdr_info& info)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const size_t align = ph.p_align == 8 ? 8 : 4;
        auto pad = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
        const char* at = reinterpret_cast<const char*>(info.dlpi_addr + ph.p_vaddr);
        const char* end = at + ph.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            const char* desc = name + pad(note->n_namesz);
            // A note that claims more than its segment holds ends the walk of this segment; the
            // next one is still tried.
            if (desc + note->n_descsz > end)
                break;
            // The name length 4 counts the terminating null of "GNU".
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                static const char digits[] = "0123456789abcdef";
                std::string hex;
                for (size_t b = 0; b < note->n_descsz; ++b) {
                    const auto byte = static_cast<unsigned char>(desc[b]);
                    // High half first: byte 0x3f gives "3f".
                    hex += digits[byte >> 4];
                    hex += digits[byte & 15];
                }
                return hex;
            }
            at = desc + pad(note->n_descsz);
        }
    }
    return {};
}

// Callback of dl_iterate_phdr. A non-zero result would end the iteration, so skipped objects
// return 0 as well.
int addModule(dl_phdr_info* info, size_t, void* data)
{
    auto* modules = static_cast<std::vector<Module>*>(data);
    Module module;
    module.bias = info->dlpi_addr;
    // The largest start and an end of 0 let min and max take the first segment as it is; an object
    // without executable segments keeps start >= end and is skipped below.
    module.start = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
            module.start = std::min<uintptr_t>(module.start, info->dlpi_addr + ph.p_vaddr);
            module.end = std::max<uintptr_t>(module.end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
    }
    if (module.start >= module.end)
        return 0;
    QString path = QFile::decodeName(info->dlpi_name ? info->dlpi_name : "");
    // The main program has no name here.
    if (path.isEmpty())
        path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    module.name = jsonEscaped(QFileInfo(path).fileName());
    module.uuid = buildId(*info);
    modules->push_back(std::move(module));
    return 0;
}

// --- signal-safe helpers -----------------------------------------------------

class ReportWriter {
public:
    // The buffer is a member, so a writer on the stack needs no heap. The descriptor is borrowed
    // and stays open after the writer is gone.
    explicit ReportWriter(int fd)
        : m_fd(fd)
    {
    }
    ~ReportWriter() { flush(); }

    void text(const char* s)
    {
        while (*s)
            byte(*s++);
    }
    void text(const std::string& s)
    {
        for (char c : s)
            byte(c);
    }
    void number(uint64_t value)
    {
        // Enough for the 20 digits of the largest 64-bit value. Digits come out lowest first and
        // are written in reverse.
        char digits[24];
        int n = 0;
        // Runs at least once, so 0 is written as "0".
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        while (n)
            byte(digits[--n]);
    }
    void signedNumber(int64_t value)
    {
        if (value < 0) {
            byte('-');
            // Negated as unsigned, because negating the smallest int64_t would overflow. For -6
            // this gives 6.
            number(uint64_t(0) - uint64_t(value));
        } else {
            number(uint64_t(value));
        }
    }
    void hex(uint64_t value)
    {
        text("0x");
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value);
        while (n)
            byte(digits[--n]);
    }
    // A JSON string body from raw bytes.
    void escaped(const char* s)
    {
        for (; *s; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            if (c == '"' || c == '\\') {
                byte('\\');
                byte(char(c));
            } else if (c < 0x20) {
                text("\\u00");
                byte("0123456789abcdef"[c >> 4]);
                byte("0123456789abcdef"[c & 15]);
            } else {
                byte(char(c));
            }
        }
    }
    void flush()
    {
        size_t done = 0;
        while (done < m_used) {
            // write may take only part of the buffer; the loop goes on from where it stopped.
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Stays set once it is true, so a later successful write cannot hide a gap in the
                // report.
                m_failed = true;
                break;
            }
            done += size_t(n);
        }
        // Reset after a failure as well, so `byte` always finds room; the unwritten rest is
        // dropped.
        m_used = 0;
    }
    bool failed() const { return m_failed; }

private:
    void byte(char c)
    {
        if (m_used == sizeof m_buffer)
            flush();
        m_buffer[m_used++] = c;
    }

    int m_fd;
    char m_buffer[2048];
    size_t m_used = 0;
    bool m_failed = false;
};

// Stops at the first character that is not a lower-case hex digit and leaves `p` on it for the
// caller to check. No digits give 0.
uintptr_t parseHex(const char*& p)
{
    uintptr_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + uintptr_t(c - 'a' + 10);
        else
            return value;
    }
}

// Moves past the blanks, the field and the blanks after it.
void skipField(const char*& p)
{
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
}

// One /proc/self/maps line: "start-end perms offset device inode   path".
bool mapsLineHolds(const char* line, uintptr_t address, const char** name, uintptr_t* fileOffset)
{
    // For "1000-3000 r-xp 00002000 08:01 42   /usr/lib/libx.so" and address 0x1800 the name is
    // "libx.so" and the offset 0x1800 - 0x1000 + 0x2000 = 0x2800.
    const char* p = line;
    const uintptr_t start = parseHex(p);
    if (*p++ != '-')
        return false;
    const uintptr_t end = parseHex(p);
    if (address < start || address >= end)
        return false;
    skipField(p); // perms
    const uintptr_t offset = parseHex(p);
    skipField(p); // device
    skipField(p); // inode
    // An anonymous mapping has no path, so it counts as not found even when it holds the address.
    if (!*p)
        return false;
    const char* base = p;
    // Keeps what follows the last slash; a name without one, such as "[vdso]", stays whole.
    for (const char* c = p; *c; ++c) {
        if (*c == '/')
            base = c + 1;
    }
    *name = base;
    *fileOffset = address - start + offset;
    return true;
}

// For code loaded after install: the mapping's file name and the offset in it.
bool findInMaps(uintptr_t address, char* line, size_t lineSize, const char** name, uintptr_t* fileOffset)
{
    // Uses plain open and read with the caller's line buffer, so it needs no heap. `name` ends up
    // pointing into `line`, which must outlive its use.
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[1024];
    size_t used = 0;
    bool found = false;
    while (!found) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // `used` carries over between reads, so a line split across two chunks is joined again.
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] == '\n') {
                line[used] = '\0';
                found = mapsLineHolds(line, address, name, fileOffset);
                used = 0;
            } else if (used + 1 < lineSize) {
                // Characters that do not fit are dropped; one byte stays reserved for the
                // terminator.
                line[used++] = chunk[i];
            }
        }
    }
    ::close(fd);
    return found;
}

// Leaves the JSON object open: the caller adds the sub-frames and the closing brackets. An address
// that belongs to no known file gets just its "address" member.
void writeFrame(ReportWriter& out, uintptr_t address, bool innermost)
{
    out.text("{\"address\":");
    out.number(address);
    // A return address may sit just past its call's object.
    const uintptr_t probe = innermost ? address : address - 1;
    for (const Module& module : *g_modules) {
        if (probe >= module.start && probe < module.end) {
            out.text(",\"binaryName\":\"");
            out.text(module.name);
            out.text("\"");
            if (!module.uuid.empty()) {
                out.text(",\"binaryUUID\":\"");
                out.text(module.uuid);
                out.text("\"");
            }
            out.text(",\"offsetIntoBinaryTextSegment\":");
            // Counts from the load address, and from `address` itself, not from `probe`. With bias
            // 0x1000 and address 0x2340 it is 0x1340, written as 4928.
            out.number(address - module.bias);
            return;
        }
    }
    // Not in the list made at install, so look at the current mappings. Here the offset is one
    // into the file.
    char line[4352];
    const char* name = nullptr;
    uintptr_t offset = 0;
    if (findInMaps(probe, line, sizeof line, &name, &offset)) {
        out.text(",\"binaryName\":\"");
        out.escaped(name);
        out.text("\",\"offsetIntoBinaryTextSegment\":");
        // Adds back the 1 that `probe` took off, so the offset belongs to `address`.
        out.number(offset + (probe == address ? 0 : 1));
    }
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "signal";
    }
}

// Faults re-run their instruction when the handler returns.
bool isFault(int sig, const siginfo_t* info)
{
    // A positive si_code means the kernel raised the signal; one sent with kill or raise has a
    // code of 0 or less and would not come back by itself.
    return info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE);
}

uintptr_t faultingPc(void* context)
{
    if (!context)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.pc);
#else
    Q_UNUSED(uc);
    // 0 means unknown; the report then starts at the first frame backtrace returned.
    return 0;
#endif
}

bool writeReport(int sig, const siginfo_t* info, void* context)
{
    // The extra 8 slots leave room for kMaxFrames frames after the handler's own are skipped: 256
    // + 8 = 264.
    void* frames[kMaxFrames + kHandlerFrames];
    const int count = backtrace(frames, int(std::size(frames)));
    // Start at the faulting frame, leaving out the handler's own.
    int first = 0;
    if (const uintptr_t pc = faultingPc(context)) {
        // If no frame matches the program counter, `first` stays 0 and the handler's frames remain
        // in the report.
        for (int i = 0; i < count; ++i) {
            if (uintptr_t(frames[i]) == pc) {
                first = i;
                break;
            }
        }
    }
    // With 12 frames and the faulting one at index 3, `used` is 9 and the loop below runs from
    // index 11 down to 3.
    const int used = std::min(count - first, kMaxFrames);

    ReportWriter out(g_reportFd);
    // The header starts the object and each of its members ends with a comma, so "signal" can
    // follow directly.
    out.text(*g_header);
    out.text("\"signal\":");
    out.number(uint64_t(sig));
    out.text(",\"signalCode\":");
    out.signedNumber(info ? info->si_code : 0);
    out.text(",\"terminationReason\":\"");
    out.text(signalName(sig));
    out.text(", code ");
    out.signedNumber(info ? info->si_code : 0);
    if (isFault(sig, info)) {
        out.text(", address ");
        out.hex(uintptr_t(info->si_addr));
    }
    out.text("\",\"callStackTree\":{\"callStacks\":[{\"threadAttributed\":true,\"callStackRootFrames\":[");
    // The root is the outermost caller; each frame's one sub-frame is its callee.
    for (int i = first + used - 1; i >= first; --i) {
        writeFrame(out, uintptr_t(frames[i]), i == first);
        out.text(",\"subFrames\":[");
    }
    // Each frame above left one list and one object open, so as many "]}" pairs follow.
    for (int i = 0; i < used; ++i)
        out.text("]}");
    out.text("]}]}}\n");
    // The result of the last write has to be known before `failed` is asked; the destructor's
    // flush would come too late.
    out.flush();
    return !out.failed();
}

// Gives the written report its name; a report cut short (a full disk) is
// dropped instead. Async-signal-safe.
void publishReport(bool written)
{
    if (written && fsync(g_reportFd) == 0 && rename(g_pendingPath->c_str(), g_reportPath->c_str()) == 0)
        return;
    unlink(g_pendingPath->c_str());
}

void passOn(int sig, const siginfo_t* info)
{
    // Restores the action from before install. Without this the repeated signal would enter
    // onFatalSignal again instead of ending the process.
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] == sig)
            sigaction(sig, &g_previous[i], nullptr);
    }
    // A fault comes back by itself with its own details; anything else is
    // raised again and arrives once this handler returns.
    if (!isFault(sig, info))
        raise(sig);
}

void onFatalSignal(int sig, siginfo_t* info, void* context)
{
    // The previous action may let the interrupted code go on, which must then find its own errno.
    const int savedErrno = errno;
    const pid_t self = gettid();
    pid_t writer = 0;
    // When the exchange fails, it stores the current holder in `writer`, which the next branch
    // compares with this thread.
    if (g_writer.compare_exchange_strong(writer, self)) {
        publishReport(writeReport(sig, info, context));
    } else if (writer != self) {
        // Another thread is writing the report and ends the process when done.
        for (int i = 0; i < 200; ++i) {
            // 200 pauses of 10 ms: after about 2 seconds this thread stops waiting and passes on
            // its own signal.
            timespec pause { 0, 10 * 1000 * 1000 };
            nanosleep(&pause, nullptr);
        }
    }
    // Same thread again: the report itself crashed; end as the signal would.
    passOn(sig, info);
    errno = savedErrno;
}

void installAltStack()
{
    // Handlers still run when the main thread overflows its stack.
    stack_t current {};
    // An alternate stack that is already set up is kept. The setting belongs to the calling thread
    // alone.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    // The kernel goes on using this memory after the function returns, so it cannot be a local.
    static std::vector<char> memory(kAltStackSize);
    stack_t stack {};
    stack.ss_sp = memory.data();
    stack.ss_size = memory.size();
    if (sigaltstack(&stack, nullptr) != 0)
        qCWarning(Log::app) << "Crash reports: no alternate signal stack:" << strerror(errno);
}

bool installOnce(const QString& folder, const FatalSignalRecorder::Identity& identity)
{
    if (!QDir().mkpath(folder)) {
        qCWarning(Log::app) << "Crash reports: cannot create the report folder";
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Made and locked under a name the scan of other processes ignores, then
    // renamed to its pending name, so no scan ever sees this file unlocked.
    // A crash renames it once more, to its report name.
    const QString stem
        = QStringLiteral("%1-%2").arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0')).arg(getpid());
    // A stem looks like "1700000000000-42", milliseconds and process id. The 13-digit padding
    // makes name order equal time order, which takeEarlierReports uses for sorting.
    const QByteArray staging = QFile::encodeName(folder + QStringLiteral("/opening-") + stem);
    const QByteArray pending = QFile::encodeName(folder + QStringLiteral("/pending-") + stem);
    const QByteArray final = QFile::encodeName(folder + QStringLiteral("/report-") + stem + QStringLiteral(".json"));
    // O_EXCL refuses an existing file, and O_CLOEXEC keeps a started program from inheriting the
    // descriptor and holding the lock after this process has ended.
    const int fd = ::open(staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(Log::app) << "Crash reports: cannot create the report file:" << strerror(errno);
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(staging.constData(), pending.constData()) != 0) {
        qCWarning(Log::app) << "Crash reports: cannot prepare the report file:" << strerror(errno);
        ::unlink(staging.constData());
        ::close(fd);
        return false;
    }
    g_reportFd = fd;
    g_pendingPath = new std::string(pending.toStdString());
    g_reportPath = new std::string(final.toStdString());

    auto* modules = new std::vector<Module>;
    // A snapshot: objects loaded later are looked up through findInMaps at crash time.
    dl_iterate_phdr(addModule, modules);
    g_modules = modules;

    std::string header = "{";
    auto member = [&header](const char* key, const std::optional<QString>& value) {
        // An absent value leaves its member out; with none at all the header is just "{".
        if (value) {
            header += '"';
            header += key;
            header += "\":\"" + jsonEscaped(*value) + "\",";
        }
    };
    member("appBuild", identity.appBuild);
    member("osVersion", identity.osVersion);
    member("deviceType", identity.deviceType);
    g_header = new std::string(std::move(header));

    // The first backtrace loads the unwinder; it must not happen in a handler.
    void* warmUp[2];
    backtrace(warmUp, 2);
    installAltStack();

    struct sigaction action { };
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Leaves the other fatal signals unblocked while the handler runs; if writing the report
    // raises one of them, the same-thread case of onFatalSignal ends it.
    sigemptyset(&action.sa_mask);
    // From the first of these calls on a handler can run, so everything it reads is set up above.
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    return true;
}

} // namespace

FatalSignalRecorder::Identity FatalSignalRecorder::currentIdentity()
{
    Identity identity;
    identity.appBuild = Bundle::main().infoString(QStringLiteral("CFBundleVersion"));
    identity.osVersion = QSysInfo::prettyProductName();
    QFile product(QStringLiteral("/sys/class/dmi/id/product_name"));
    QString device;
    if (product.open(QIODevice::ReadOnly))
        device = QString::fromUtf8(product.readAll()).trimmed();
    // A missing, unreadable or blank product file falls back to the processor architecture.
    identity.deviceType = device.isEmpty() ? QSysInfo::currentCpuArchitecture() : device;
    return identity;
}

bool FatalSignalRecorder::install(const QString& folder, const Identity& identity)
{
    static std::once_flag once;
    static bool armed = false;
    // The first call decides: later ones ignore their folder and identity and return its result,
    // and a failure is not tried again.
    std::call_once(once, [&] { armed = installOnce(folder, identity); });
    return armed;
}

QList<QByteArray> FatalSignalRecorder::takeEarlierReports(const QString& folder)
{
    QList<QByteArray> reports;
    const QDir dir(folder);
    // Files of processes that ended without a crash, or died while writing
    // one; a running process holds the lock on its own.
    for (const QString& name : dir.entryList({ QStringLiteral("pending-*") }, QDir::Files)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Getting the lock proves that the owner has ended; a file whose lock is held is left
        // alone.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) != 0)
            qCWarning(Log::app) << "Crash reports: cannot remove a file of an ended process:" << strerror(errno);
        ::close(fd);
    }
    // Sorted by name, so the oldest report comes first.
    const QStringList names = dir.entryList({ QStringLiteral("report-*.json") }, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running process holds the lock on its own file.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            // Its owner has written a report but has not ended yet; the file waits for a later
            // start.
            continue;
        }
        QFile file;
        QByteArray report;
        // DontCloseHandle keeps the descriptor, and with it the lock, until the file has been
        // unlinked.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            report = file.read(kMaxReportBytes);
        file.close();
        if (::unlink(path.constData()) != 0)
            qCWarning(Log::app) << "Crash reports: cannot remove a read report:" << strerror(errno);
        ::close(fd);
        // A blank report is dropped here although its file is already removed.
        if (!report.trimmed().isEmpty())
            reports.append(report);
    }
    return reports;
}

CrashReportFormatter::Diagnostic FatalSignalRecorder::diagnosticFromReport(const QByteArray& report)
{
    CrashReportFormatter::Diagnostic diagnostic;
    diagnostic.kind = CrashReportFormatter::Kind::crash;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(report, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // The raw bytes go in as the tree; they fail to parse there too, so `format` logs at least
        // their size.
        diagnostic.treeJson = report;
        return diagnostic;
    }
    const QJsonObject object = document.object();
    auto text = [&object](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        // A value of another type counts as absent.
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    diagnostic.appBuild = text("appBuild");
    diagnostic.osVersion = text("osVersion");
    diagnostic.deviceType = text("deviceType");
    diagnostic.terminationReason = text("terminationReason");
    // "signalCode" is not taken over by itself; its number also stands in the termination reason.
    if (const QJsonValue signal = object.value(QLatin1String("signal")); signal.isDouble())
        diagnostic.signal = signal.toInteger();
    // The formatter takes the tree as JSON bytes, so the parsed object is written out again.
    if (const QJsonValue tree = object.value(QLatin1String("callStackTree")); tree.isObject())
        diagnostic.treeJson = QJsonDocument(tree.toObject()).toJson(QJsonDocument::Compact);
    return diagnostic;
}

} // namespace corvane
