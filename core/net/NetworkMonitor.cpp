#include "core/net/NetworkMonitor.h"

#include <QNetworkInformation>
#include <QTimer>

namespace corvane {

namespace {

// Only a definite "disconnected" counts as no network: an unknown state
// must not hold back syncs.
bool isSatisfied(QNetworkInformation::Reachability reachability)
{
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

void SystemNetworkMonitor::start()
{
    auto* information = QNetworkInformation::instance();
    if (!information && QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        information = QNetworkInformation::instance();
    if (!information || !information->supports(QNetworkInformation::Feature::Reachability)) {
        QTimer::singleShot(0, this, [this] { Q_EMIT pathChanged(true); });
        return;
    }
    connect(information, &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) { Q_EMIT pathChanged(isSatisfied(reachability)); });
    // The current state, once whoever started us is ready for it.
    QTimer::singleShot(0, this, [this] {
        if (auto* current = QNetworkInformation::instance())
            Q_EMIT pathChanged(isSatisfied(current->reachability()));
    });
}

} // namespace corvane
