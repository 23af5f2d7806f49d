/*
 * Acts as the tray's watcher and as its panel over one D-Bus connection. The constructor exports
 * the watcher object and claims its name, items then register through the slot, and waitForItem
 * hands a test the bus name that activate, menu and click take. Those three block for up to ten
 * seconds per call but keep the event loop running, so an item living in this same process can
 * still answer. A failed call shows as false or as an empty result.
 */
#include "tests/support/FakeStatusNotifierHost.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>

namespace corvane::test {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// One (ia{sv}av) layout node and everything below it, in order.
void readLayout(const QDBusArgument& argument, QList<FakeStatusNotifierHost::MenuEntry>& into)
{
    // The argument is a stream, so id, properties and children must be read in this order.
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    // Id 0 is the menu's root, which only holds the others. An entry is added before its children,
    // so a submenu's entries come right after their parent in the flat list.
    if (id != 0) {
        FakeStatusNotifierHost::MenuEntry entry;
        entry.id = id;
        // "_Quit" reads as "Quit".
        entry.label = properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_'));
        // The menu protocol lets an item leave out properties at their default, so a missing
        // "enabled" counts as true.
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        into << entry;
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // Each child is a variant around a node of the same shape, with an argument stream of its
        // own for the recursion to read.
        readLayout(qvariant_cast<QDBusArgument>(child.variant()), into);
    }
    argument.endArray();
    argument.endStructure();
}

} // namespace

FakeStatusNotifierHost::FakeStatusNotifierHost(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        m_skipReason = QStringLiteral("no session bus");
        return;
    }
    // The object is exported before the name is claimed, so an application that sees the name
    // appear finds the object there. If exporting fails, the name is not asked for.
    if (!m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties)
        || !m_bus.registerService(watcherService))
        m_skipReason = QStringLiteral("the tray's watcher name is taken on the session bus");
}

FakeStatusNotifierHost::~FakeStatusNotifierHost()
{
    m_bus.unregisterService(watcherService);
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void FakeStatusNotifierHost::RegisterStatusNotifierItem(const QString& service)
{
    // An item that registers again keeps its one place in the list, but the signal goes out each
    // time.
    if (!m_items.contains(service))
        m_items << service;
    Q_EMIT StatusNotifierItemRegistered(service);
}

void FakeStatusNotifierHost::RegisterStatusNotifierHost(const QString&) { Q_EMIT StatusNotifierHostRegistered(); }

QString FakeStatusNotifierHost::waitForItem(int timeoutMs)
{
    // Returns at once when an item is already there. The wait processes events, which lets the
    // registration arrive; a timeout gives an empty name.
    if (!QTest::qWaitFor([this] { return !m_items.isEmpty(); }, timeoutMs))
        return {};
    return m_items.isEmpty() ? QString() : m_items.last();
}

bool FakeStatusNotifierHost::activate(const QString& item)
{
    QDBusMessage call = QDBusMessage::createMethodCall(item, itemPath, itemInterface, QStringLiteral("Activate"));
    // Activate takes a screen position, x then y.
    call.setArguments({ 0, 0 });
    return m_bus.call(call, QDBus::BlockWithGui, 10000).type() == QDBusMessage::ReplyMessage;
}

QString FakeStatusNotifierHost::menuPath(const QString& item)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ itemInterface, QStringLiteral("Menu") });
    const QDBusMessage reply = m_bus.call(get, QDBus::BlockWithGui, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get's answer is a variant holding an object path, so it is unwrapped twice. A value of
    // another type ends as an empty path, which callers treat as no menu.
    return qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(reply.arguments().first()).variant()).path();
}

QList<FakeStatusNotifierHost::MenuEntry> FakeStatusNotifierHost::menu(const QString& item)
{
    const QString path = menuPath(item);
    if (path.isEmpty())
        return {};
    // A panel asks before it shows the menu; the application fills it then.
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(item, path, menuInterface, QStringLiteral("AboutToShow"));
    aboutToShow.setArguments({ 0 });
    // The reply is ignored, since the layout is fetched afresh either way.
    m_bus.call(aboutToShow, QDBus::BlockWithGui, 10000);
    QDBusMessage layout = QDBusMessage::createMethodCall(item, path, menuInterface, QStringLiteral("GetLayout"));
    // From the root, at any depth, with all properties: -1 lifts the depth limit and an empty list
    // names no filter.
    layout.setArguments({ 0, -1, QStringList() });
    const QDBusMessage reply = m_bus.call(layout, QDBus::BlockWithGui, 10000);
    // The answer is a revision followed by the layout, hence index 1. An empty list can therefore
    // mean a failed call as well as an empty menu.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    QList<MenuEntry> entries;
    readLayout(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), entries);
    return entries;
}

bool FakeStatusNotifierHost::click(const QString& item, int id)
{
    const QString path = menuPath(item);
    if (path.isEmpty())
        return false;
    QDBusMessage event = QDBusMessage::createMethodCall(item, path, menuInterface, QStringLiteral("Event"));
    // Id, event type, data and timestamp, as (isvu); the 0u keeps the last one unsigned. A true
    // result says the item answered the event, not what it did with it.
    event.setArguments({ id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u });
    return m_bus.call(event, QDBus::BlockWithGui, 10000).type() == QDBusMessage::ReplyMessage;
}

} // namespace corvane::test
