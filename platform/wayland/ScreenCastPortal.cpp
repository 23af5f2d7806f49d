/*
 * Walks the ScreenCast portal through its steps and ends with a PipeWire descriptor and the
 * granted monitor's node. open creates a session, selects a monitor, starts the cast and opens the
 * remote, each step using the session handle from the first. The steps that answer through a
 * Response go through DesktopPortalRequest; property reads and the remote are direct blocking
 * D-Bus calls. Once a session exists, a step that fails closes it before open returns or throws.
 * The restore token is loaded before the sources are selected and replaced or cleared after Start.
 */
#include "platform/wayland/ScreenCastPortal.h"

#include "platform/session/PortalAnswers.h"
#include "platform/session/PortalRequests.h"
#include "platform/wayland/DesktopPortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(screenCastLog, "corvane.ScreenCast")

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr uint kMonitorSource = 1;
constexpr uint kEmbeddedCursor = 2;
constexpr int kSetupTimeoutMs = PortalRequests::kBlockingSetupMs;

// Get wraps the value in a D-Bus variant, which is unwrapped here. An error, an empty reply or
// another type gives an invalid QVariant, and the callers fall back to 0 when no number can be
// read from it.
QVariant portalProperty(QDBusConnection& bus, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(PortalRequests::service, PortalRequests::path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ kScreenCast, name });
    const QDBusMessage reply = bus.call(get, QDBus::Block, kSetupTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariant value = reply.arguments().at(0);
    return value.metaType() == QMetaType::fromType<QDBusVariant>() ? value.value<QDBusVariant>().variant() : QVariant();
}

// Called with non-zero codes only: 1 is a cancelled prompt, and 2 or anything else counts as
// refused.
ScreenCastPortal::Outcome outcomeOf(uint code)
{
    return code == 1 ? ScreenCastPortal::Outcome::cancelled : ScreenCastPortal::Outcome::refused;
}

} // namespace

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus, PortalTokenStore tokens)
    : m_bus(std::move(bus))
    , m_tokens(std::move(tokens))
{
}

// The descriptor is closed here only if takePipeWireFd has not passed it on.
ScreenCastPortal::~ScreenCastPortal()
{
    close();
    if (m_fd >= 0)
        ::close(m_fd);
}

int ScreenCastPortal::takePipeWireFd() { return std::exchange(m_fd, -1); }

// Sent without waiting for a reply, so closing does not hang on a slow portal. Clearing the handle
// makes a second call do nothing.
void ScreenCastPortal::close()
{
    if (m_session.isEmpty())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        PortalRequests::service, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    m_bus.call(message, QDBus::NoBlock);
    m_session.clear();
}

// Stores an empty token; when open loads an empty one it leaves restore_token out, and the desktop
// has nothing to restore.
void ScreenCastPortal::forgetPermission()
{
    if (m_tokens.save)
        m_tokens.save(QString());
}

