#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "core/store/StoreSchemaProbe.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

class Clock;
class SentinelWorker;
class WorkerHost;

// Watches the open store file under the running application: a baseline at
// start, then a check every 600 s, 5 s after the computer wakes and when the
// application becomes active (at most once a minute). It reports a store that
// became unreadable, lost tables, was replaced or changed its schema in
// place, and again when it is healthy once more. It repairs nothing. All its
// state lives on one worker thread; every call may come from any thread.
class StoreSchemaSentinel {
public:
    struct Report {
        StoreSchemaProbe::Verdict verdict = StoreSchemaProbe::Verdict::healthy;
        QMap<QString, QString> metadata;
    };
    using ReportHandler = std::function<void(const Report&)>;

    struct Options {
        Clock* clock = nullptr; // system when null
        // Runs on the worker thread. Sends to the shared remote logger when empty.
        ReportHandler report;
        bool ownThread = true; // false: work runs on the constructing thread (tests)
    };

    StoreSchemaSentinel();
    explicit StoreSchemaSentinel(Options options);
    ~StoreSchemaSentinel();
    StoreSchemaSentinel(const StoreSchemaSentinel&) = delete;
    StoreSchemaSentinel& operator=(const StoreSchemaSentinel&) = delete;

    static StoreSchemaSentinel& shared();

    // Begins watching `storePath` (a second call with the same path does
    // nothing). With `monitor`, the periodic check starts too.
    void start(const QString& storePath, bool monitor);
    // One probe and comparison, for the trigger named.
    void check(const QString& trigger);
    // The computer woke: a check 5 s later.
    void wake();
    // The application became active: a check unless one ran in the last 60 s.
    void activation();

    // The shared remote logger's form of a report.
    static void logReport(const RemoteLogSink& log, const Report& report);

private:
    SentinelWorker* m_worker = nullptr; // owned by m_host
    std::unique_ptr<WorkerHost> m_host;
};

} // namespace corvane
