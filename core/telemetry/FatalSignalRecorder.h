#pragma once

#include "core/telemetry/CrashReportFormatter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// Our own crash capture: handlers for fatal signals write a report about the
// crashing thread into a file this process opened in advance under a pending
// name, and give it its report name only once it is all written, and a later
// start reads the reports that ended processes left behind.
//
// A report is one JSON object:
//   {"appBuild": …, "osVersion": …, "deviceType": …, "signal": 11, "signalCode": 1,
//    "terminationReason": "SIGSEGV, code 1, address 0x0", "callStackTree": {"callStacks": [ … ]}}
// where the tree runs from the outermost caller down to the faulting frame.
class FatalSignalRecorder {
public:
    struct Identity {
        std::optional<QString> appBuild;
        std::optional<QString> osVersion;
        std::optional<QString> deviceType;
    };

    // This machine and build, as reports name them.
    static Identity currentIdentity();

    // Opens this process's report file in `folder` and installs the signal
    // handlers. Only the first call in a process does anything; false when
    // the report file cannot be made.
    static bool install(const QString& folder, const Identity& identity);

    // Reports left in `folder` by processes that have ended, in the order they
    // were started. Every file of an ended process is removed, pending ones (a
    // clean exit, a report cut short) included; files of running processes
    // are left alone.
    static QList<QByteArray> takeEarlierReports(const QString& folder);

    // The values of a report for the formatter; a report that cannot be read
    // becomes a crash whose tree is the unreadable bytes.
    static CrashReportFormatter::Diagnostic diagnosticFromReport(const QByteArray& report);
};

} // namespace corvane
