#pragma once

#include "core/telemetry/CrashReportFormatter.h"
#include "core/telemetry/RemoteLogger.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace corvane {

// Sends what is known about earlier crashes and uncaught exceptions to the
// remote log. The application starts it once at launch; the MCP server does
// not.
//
// Crashes are captured by FatalSignalRecorder and reported at the next start.
// An uncaught exception leaves a small record in the standard defaults under
// "cv.diag.pendingUncaughtException" while the process dies; the next start
// sends it too.
class CrashDiagnosticsReporter {
public:
    using LogSink = std::function<void(const QString& message, RemoteLogger::Level level,
        RemoteLogger::Category category, const RemoteLogger::Metadata& metadata)>;

    static const QString pendingExceptionKey;

    static CrashDiagnosticsReporter& shared();

    // Where records go; RemoteLogger::shared() unless set. Set it before start.
    void setLogSink(LogSink sink);

    // Reports the pending exception record, installs the uncaught-exception
    // handler, reports crashes of ended processes and arms crash capture for
    // this one. Later calls do nothing.
    void start();
    bool started() const { return m_started.load(); }

    // Formats and logs delivered diagnostics: crashes at level error, hangs
    // and CPU exceptions at level warning.
    void deliver(const QList<CrashReportFormatter::Diagnostic>& diagnostics);

    // <Application Support>/<bundle identifier>/CrashReports
    static QString reportFolder();

private:
    CrashDiagnosticsReporter() = default;

    void reportPendingException();
    void send(const QString& message, RemoteLogger::Level level, const RemoteLogger::Metadata& metadata);

    std::atomic<bool> m_started { false };
    LogSink m_sink;
};

} // namespace corvane
