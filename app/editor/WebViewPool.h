#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/editor/EditorTelemetry.h"
#include "app/editor/EditorWebView.h"
#include "core/async/Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

struct WebViewPoolInventoryTypes {
    enum class Phase { warming, available, leased, retiring };
    enum class Health { loading, ready, failed };
    enum class FailOutcome { removed, marked, untracked };
    enum class RetirementOutcome { returned, discarded, ignored };
};

// The pool's bookkeeping of phases and health, per web view identity.
template <typename Id> struct WebViewPoolInventory : WebViewPoolInventoryTypes {
    int capacity = 2;
    QList<Id> orderedIDs;
    QHash<Id, Phase> phases;
    QHash<Id, Health> healthByID;

    bool tracks(Id id) const { return phases.contains(id); }
    std::optional<Phase> phase(Id id) const
    {
        const auto it = phases.constFind(id);
        return it == phases.cend() ? std::nullopt : std::optional<Phase>(*it);
    }
    int count(Phase phase) const
    {
        int n = 0;
        for (Phase p : phases)
            n += p == phase;
        return n;
    }

    void insert(Id id, Phase phase)
    {
        if (!tracks(id)) {
            orderedIDs.append(id);
            healthByID.insert(id, Health::loading);
        }
        phases.insert(id, phase);
    }
    bool markReady(Id id)
    {
        if (phase(id) != Phase::warming || healthByID.value(id) == Health::failed)
            return false;
        phases.insert(id, Phase::available);
        healthByID.insert(id, Health::ready);
        return true;
    }
    bool markHealthReady(Id id)
    {
        const auto it = healthByID.find(id);
        if (it == healthByID.end() || *it == Health::failed)
            return false;
        *it = Health::ready;
        return true;
    }
    FailOutcome markFailed(Id id)
    {
        const std::optional<Phase> p = phase(id);
        if (!p)
            return FailOutcome::untracked;
        if (*p == Phase::warming || *p == Phase::available) {
            remove(id);
            return FailOutcome::removed;
        }
        healthByID.insert(id, Health::failed);
        return FailOutcome::marked;
    }
    void remove(Id id)
    {
        phases.remove(id);
        healthByID.remove(id);
        orderedIDs.removeAll(id);
    }
    RetirementOutcome finishRetirement(Id id)
    {
        if (phase(id) != Phase::retiring)
            return RetirementOutcome::ignored;
        if (healthByID.value(id) == Health::ready && count(Phase::available) < capacity) {
            phases.insert(id, Phase::available);
            return RetirementOutcome::returned;
        }
        remove(id);
        return RetirementOutcome::discarded;
    }
    // The first available identifier (warm), else the first warming one.
    std::optional<std::pair<Id, bool>> leaseNext()
    {
        for (Phase wanted : { Phase::available, Phase::warming })
            for (Id id : orderedIDs)
                if (phases.value(id) == wanted) {
                    phases.insert(id, Phase::leased);
                    return std::pair<Id, bool> { id, wanted == Phase::available };
                }
        return std::nullopt;
    }
};

struct WebViewPoolStatistics {
    int live = 0;
    int warming = 0;
    int available = 0;
    int leased = 0;
    int retiring = 0;

    friend bool operator==(const WebViewPoolStatistics&, const WebViewPoolStatistics&) = default;
};

// What the pool needs of an editor it lends a web view to.
class EditorLeaseHolder : public EditorPageClient {
    Q_OBJECT
public:
    using EditorPageClient::EditorPageClient;

    std::optional<EditorLeaseSource> leaseSource;
    std::optional<qint64> leaseStartedAt; // monotonic ms of the pool's clock
    bool leaseCompletionRecorded = false;

    // The web view handed over is ready already.
    virtual void markReadyAndConfigure() = 0;
    // The application quits: begin the tear-down now.
    virtual void retireForQuit() { }
};

// Keeps editor web views loaded ahead of need and lends them to editors. It
// tops itself up to two tracked views, watches idle ones for a failed page or
// an ended renderer and replaces them after a back-off; three pre-warm
// failures in a row stand replenishment down until someone fills it again.
// Main thread.
class WebViewPool : public QObject {
    Q_OBJECT
public:
    using Inventory = WebViewPoolInventory<EditorWebView*>;
    using Phase = Inventory::Phase;

    static constexpr int capacity = 2;
    static constexpr int standDownThreshold = 3;
    static inline const QString bundleMissingReason = QStringLiteral("editor_bundle_missing");
    static inline const QString processEndedReason = QStringLiteral("web_content_process_terminated");

    struct Options {
        std::function<std::unique_ptr<EditorWebView>()> makeWebView; // the WebEngine view when empty
        Clock* clock = nullptr; // the system clock when null
        RemoteLogSink telemetry; // the shared remote logger when empty
    };

    explicit WebViewPool(Options options, QObject* parent = nullptr);
    ~WebViewPool() override;

    // Made on first use; its views are let go when the application quits.
    static WebViewPool& shared();

    void fillToCapacity();
    void prewarm();
    // Never waits: an available view, else a loading one, else a new one.
    EditorWebView* lease(EditorLeaseHolder& coordinator);
    bool markLeasedReady(EditorWebView* webView);
    void markLeasedUnhealthy(EditorWebView* webView);
    bool beginRetirement(EditorWebView* webView);
    void returnWebView(EditorWebView* webView);
    WebViewPoolStatistics statistics() const;

    // Asks every editor to tear down, waits at most `timeoutMs` for their
    // final snapshots, then lets every view go. Later fills do nothing.
    void shutdown(int timeoutMs);

    // The delay before a refill after `failures` failed pre-warms in a row.
    static qint64 replenishmentDelayMs(int failures);

    const Inventory& inventory() const { return m_inventory; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    bool hasPendingReplenishment() const { return m_replenishmentTask.has_value(); }
    Clock& clock() const { return m_clock; }

private:
    class HealthHandler;

    std::unique_ptr<EditorWebView> makeEditorWebView();
    EditorWebView* createColdWebView(EditorLeaseHolder& coordinator, qint64 startedAt);
    void attach(EditorWebView* webView, EditorLeaseHolder& coordinator);
    void recordLease(EditorLeaseHolder& coordinator, EditorLeaseSource source, qint64 startedAt);
    void markReady(EditorWebView* webView);
    void markUnhealthy(EditorWebView* webView, const QString& reason);
    void scheduleReplenishment();
    void finishPrewarm(EditorWebView* webView, bool success);
    void installIdleHealthHandler(EditorWebView* webView);
    void recordPrewarmTelemetry(qint64 startedAt, bool success);
    void dropWebView(EditorWebView* webView);

    Options m_options;
    Clock& m_clock;
    RemoteLogSink m_telemetry;
    Inventory m_inventory;
    QHash<EditorWebView*, std::shared_ptr<EditorWebView>> m_webViews;
    QHash<EditorWebView*, std::shared_ptr<HealthHandler>> m_healthHandlers;
    QHash<EditorWebView*, QPointer<EditorLeaseHolder>> m_holders;
    QHash<EditorWebView*, qint64> m_prewarmStartedAt;
    std::optional<Clock::TimerId> m_replenishmentTask;
    int m_consecutiveFailures = 0;
    bool m_closed = false;
};

} // namespace corvane
