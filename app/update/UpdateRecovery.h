#pragma once

#include "app/update/UpdateError.h"
#include "core/util/RawEnum.h"

#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace corvane {

// Why a real update failure happened, as far as a later retry or an
// explanation to the user cares.
enum class UpdateRecovery { offline, connectionLost, invalidURL, secureConnection };

template <> struct RawEnumTraits<UpdateRecovery> {
    using R = UpdateRecovery;
    static constexpr std::array values {
        RawCase<R> { R::offline, "offline" },
        RawCase<R> { R::connectionLost, "connectionLost" },
        RawCase<R> { R::invalidURL, "invalidURL" },
        RawCase<R> { R::secureConnection, "secureConnection" },
    };
};

// The class of the first URL-loading error among the first 8 of the chain
// that has one; timeouts and everything else have none.
std::optional<UpdateRecovery> recoveryKind(const UpdateError& error);

// Live values the retry decision is taken on.
struct RecoverySnapshot {
    QString feedURL;
    bool automaticallyChecks = false;
    bool sessionInProgress = false;
    bool canCheckForUpdates = false;
    bool isRecording = false;
};

// One background retry for a cycle that failed for a network reason before
// its appcast loaded. Times are seconds of process uptime.
struct UpdateRecoveryState {
    struct Retry {
        QUuid id;
        QString feedURL;
        UpdateRecovery reason = UpdateRecovery::offline;
        double notBefore = 0;
    };

    static constexpr double retryDelaySeconds = 30;

    std::optional<Retry> pending;
    std::optional<Retry> inFlight;
    bool networkAvailable = false;
    std::optional<QString> cycleFeedURL;
    bool loadedAppcast = false;
    bool deferredForRecording = false;

    // A check is about to start (or be refused for a recording).
    void beginCycle(const QString& feedURL, bool recording);
    void appcastLoaded();
    // A satisfied path pushes a pending retry to now + 30 s.
    void networkPathChanged(bool satisfied, double now);
    // Seconds until the pending retry may run, or nothing; drops a retry
    // whose feed changed or whose automatic checks were switched off.
    std::optional<double> nextRetryDelay(const RecoverySnapshot& snapshot, double now);
    // Moves `retry` from pending to in flight when it is due now.
    bool beginRetry(const Retry& retry, const RecoverySnapshot& snapshot, double now);
    // `kind` is the class of the cycle's real error, if any.
    void finishCycle(std::optional<UpdateRecovery> kind, bool automaticallyChecks, double now);
};

} // namespace corvane
