/*
 * Holds the route's state as a generation number, a cooldown deadline that is set only while the
 * route is closed, and a probe flag. Callers take a grant, report its outcome with the grant's
 * numbers, then finish it. Closing, reopening or a network change starts a new generation, so
 * reports from earlier grants are ignored.
 */
#include "app/dictation/EdgeRouteAvailability.h"

#include <algorithm>

namespace corvane {

EdgeRouteAvailability::EdgeRouteAvailability(std::function<double()> now, double cooldownSeconds)
    : m_now(std::move(now))
    , m_cooldown(cooldownSeconds)
{
}

std::optional<EdgeRouteAvailability::Grant> EdgeRouteAvailability::beginRequest()
{
    bool probe = false;
    if (m_unavailableUntil) {
        if (*m_unavailableUntil > m_now() || m_probeInFlight)
            return std::nullopt;
        m_probeInFlight = true;
        probe = true;
    }
    ++m_nextRequestID;
    return Grant { m_generation, probe, m_nextRequestID };
}

void EdgeRouteAvailability::recordHTTPResponse(quint64 generation, quint64 requestID)
{
    if (generation != m_generation)
        return;
    m_latestHTTPResponseID = std::max(m_latestHTTPResponseID, requestID);
    if (m_unavailableUntil) {
        m_generation = generation + 1;
        m_unavailableUntil.reset();
        m_probeInFlight = false;
    }
}

void EdgeRouteAvailability::recordHostResolutionFailure(quint64 generation, quint64 requestID)
{
    // If request 5 was already answered, a late host failure of request 4 closes nothing.
    if (generation != m_generation || requestID < m_latestHTTPResponseID)
        return;
    m_generation = generation + 1;
    m_unavailableUntil = m_now() + m_cooldown;
    m_probeInFlight = false;
}

void EdgeRouteAvailability::finishRequest(quint64 generation, bool isProbe)
{
    // A probe that ended with neither record frees the slot, so the next request can probe at
    // once.
    if (isProbe && generation == m_generation)
        m_probeInFlight = false;
}

void EdgeRouteAvailability::networkPathChanged()
{
    ++m_generation;
    m_unavailableUntil.reset();
    m_probeInFlight = false;
}

} // namespace corvane
