/*
 * Carries what ended one run over to the next. The terminate handler stores the uncaught exception
 * in the defaults, and `start` of a later run reads that record back and logs it, together with
 * the signal reports that FatalSignalRecorder left on disk. `start` does its work once, in a fixed
 * order: old record, terminate handler, old reports, signal capture, sending. Both kinds of record
 * leave through `send`, which picks the sink or the remote logger.
 */
#include "core/telemetry/CrashDiagnosticsReporter.h"

#include "core/telemetry/FatalSignalRecorder.h"
#include "core/telemetry/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"

#include <atomic>
#include <cstdlib>
#include <exception>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace corvane {

namespace {

// The handler that was active before `start`; onTerminate hands over to it after recording. Null
// until then.
std::terminate_handler g_previousTerminate = nullptr;

QString demangled(const char* name)
{
    int status = 0;
    // The returned text is malloc'ed, hence std::free below. On failure it is null, which free
    // accepts, and the mangled name is used.
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// The C++ runtime's shared object, which holds the throw and terminate
// machinery between our handler and the throwing code.
const void* runtimeObjectBase()
{
    // A null result makes `inRuntime` false for every frame, so the caller falls back to its last
    // line.
    Dl_info info {};
    if (dladdr(reinterpret_cast<const void*>(&abi::__cxa_throw), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

// The throwing code's stack, without the runtime's frames that led here.
QStringList throwSiteSymbols()
{
    void* frames[128];
    const int count = backtrace(frames, int(std::size(frames)));
    char** symbols = backtrace_symbols(frames, count);
    QStringList lines;
    if (!symbols)
        return lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString::fromUtf8(symbols[i]));
    // backtrace_symbols returns one block for all the strings, so a single free releases them; the
    // lines are copies by now.
    std::free(symbols);
    // Index 0 is the innermost frame, so this searches from the outermost inwards. With
    // __cxa_throw at index 4, the lines from 5 on are returned.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].contains(QLatin1String("__cxa_throw")) || lines[i].contains(QLatin1String("__cxa_rethrow")))
            return lines.mid(i + 1);
    }
    // An optimised runtime names none of its frames here: skip from our
    // handler past the first run of frames inside the runtime's object.
    const void* runtime = runtimeObjectBase();
    const auto inRuntime = [runtime](void* frame) {
        Dl_info info {};
        return runtime && dladdr(frame, &info) != 0 && info.dli_fbase == runtime;
    };
    // With our own frames at 0 to 2 and runtime frames at 3 to 5, `first` becomes 3 and `past` 6,
    // so the lines from 6 on are kept.
    int first = 0;
    while (first < count && !inRuntime(frames[first]))
        ++first;
    int past = first;
    while (past < count && inRuntime(frames[past]))
        ++past;
    if (first < count && past < count)
        return lines.mid(past);
    // No run of runtime frames with a caller behind it was found: only the innermost frame is
    // dropped.
    return lines.mid(1);
}

void recordUncaughtException()
{
    const std::exception_ptr current = std::current_exception();
    // std::terminate can also be called with no exception in flight; there is nothing to record
    // then.
    if (!current)
        return;
    const std::type_info* type = abi::__cxa_current_exception_type();
    const QString name = type ? demangled(type->name()) : QStringLiteral("unknown");
    std::optional<QString> reason;
    // Rethrowing is the way to reach what(). An exception not derived from std::exception leaves
    // `reason` empty, and the record then has no reason entry.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    const auto record = CrashReportFormatter::exceptionRecord(name, reason, throwSiteSymbols());
    QVariantMap stored;
    for (auto it = record.begin(); it != record.end(); ++it)
        stored.insert(it.key(), it.value());
    // Written to disk at once: the process is about to end.
    UserDefaults::standard().setDictionary(CrashDiagnosticsReporter::pendingExceptionKey, stored);
}

[[noreturn]] void onTerminate()
{
    // Recording is tried once per process: a second thread, or a terminate raised by the recording
    // itself, goes straight on to the previous handler.
    static std::atomic<bool> entered { false };
    if (!entered.exchange(true)) {
        try {
            recordUncaughtException();
        } catch (...) {
        }
    }
    if (g_previousTerminate)
        g_previousTerminate();
    // A terminate handler must not return. abort raises SIGABRT, one of the signals
    // FatalSignalRecorder handles once installed.
    std::abort();
}

} // namespace

const QString CrashDiagnosticsReporter::pendingExceptionKey = QStringLiteral("cv.diag.pendingUncaughtException");

CrashDiagnosticsReporter& CrashDiagnosticsReporter::shared()
{
    static CrashDiagnosticsReporter* reporter = new CrashDiagnosticsReporter;
    return *reporter;
}

QString CrashDiagnosticsReporter::reportFolder()
{
    return StandardPaths::applicationSupport() + u'/' + StandardPaths::bundleFolderName()
        + QStringLiteral("/CrashReports");
}

void CrashDiagnosticsReporter::setLogSink(LogSink sink) { m_sink = std::move(sink); }

void CrashDiagnosticsReporter::start()
{
    if (m_started.exchange(true))
        return;
    // Comes before set_terminate, so the earlier run's record is read before this run can
    // overwrite it under the same key.
    reportPendingException();

    g_previousTerminate = std::set_terminate(onTerminate);

    const QString folder = reportFolder();
    QList<CrashReportFormatter::Diagnostic> crashes;
    // Taking a report also removes its file, so from here `crashes` holds it.
    for (const QByteArray& report : FatalSignalRecorder::takeEarlierReports(folder))
        crashes.append(FatalSignalRecorder::diagnosticFromReport(report));
    FatalSignalRecorder::install(folder, FatalSignalRecorder::currentIdentity());
    // Sent after install, so a crash during sending is captured too.
    deliver(crashes);
}

void CrashDiagnosticsReporter::reportPendingException()
{
    UserDefaults& defaults = UserDefaults::standard();
    const std::optional<QVariantMap> stored = defaults.dictionary(pendingExceptionKey);
    if (!stored)
        return;
    RemoteLogger::Metadata record;
    // A single value that is not a text keeps the whole record unsent and stored, and the next
    // start checks it again.
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            qCWarning(Log::app) << "Pending uncaught-exception record is not a map of texts; left in place";
            return;
        }
        record.insert(it.key(), it.value().toString());
    }
    // Removed before sending, so a failure while sending cannot repeat the same record at every
    // start.
    defaults.remove(pendingExceptionKey);
    record.insert(QStringLiteral("diag_kind"), QStringLiteral("uncaught_nsexception"));
    send(QStringLiteral("Uncaught NSException: ") + record.value(QStringLiteral("exception_name"), QStringLiteral("?")),
        RemoteLogger::Level::error, record);
}

void CrashDiagnosticsReporter::deliver(const QList<CrashReportFormatter::Diagnostic>& diagnostics)
{
    for (const auto& diagnostic : diagnostics) {
        const auto formatted = CrashReportFormatter::format(diagnostic);
        const auto level = diagnostic.kind == CrashReportFormatter::Kind::crash ? RemoteLogger::Level::error
                                                                                : RemoteLogger::Level::warning;
        send(formatted.summary, level, formatted.metadata);
    }
}

void CrashDiagnosticsReporter::send(
    const QString& message, RemoteLogger::Level level, const RemoteLogger::Metadata& metadata)
{
    if (m_sink)
        m_sink(message, level, RemoteLogger::Category::app, metadata);
    else
        RemoteLogger::shared().log(message, level, RemoteLogger::Category::app, metadata);
}

} // namespace corvane
