#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace corvane {

// Whether a request may go to the edge worker. A host name that does not
// resolve closes the route for a cooldown, so dictations go straight to the
// origin instead of waiting for the same failure; afterwards one request
// probes, and any HTTP answer opens the route again. Requests finish in any
// order: each carries its generation and identifier, and results of older
// generations, or host failures older than an answer already seen, change
// nothing. Main thread.
class EdgeRouteAvailability {
public:
    struct Grant {
        quint64 generation = 0;
        bool isProbe = false;
        quint64 requestID = 0;
    };

    // `now`: seconds on a monotonic clock.
    explicit EdgeRouteAvailability(std::function<double()> now, double cooldownSeconds = 30);

    // Nothing while the route cools down or a probe is out: the caller uses
    // the origin.
    std::optional<Grant> beginRequest();
    void recordHTTPResponse(quint64 generation, quint64 requestID);
    void recordHostResolutionFailure(quint64 generation, quint64 requestID);
    // Once per granted request, after the records above.
    void finishRequest(quint64 generation, bool isProbe);
    void networkPathChanged();

    bool isOpen() const { return !m_unavailableUntil; }
    quint64 generation() const { return m_generation; }

private:
    std::function<double()> m_now;
    double m_cooldown;
    quint64 m_generation = 0;
    quint64 m_nextRequestID = 0;
    quint64 m_latestHTTPResponseID = 0;
    std::optional<double> m_unavailableUntil;
    bool m_probeInFlight = false;
};

} // namespace corvane
