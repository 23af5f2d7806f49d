#include "app/ui/dashboard/CalendarQuickConnect.h"

#include "app/calendar/CalendarStore.h"
#include "app/ui/shell/WorkspaceStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

CalendarQuickConnect::CalendarQuickConnect(
    CalendarStore& store, Appearance appearance, CalendarConnectServices services, QWidget* parent)
    : QWidget(parent)
    , m_appearance(appearance)
    , m_services(services.completed(store))
{
    setObjectName(QStringLiteral("calendar.quickConnect"));
    auto* row = new QHBoxLayout(this);
    const int inset = appearance == Appearance::standard ? 12 : 0;
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(12);
    m_apple = new QuickConnectButton(
        QStringLiteral("apple.logo"), QStringLiteral("Apple"), QColor(142, 142, 147), appearance, this);
    m_google = new QuickConnectButton(
        QStringLiteral("g.circle.fill"), QStringLiteral("Google"), systemBlue(ColorScheme::light), appearance, this);
    row->addWidget(m_apple);
    row->addWidget(m_google);
    row->addStretch(1);
    // Each click starts its own connection; a second click a second one.
    connect(m_apple, &QAbstractButton::clicked, this, [this] { QCoro::Task<> task = connectAppleCalendar(m_services); });
    connect(m_google, &QAbstractButton::clicked, this, [this] { QCoro::Task<> task = connectGoogleCalendar(m_services); });
    connect(&store, &CalendarStore::integrationsChanged, this, &CalendarQuickConnect::refresh);
    connect(&store, &CalendarStore::eventsChanged, this, &CalendarQuickConnect::refresh);
    connect(&store, &CalendarStore::isLoadingChanged, this, &CalendarQuickConnect::refresh);
    refresh();
}

void CalendarQuickConnect::refresh()
{
    // Read from the calendars themselves, not from the store's rows.
    m_apple->setConnected(m_services.deviceStatus() == DeviceCalendarAuthorizationStatus::fullAccess);
    m_google->setConnected(m_services.googleConnected());
}

QCoro::Task<> CalendarQuickConnect::connectAppleCalendar(CalendarConnectServices services)
{
    bool granted = false;
    try {
        granted = co_await services.requestDeviceAccess();
    } catch (...) {
        granted = false;
    }
    if (granted) {
        co_await services.refreshEvents();
        services.refreshIntegrations();
    } else {
        services.requestAccessAndOpenSettings();
        services.refreshIntegrations();
    }
}

QCoro::Task<> CalendarQuickConnect::connectGoogleCalendar(CalendarConnectServices services)
{
    try {
        co_await services.googleSignIn();
    } catch (...) {
        // A cancelled or failed sign-in shows nothing here; the refreshes say what is connected.
    }
    co_await services.refreshEvents();
    services.refreshIntegrations();
}

void CalendarQuickConnect::paintEvent(QPaintEvent*)
{
    if (m_appearance != Appearance::standard)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    // The ultra-thin material: a faint wash of the label colour.
    p.fillPath(card, withOpacity(primaryLabel(currentColorScheme()), 0.04));
}

} // namespace corvane
