/*
 * Decides whether a failed update check earns one later retry, and when it may run. A cycle runs
 * from beginCycle through an optional appcastLoaded to finishCycle, which may arm `pending`. The
 * caller polls nextRetryDelay, and beginRetry moves the retry to `inFlight`, which tells the next
 * finishCycle that the cycle was itself a retry.
 */
#include "app/update/UpdateRecovery.h"

namespace corvane {

std::optional<UpdateRecovery> recoveryKind(const UpdateError& error)
{
    const UpdateError* e = &error;
    // The bound also ends the walk if the chain loops back on itself.
    for (int looked = 0; e && looked < 8; ++looked, e = e->underlying.get()) {
        if (e->domain != UpdateError::urlDomain)
            continue;
        if (e->code <= -1200 && e->code >= -1204)
            return UpdateRecovery::secureConnection;
        switch (e->code) {
        case -1009:
            return UpdateRecovery::offline;
        case -1005:
            return UpdateRecovery::connectionLost;
        case -1000:
        case -1002:
            return UpdateRecovery::invalidURL;
        // A URL error of another code, such as the timeout -1001, does not end the search; the
        // errors beneath it are still looked at.
        default:
            break;
        }
    }
    return std::nullopt;
}

void UpdateRecoveryState::beginCycle(const QString& feedURL, bool recording)
{
    cycleFeedURL = feedURL;
    loadedAppcast = false;
    deferredForRecording = recording;
    // A check of our own supersedes a waiting retry.
    if (!inFlight && !recording)
        pending.reset();
}

void UpdateRecoveryState::appcastLoaded()
{
    loadedAppcast = true;
    pending.reset();
}

void UpdateRecoveryState::networkPathChanged(bool satisfied, double now)
{
    networkAvailable = satisfied;
    if (satisfied && pending)
        pending->notBefore = now + retryDelaySeconds;
}

std::optional<double> UpdateRecoveryState::nextRetryDelay(const RecoverySnapshot& snapshot, double now)
{
    if (!pending)
        return std::nullopt;
    // These conditions drop the retry for good; the ones below only hold it back until they
    // change.
    if (!snapshot.automaticallyChecks || pending->feedURL != snapshot.feedURL) {
        pending.reset();
        return std::nullopt;
    }
    if (!networkAvailable || !snapshot.canCheckForUpdates || snapshot.sessionInProgress || snapshot.isRecording)
        return std::nullopt;
    // Armed at 100, a retry has notBefore 130: at 125 this gives 5, and from 130 on it gives 0,
    // which is what beginRetry waits for.
    return std::max(0.0, pending->notBefore - now);
}

bool UpdateRecoveryState::beginRetry(const Retry& retry, const RecoverySnapshot& snapshot, double now)
{
    if (!pending || pending->id != retry.id)
        return false;
    const std::optional<double> delay = nextRetryDelay(snapshot, now);
    if (!delay || *delay != 0)
        return false;
    inFlight = pending;
    pending.reset();
    return true;
}

void UpdateRecoveryState::finishCycle(std::optional<UpdateRecovery> kind, bool automaticallyChecks, double now)
{
    std::optional<Retry> finished = std::move(inFlight);
    // Moving from an optional leaves it engaged, so it has to be cleared explicitly.
    inFlight.reset();
    if (deferredForRecording) {
        if (automaticallyChecks && finished) {
            // Re-armed: the same retry, later.
            pending = finished;
            pending->notBefore = now + retryDelaySeconds;
        } else if (!(automaticallyChecks && pending && cycleFeedURL && pending->feedURL == *cycleFeedURL)) {
            pending.reset();
        }
    } else if (!finished && automaticallyChecks && !loadedAppcast && cycleFeedURL
        && (kind == UpdateRecovery::offline || kind == UpdateRecovery::connectionLost)) {
        pending = Retry { QUuid::createUuid(), *cycleFeedURL, *kind, now + retryDelaySeconds };
    } else {
        // A retry runs at most once.
        pending.reset();
    }
    cycleFeedURL.reset();
    loadedAppcast = false;
    deferredForRecording = false;
}

} // namespace corvane
