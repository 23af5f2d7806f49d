#pragma once

#include "core/util/RawEnum.h"
#include "platform/bundle/Bundle.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class UserDefaults;
class RemoteLoggerWorker;
class WorkerHost;

// The log-ingestion service's answer to one batch.
struct AxiomIngestResult {
    struct Failure {
        QString error;
        std::optional<QString> timestamp;
    };
    qint64 ingested = 0;
    qint64 failed = 0;
    QList<Failure> failures;

    // Throws DecodingError when `ingested` or `failed` is missing or not an
    // integer, or a failure has no "error". Other members are ignored.
    static AxiomIngestResult decode(const QByteArray& json);
    // Throws AxiomIngestError unless exactly `expected` records were taken
    // and none failed.
    void validate(qint64 expected) const;
};

class AxiomIngestError : public std::exception {
public:
    enum class Case { incomplete };
    AxiomIngestError(qint64 ingested, qint64 expected, qint64 failed);

    Case errorCase() const { return Case::incomplete; }
    qint64 ingested() const { return m_ingested; }
    qint64 expected() const { return m_expected; }
    qint64 failed() const { return m_failed; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    qint64 m_ingested;
    qint64 m_expected;
    qint64 m_failed;
    QByteArray m_what;
};

// The process-wide structured logger. Records carry a level, a category, a
// message and string metadata; the last 50 are kept in memory for bug reports
// and, when an ingest token is configured, records are shipped in batches to
// the log-ingestion service. All work runs on the logger's own thread:
// `log`, `warning` and `error` may be called from any thread and never wait.
//
//     RemoteLogger::shared().warning(QStringLiteral("Sync failed"), RemoteLogger::Category::sync,
//                                    {{QStringLiteral("http_status"), QString::number(status)}});
//
// Metadata keys are lower-case snake_case. Keys in `metaKeyAllowList()` travel
// as members of the record's "meta" object, all others together as one JSON
// text in "meta_json". Never put a secret, a token or dictated or note text
// into a message or metadata.
class RemoteLogger final {
public:
    enum class Level : quint8 { debug, info, warning, error };

    enum class Category : quint8 {
        general,
        microphone,
        transcription,
        dictation,
        audio,
        meeting,
        api,
        ui,
        storage,
        sync,
        hotkey,
        youtube,
        memory,
        navigation,
        calendar,
        settings,
        ai,
        app,
        update,
    };

    using Metadata = QMap<QString, QString>;

    struct LogEntry {
        QDateTime timestamp; // when the logger processed the record
        Level level = Level::info;
        Category category = Category::general;
        QString message;
        QString deviceId;
        std::optional<QString> userId;
        std::optional<QString> userEmail;
        QString appVersion;
        QString osVersion;
        Metadata metadata; // empty means none
        qint64 flushAttempts = 0;
    };

    // Why a batch was not accepted.
    struct FlushFailure {
        enum class Kind { rejected, unreachable };
        Kind kind = Kind::unreachable;
        int statusCode = 0; // for `rejected`

        static FlushFailure rejected(int statusCode) { return { Kind::rejected, statusCode }; }
        static FlushFailure unreachable() { return { Kind::unreachable, 0 }; }
        // "rejected(statusCode: 503)" or "unreachable".
        QString text() const;
        friend bool operator==(const FlushFailure& a, const FlushFailure& b)
        {
            return a.kind == b.kind && (a.kind == Kind::unreachable || a.statusCode == b.statusCode);
        }
    };

    // Gives the ingest token, or nothing when sending is off. Called on the
    // logger's thread before every record and every send. The default one
    // (`ingestToken`) is read again at most once a minute, since a keychain
    // read is a round trip to the Secret Service.
    using TokenProvider = std::function<std::optional<QString>()>;

    // Where batches go: POST <baseUrl>/v1/datasets/<dataset>/ingest.
    struct Endpoint {
        QUrl baseUrl;
        QString dataset;

        // From the defaults keys "axiom_ingest_url" and "axiom_dataset", then
        // the environment (CORVANE_AXIOM_INGEST_URL, CORVANE_AXIOM_DATASET),
        // then "https://api.axiom.co" and "corvane-logs".
        static Endpoint fromSettings(const UserDefaults& defaults);
        // The ingest address; nothing unless the base is https, or http to a
        // loopback host, so the bearer token never crosses the network in the clear.
        std::optional<QUrl> ingestUrl() const;
    };

    struct Options {
        Clock* clock = nullptr; // default: the system clock
        std::optional<Endpoint> endpoint; // default: Endpoint::fromSettings(identityDefaults)
        TokenProvider tokenProvider; // default: ingestToken(identityDefaults), cached for a minute
        bool ownThread = true; // false: work runs on the constructing thread (tests)
    };