ScreenCastPortal::Outcome ScreenCastPortal::open(int promptTimeoutMs)
{
    // A repeated open drops the earlier session first, as m_session has room for one handle.
    close();
    const int version = int(PortalAnswers::uint32(portalProperty(m_bus, QStringLiteral("version"))).value_or(0));
    if (version <= 0)
        throw DesktopPortalUnreachable { QStringLiteral("the desktop has no screen-cast portal") };

    DesktopPortalRequest request(m_bus);
    const DesktopPortalResponse created = request.call(kScreenCast, QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), DesktopPortalRequest::freshToken() } }, kSetupTimeoutMs);
    if (created.code != 0)
        return outcomeOf(created.code);
    m_session = PortalAnswers::objectPath(created.results.value(QStringLiteral("session_handle"))).value_or(QString());
    if (m_session.isEmpty())
        throw DesktopPortalUnreachable { QStringLiteral("the portal gave no session") };
    const QDBusObjectPath session(m_session);

    QVariantMap select { { QStringLiteral("types"), kMonitorSource }, { QStringLiteral("multiple"), false } };
    // The cursor property and option came with version 2 of the interface. The modes are a bit
    // mask: 3 has the bit for 2 set, so the cursor is drawn into the frames, while 1 leaves the
    // option out.
    if (version >= 2
        && (PortalAnswers::uint32(portalProperty(m_bus, QStringLiteral("AvailableCursorModes"))).value_or(0)
            & kEmbeddedCursor))
        select.insert(QStringLiteral("cursor_mode"), kEmbeddedCursor);
    // Stays empty below version 4, which brought restore tokens. A non-empty `kept` below
    // therefore means that a token was sent with SelectSources.
    const QString kept = version >= 4 && m_tokens.load ? m_tokens.load() : QString();
    if (version >= 4) {
        select.insert(QStringLiteral("persist_mode"), PortalRequests::kPersistUntilRevoked);
        if (!kept.isEmpty())
            select.insert(QStringLiteral("restore_token"), kept);
    }
    const DesktopPortalResponse selected = request.call(
        kScreenCast, QStringLiteral("SelectSources"), { QVariant::fromValue(session) }, select, kSetupTimeoutMs);
    if (selected.code != 0) {
        close();
        return outcomeOf(selected.code);
    }

    // The one step that may wait for the user, so it gets the caller's timeout and not the setup
    // one.
    const DesktopPortalResponse started = request.call(
        kScreenCast, QStringLiteral("Start"), { QVariant::fromValue(session), QString() }, {}, promptTimeoutMs);
    if (started.code != 0) {
        // A token is good for one Start; whatever the answer, it is spent.
        if (!kept.isEmpty() && m_tokens.save)
            m_tokens.save(QString());
        close();
        qCInfo(screenCastLog) << "The screen-cast prompt ended with" << started.code;
        return outcomeOf(started.code);
    }
    const std::optional<PortalAnswers::ScreenCastStart> answer = PortalAnswers::screenCastStart(started.results);
    if (!answer) {
        // As a refusal: the permission guide follows, and the token is spent.
        qCWarning(screenCastLog) << "Refused a screen-cast answer of unexpected types";
        if (!kept.isEmpty() && m_tokens.save)
            m_tokens.save(QString());
        close();
        return Outcome::refused;
    }
    // Saved before the remaining steps, as Start has used up the old token: if opening the remote
    // fails, the next open still has the new one.
    if (m_tokens.save && version >= 4)
        m_tokens.save(answer->restoreToken);
    if (!answer->first) {
        close();
        throw DesktopPortalUnreachable { QStringLiteral("the portal granted no stream") };
    }
    m_stream = ScreenCastStream { answer->first->node, answer->first->position, answer->first->size };

    // This method answers in its own reply, without a Request object, so it bypasses
    // DesktopPortalRequest.
    QDBusMessage remote = QDBusMessage::createMethodCall(
        PortalRequests::service, PortalRequests::path, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    remote.setArguments({ QVariant::fromValue(session), QVariantMap() });
    const QDBusMessage reply = m_bus.call(remote, QDBus::Block, kSetupTimeoutMs);
    // value(0) on an empty argument list gives an invalid QVariant, hence an invalid descriptor,
    // so an error reply ends in the check below.
    const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (reply.type() != QDBusMessage::ReplyMessage || !fd.isValid()) {
        close();
        throw DesktopPortalUnreachable {
            QStringLiteral("the portal gave no PipeWire remote: %1").arg(reply.errorMessage())
        };
    }
    // The descriptor object closes its own copy.
    m_fd = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    // The duplicate is numbered 3 or higher, clear of the standard streams, and closes on exec, so
    // child processes do not inherit the cast.
    if (m_fd < 0) {
        close();
        throw DesktopPortalUnreachable { QStringLiteral("cannot keep the PipeWire remote") };
    }
    qCInfo(screenCastLog) << "Screen cast granted: node" << m_stream.nodeId << "at" << m_stream.position
                          << m_stream.size;
    return Outcome::granted;
}

} // namespace corvane
