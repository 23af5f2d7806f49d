#pragma once

#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// What the user event stream reports about its connection.
struct UserSSEConnectionSignal {
    enum class OpenSource { responseHeaders, legacyFrame };
    enum class Kind { opened, heartbeat };

    Kind kind = Kind::heartbeat;
    OpenSource source = OpenSource::responseHeaders; // for `opened`

    static UserSSEConnectionSignal opened(OpenSource source) { return { Kind::opened, source }; }
    static UserSSEConnectionSignal heartbeat() { return { Kind::heartbeat, OpenSource::responseHeaders }; }

    // "response_headers" or "legacy_frame".
    static QString toRaw(OpenSource source);
    static std::optional<OpenSource> openSource(const QString& raw);

    friend bool operator==(const UserSSEConnectionSignal& a, const UserSSEConnectionSignal& b)
    {
        return a.kind == b.kind && (a.kind == Kind::heartbeat || a.source == b.source);
    }
};

// The health of the user event stream across its connection attempts. Pure:
// every time (seconds on a monotonic clock) comes from the caller. Main
// thread.
class UserSSEConnectionState {
public:
    static constexpr double stableAfterSeconds = 10.0;

    struct SignalOutcome {
        std::optional<UserSSEConnectionSignal::OpenSource> openedSource;
        bool isReconnect = false;
        bool becameStable = false;
    };
    struct AttemptOutcome {
        bool becameStable = false;
        bool endedUnstable = false;
        QMap<QString, QString> metadata;
    };

    QUuid beginAttempt(double now);
    SignalOutcome record(const UserSSEConnectionSignal& signal, const QUuid& attempt, double now);
    std::optional<AttemptOutcome> finishAttempt(const QUuid& attempt, bool failed, double now);

    qint64 retryCount = 0;
    qint64 disconnectCount = 0;
    qint64 shortLivedCount = 0;
    qint64 consecutiveFailures = 0;
    std::optional<QUuid> activeAttempt;
    double attemptStartedAt = 0;
    std::optional<double> openedAt;
    std::optional<UserSSEConnectionSignal::OpenSource> openSource;
    bool stable = false;
    bool hasFinishedAttempt = false;
    qint64 heartbeatCount = 0;
    qint64 businessEventCount = 0; // counted by the caller
    std::optional<double> lastHeartbeatAt;

private:
    bool checkStability(double now);
};

} // namespace corvane