    RemoteLogger(UserDefaults& identityDefaults, Bundle configurationBundle,
        std::optional<QString> sourceProcess = std::nullopt);
    RemoteLogger(UserDefaults& identityDefaults, Bundle configurationBundle, std::optional<QString> sourceProcess,
        Options options);
    ~RemoteLogger();
    RemoteLogger(const RemoteLogger&) = delete;
    RemoteLogger& operator=(const RemoteLogger&) = delete;

    // Created on first use with the standard defaults and the main bundle;
    // lives for the whole process.
    static RemoteLogger& shared();

    // The helper executable's logger: shares the host application's defaults
    // (device id, user id, ingest token), reports the process "mcp" and never
    // sends the e-mail. Nothing unless `hostBundle` is the application's.
    static std::unique_ptr<RemoteLogger> makeForHelperProcess(const Bundle& hostBundle);
    static std::unique_ptr<RemoteLogger> makeForHelperProcess(const Bundle& hostBundle, Options options);

    // Records the signed-in user for later records (nothing: signed out).
    // Writes to the standard defaults; any thread.
    static void setUserEmail(const std::optional<QString>& email);
    // The ingest token: the keychain item "axiom_api_token" (under
    // `keychainService`, by default the application's), else the environment
    // variable CORVANE_AXIOM_API_TOKEN, else the defaults key
    // "axiom_api_token" that a user may write into the settings file (a
    // logger moves it from there into the keychain when it starts). Empty
    // values count as none. The token is never written to a log.
    static std::optional<QString> ingestToken(
        const UserDefaults& defaults, const std::optional<QString>& keychainService = std::nullopt);
    // Eight lower-case hex digits of SHA-256 over the lower-cased e-mail.
    static QString userIdentifier(const QString& email);
    static const QSet<QString>& metaKeyAllowList();

    // Raw values, as toRaw/fromRaw of core/util/RawEnum.h give them.
    static QString toRaw(Level level);
    static QString toRaw(Category category);

    // The wire form of one record.
    static QJsonObject encode(const LogEntry& entry, const QString& sourceProcess);

    // Any thread, returns at once.
    void log(const QString& message, Level level = Level::info, Category category = Category::general,
        const Metadata& metadata = {});
    void warning(const QString& message, Category category = Category::general, const Metadata& metadata = {});
    void error(const QString& message, Category category = Category::general, const Metadata& metadata = {});

    // Any thread with an event loop; complete once the logger has done them.
    QCoro::Task<> append(QString message, Level level, Category category, Metadata metadata = {});
    QCoro::Task<> appendDebug(QString message, Category category, Metadata metadata = {});
    QCoro::Task<> appendInfo(QString message, Category category, Metadata metadata = {});
    QCoro::Task<> appendWarning(QString message, Category category, Metadata metadata = {});
    QCoro::Task<> appendError(QString message, Category category, Metadata metadata = {});
    QCoro::Task<QList<LogEntry>> recentEntries();
    // Records waiting to be sent.
    QCoro::Task<int> bufferedCount();
    // Sends the whole buffer once.
    QCoro::Task<> flush();
    // Waits for the pending flush, then sends what is left.
    QCoro::Task<> flushPending();
    // Starts a flush and blocks the caller until it ends or `timeoutSeconds`
    // pass. Never call it on the logger's own thread.
    void flushBlocking(double timeoutSeconds);

    // Any thread.
    std::optional<QUrl> ingestURL() const;
    bool isEnabled() const;
    QString deviceId() const;
    QString appVersion() const;
    QString sourceProcess() const;

private:
    friend class RemoteLoggerWorker;
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    RemoteLoggerWorker* m_worker = nullptr; // owned by m_host
    std::unique_ptr<WorkerHost> m_host;
};

template <> struct RawEnumTraits<RemoteLogger::Level> {
    using L = RemoteLogger::Level;
    static constexpr std::array values { RawCase<L> { L::debug, "debug" }, RawCase<L> { L::info, "info" },
        RawCase<L> { L::warning, "warning" }, RawCase<L> { L::error, "error" } };
};

template <> struct RawEnumTraits<RemoteLogger::Category> {
    using C = RemoteLogger::Category;
    static constexpr std::array values { RawCase<C> { C::general, "general" },
        RawCase<C> { C::microphone, "microphone" }, RawCase<C> { C::transcription, "transcription" },
        RawCase<C> { C::dictation, "dictation" }, RawCase<C> { C::audio, "audio" },
        RawCase<C> { C::meeting, "meeting" }, RawCase<C> { C::api, "api" }, RawCase<C> { C::ui, "ui" },
        RawCase<C> { C::storage, "storage" }, RawCase<C> { C::sync, "sync" }, RawCase<C> { C::hotkey, "hotkey" },
        RawCase<C> { C::youtube, "youtube" }, RawCase<C> { C::memory, "memory" },
        RawCase<C> { C::navigation, "navigation" }, RawCase<C> { C::calendar, "calendar" },
        RawCase<C> { C::settings, "settings" }, RawCase<C> { C::ai, "ai" }, RawCase<C> { C::app, "app" },
        RawCase<C> { C::update, "update" } };
};

} // namespace corvane
