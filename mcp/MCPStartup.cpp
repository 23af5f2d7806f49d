#include "mcp/MCPStartup.h"

#include "core/store/CorvaneModelSchema.h"
#include "core/store/PersistentStoreLocation.h"
#include "core/store/StoreSchemaRepair.h"
#include "core/store/StoreTextIndexer.h"
#include "core/telemetry/FeatureUsageEvent.h"
#include "core/telemetry/RemoteLogger.h"
#include "mcp/MCPLog.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPStore.h"
#include "mcp/MCPUsageTelemetry.h"
#include "platform/paths/StandardPaths.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <unistd.h>

namespace corvane {

namespace {

const QString kHostResolution = QStringLiteral("host_resolution");
const QString kStoreResolution = QStringLiteral("store_resolution");
const QString kStoreOpen = QStringLiteral("store_open");
constexpr double kFlushTimeoutSeconds = 2.0;
// The tools that never write the store.
const QSet<QString> kReadingTools { QStringLiteral("search_notes"), QStringLiteral("get_note"),
    QStringLiteral("list_recent_notes"), QStringLiteral("get_transcription"), QStringLiteral("list_folders"),
    QStringLiteral("get_note_stats") };

// Filled at most once by the start-up; read by the server's event sink at
// every event. Never emptied or destroyed: it lives until the process ends.
std::atomic<MCPUsageTelemetry*> telemetryHolder { nullptr };

void record(const QString& event, const QString& stage, std::optional<QString> result = std::nullopt,
    const QMap<QString, QString>& fields = {})
{
    MCPUsageTelemetry* telemetry = telemetryHolder.load();
    if (!telemetry)
        return;
    telemetry->record(FeatureUsageEvent(FeatureUsageEvent::Feature::mcp, event, telemetry->runID(),
        QStringLiteral("stdio"), stage, std::move(result), std::nullopt, fields));
}

void flushTelemetry()
{
    if (MCPUsageTelemetry* telemetry = telemetryHolder.load())
        telemetry->flush(kFlushTimeoutSeconds);
}

// A start-up step that could not be done: its error as a person reads it and
// as the usage event records it.
struct StartupFailure {
    QString text;
    QString domain;
    qint64 code = 0;
};

StartupFailure describe(const MCPStore::LocationError& error)
{
    return { error.text(), QString::fromLatin1(MCPStore::LocationError::domain), error.code() };
}

StartupFailure describe(const RepairError& error)
{
    const QString kind = error.kind() == RepairError::Kind::open ? QStringLiteral("open") : QStringLiteral("execute");
    return { kind + QStringLiteral("(\"") + error.sqliteMessage() + QStringLiteral("\")"),
        QStringLiteral("corvane.RepairError"), qint64(error.kind()) };
}

StartupFailure describe(const PersistenceError& error)
{
    return { QString::fromUtf8(error.what()), QStringLiteral("corvane.PersistenceError"), error.sqliteCode() };
}

StartupFailure describe(const std::exception& error)
{
    const QMap<QString, QString> fields = FeatureUsageEvent::errorFields(error);
    return { QString::fromUtf8(error.what()), fields.value(QStringLiteral("error_domain")), 0 };
}

[[noreturn]] void fail(const QString& stage, const StartupFailure& failure)
{
    record(QStringLiteral("startup_failed"), stage, QStringLiteral("failure"),
        FeatureUsageEvent::errorFields(failure.domain, failure.code));
    flushTelemetry();
    mcpLog(QStringLiteral("ERROR: Failed to open database: ") + failure.text);
    mcpExit(1);
}

// Runs one start-up step; a thrown error takes the failure path.
template <class Step> auto attempt(const QString& stage, Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const MCPStore::LocationError& error) {
        fail(stage, describe(error));
    } catch (const RepairError& error) {
        fail(stage, describe(error));
    } catch (const PersistenceError& error) {
        fail(stage, describe(error));
    } catch (const std::exception& error) {
        fail(stage, describe(error));
    }
}

// The running program as the kernel knows it, never as a caller named it.
QString executablePath() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

bool telemetryDisabled()
{
    return qEnvironmentVariableIsSet("CORVANE_MCP_DISABLE_TELEMETRY")
        && qgetenv("CORVANE_MCP_DISABLE_TELEMETRY") == QByteArrayLiteral("1");
}

} // namespace

void mcpExit(int status)
{
    std::fflush(nullptr);
    ::_exit(status);
}

