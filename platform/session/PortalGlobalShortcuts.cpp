/*
 * Binds shortcuts through the portal in a chain of asynchronous steps: find the portal, create a
 * session, bind the shortcuts in it. Each step starts in the callback of the one before, and a
 * failure ends the chain in `refused` or `unavailable`. `m_state` guards the chain against a
 * second start, and with `m_session` decides which key signals are passed on. Requests and their
 * deadlines are left to `m_requests`.
 */
#include "platform/session/PortalGlobalShortcuts.h"

#include "platform/session/PortalAnswers.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QLoggingCategory>

#include <xkbcommon/xkbcommon.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(shortcutsLog, "corvane.GlobalShortcuts")

const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Binding waits for the user's answer to the desktop's dialog.
constexpr int kQuickAnswerMs = PortalRequests::kQuickAnswerMs;
constexpr int kPromptAnswerMs = PortalRequests::kPromptAnswerMs;

} // namespace

// Writes the D-Bus structure (sa{sv}). The reader below must take the fields in this same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_requests(m_bus)
{
    // Qt D-Bus can send and unpack these types only once they are registered, the list as well as
    // its element.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Connected once for the object's lifetime, before any session exists; `ours` drops what does
    // not belong to the current one.
    m_bus.connect(PortalRequests::service, PortalRequests::path, kGlobalShortcuts, QStringLiteral("Activated"), this,
        SLOT(onActivated(QDBusMessage)));
    m_bus.connect(PortalRequests::service, PortalRequests::path, kGlobalShortcuts, QStringLiteral("Deactivated"), this,
        SLOT(onDeactivated(QDBusMessage)));
}

void PortalGlobalShortcuts::setState(State state)
{
    // The new state is stored before the signal goes out, so a slot that asks `state()` sees it.
    // Setting the same state again is silent.
    if (std::exchange(m_state, state) != state)
        Q_EMIT stateChanged(state);
}

// Does nothing while a binding is under way or in place; from the other states it starts afresh.
// The shortcuts are copied into the callbacks, since they are sent only after two answers have
// come.
void PortalGlobalShortcuts::bind(const QList<PortalShortcut>& shortcuts)
{
    if (m_state == State::binding || m_state == State::bound)
        return;
    if (!m_bus.isConnected()) {
        setState(State::unavailable);
        return;
    }
    setState(State::binding);
    m_requests.findPortal([this, shortcuts](bool found) {
        if (!found) {
            setState(State::unavailable);
            return;
        }
        m_requests.request(kGlobalShortcuts, QStringLiteral("CreateSession"), {},
            { { QStringLiteral("session_handle_token"), PortalRequests::freshToken() } }, kQuickAnswerMs,
            [this, shortcuts](uint response, const QVariantMap& results) {
                m_session
                    = PortalAnswers::objectPath(results.value(QStringLiteral("session_handle"))).value_or(QString());
                // Success without a readable session handle is of no use, as binding and closing
                // both need it.
                if (response != PortalRequests::kSuccess || m_session.isEmpty()) {
                    qCWarning(shortcutsLog) << "No global shortcuts session";
                    setState(State::unavailable);
                    return;
                }
                // Waits with the long deadline, unlike the step before it.
                m_requests.request(kGlobalShortcuts, QStringLiteral("BindShortcuts"),
                    { QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString() }, {},
                    kPromptAnswerMs, [this](uint response, const QVariantMap& results) {
                        if (response != PortalRequests::kSuccess) {
                            // Only the user's own "no" becomes `refused`. Other codes, a timeout
                            // among them, become `unavailable`; `bind` may be called again after
                            // either.
                            setState(response == PortalRequests::kCancelled ? State::refused : State::unavailable);
                            return;
                        }
                        const std::optional<QDBusArgument> bound = PortalAnswers::argument(
                            results.value(QStringLiteral("shortcuts")), QLatin1String("a(sa{sv})"));
                        if (!bound) {
                            qCWarning(shortcutsLog) << "Refused a shortcuts answer of an unexpected type";
                            setState(State::unavailable);
                            return;
                        }
                        // Stored before the state changes, so listeners to `stateChanged` can
                        // already read `bound()`.
                        m_bound = qdbus_cast<QList<PortalShortcut>>(*bound);
                        qCInfo(shortcutsLog) << "Bound" << m_bound.size() << "global shortcuts";
                        setState(State::bound);
                    });
            });
    });
}

// Closes the bound session before binding anew. During a binding the call is ignored, and its
// shortcuts are not kept for later.
void PortalGlobalShortcuts::rebind(const QList<PortalShortcut>& shortcuts)
{
    if (m_state == State::binding)
        return;
    if (m_state == State::bound && !m_session.isEmpty()) {
        // A session's shortcuts are bound once; the old one goes with its keys.
        m_bus.asyncCall(QDBusMessage::createMethodCall(PortalRequests::service, m_session,
            QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
        // Once this is cleared, late signals from the old session no longer match.
        m_session.clear();
        m_bound.clear();
        // `bind` returns at once in the state `bound`, so the state must leave it first.
        setState(State::idle);
    }
    bind(shortcuts);
}

bool PortalGlobalShortcuts::ours(const QDBusMessage& message) const
{
    // Anyone on the bus may send these; only the portal's, for our session, count.
    const QList<QVariant> arguments = message.arguments();
    // The id is checked to be a string here, so the slots can read argument 1 without testing it
    // again. A first argument of another type reads as none, which equals no session.
    return m_state == State::bound && m_requests.fromPortal(message) && arguments.size() >= 2
        && PortalAnswers::objectPath(arguments.at(0)) == m_session && PortalAnswers::string(arguments.at(1));
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage& message)
{
    if (ours(message))
        Q_EMIT activated(message.arguments().at(1).toString());
}

void PortalGlobalShortcuts::onDeactivated(const QDBusMessage& message)
{
    if (ours(message))
        Q_EMIT deactivated(message.arguments().at(1).toString());
}

QString PortalGlobalShortcuts::trigger(unsigned long keysym, bool control, bool alt, bool shift, bool super)
{
    char name[64] = {};
    // Without a name for the key there is no trigger, not one of modifiers alone.
    if (keysym == 0 || xkb_keysym_get_name(xkb_keysym_t(keysym), name, sizeof name) <= 0)
        return {};
    QStringList parts;
    if (control)
        parts << QStringLiteral("CTRL");
    if (alt)
        parts << QStringLiteral("ALT");
    if (shift)
        parts << QStringLiteral("SHIFT");
    if (super)
        parts << QStringLiteral("LOGO");
    // The key comes last: control and super with keysym 0x61 give "CTRL+LOGO+a".
    parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('+'));
}

} // namespace corvane