void mcpStartup(const MCPToolRegistryFactory& makeRegistry)
{
    QString stage = kHostResolution;

    const QString applicationSupport = StandardPaths::applicationSupport();
    if (applicationSupport.isEmpty()) {
        mcpLog(QStringLiteral("ERROR: Cannot find Application Support directory"));
        mcpExit(1);
    }

    const QString executable = executablePath();
    if (executable.isEmpty()) {
        mcpLog(QStringLiteral("ERROR: Cannot resolve MCP executable location"));
        mcpExit(1);
    }

    const Bundle firstHost = attempt(stage, [&] { return MCPStore::hostApplicationURL(executable); });

    if (!telemetryDisabled()) {
        if (std::unique_ptr<RemoteLogger> logger = RemoteLogger::makeForHelperProcess(firstHost)) {
            const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            telemetryHolder.store(new MCPUsageTelemetry(runID, MCPUsageTelemetry::remote(std::move(logger))));
        }
    }
    record(QStringLiteral("startup_requested"), kHostResolution);

    stage = kStoreResolution;
    const Bundle host = attempt(stage, [&] { return MCPStore::hostApplicationURL(executable); });
    const QString storePath = PersistentStoreLocation::resolve(host.identifier(), applicationSupport).store;

    // Only the application makes its store; an empty one made here would
    // hide the real one from the assistant.
    if (!QFileInfo::exists(storePath)) {
        record(QStringLiteral("startup_failed"), kStoreResolution, QStringLiteral("blocked"),
            { { QStringLiteral("reason"), QStringLiteral("host_database_missing") } });
        flushTelemetry();
        mcpLog(QStringLiteral("ERROR: Database not found at ") + storePath + QStringLiteral(". Open Corvane first."));
        mcpExit(1);
    }
    mcpLog(QStringLiteral("Using store: ") + storePath);

    stage = kStoreOpen;
    record(QStringLiteral("stage_started"), kStoreOpen);
    // The text index is built after the store opens, while the session
    // starts: on a large store never indexed it takes seconds, and a client
    // gives up on an initialize that long.
    attempt(stage, [&] { StoreSchemaRepair::repair(storePath, StoreSchemaRepair::TextIndex::skip); });
    const std::unique_ptr<ModelContainer> container = attempt(stage, [&] {
        // The store is the application's: never made here, even if it
        // vanishes between the check above and this open.
        ModelConfiguration configuration = ModelConfiguration::file(storePath);
        configuration.createIfMissing = false;
        return std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), configuration);
    });
    record(QStringLiteral("stage_completed"), kStoreOpen, QStringLiteral("success"));

    // Contexts of the store layer never save on their own: each tool saves
    // its writes explicitly.
    ModelContext& context = container->mainContext();

    MCPUsageTelemetry* telemetry = telemetryHolder.load();
    const std::optional<QString> runID = telemetry ? std::optional<QString>(telemetry->runID()) : std::nullopt;
    // Takes in the text of notes saved since, by either process: a search
    // reads those rows meanwhile, which costs it more the more there are.
    StoreTextIndexer textIndexer(storePath);
    const QMetaObject::Connection indexSaves
        = QObject::connect(&context, &ModelContext::didSave, [&textIndexer] { textIndexer.wake(); });
    const auto stopIndexingSaves = qScopeGuard([&indexSaves] { QObject::disconnect(indexSaves); });
    // Writes wait for it: they must not meet the build's lock. Reads go on
    // meanwhile; a search then reads every note, as it does on a file
    // without the index, so it misses none. It starts once the first tool
    // has answered (or when a write needs it): begun at the start, it took
    // the cores from the first search and from the read that search waits for.
    std::promise<bool> buildIndex; // false: the session ended first
    std::once_flag indexRequested;
    const auto requestIndex = [&buildIndex, &indexRequested](
                                  bool build) { std::call_once(indexRequested, [&] { buildIndex.set_value(build); }); };
    std::shared_future<void> textIndex
        = std::async(std::launch::async, [storePath, &textIndexer, requested = buildIndex.get_future()]() mutable {
              if (!requested.get())
                  return;
              StoreSchemaRepair::ensureTextIndex(storePath);
              textIndexer.wake();
          }).share();
    const auto endIndexWait = qScopeGuard([&requestIndex] { requestIndex(false); });
    MCPServer::Options serverOptions;
    serverOptions.beforeTool = [textIndex, &textIndexer, &requestIndex](const QString& toolName) {
        const bool built = textIndex.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!built && kReadingTools.contains(toolName))
            return;
        requestIndex(true);
        textIndex.wait();
        // The application may have saved notes since the last tool.
        textIndexer.wake();
    };
    serverOptions.afterToolReply = [&requestIndex] { requestIndex(true); };
    MCPServer server(
        makeRegistry(context), runID,
        [](const MCPUsageEvent& event) {
            MCPUsageTelemetry* current = telemetryHolder.load();
            if (!current)
                return;
            current->record(FeatureUsageEvent(FeatureUsageEvent::Feature::mcp, event.event, event.runID, event.source,
                event.stage, event.result, event.durationMilliseconds, event.fields));
        },
        serverOptions);
    server.run();

    flushTelemetry();
}

int mcpMain(const MCPToolRegistryFactory& makeRegistry)
{
    mcpStartup(makeRegistry);
    return 0;
}

} // namespace corvane
