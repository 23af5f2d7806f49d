#include "platform/session/RemoteDesktopKeyboard.h"

#include "platform/session/PortalAnswers.h"

#include <QDBusObjectPath>
#include <QLoggingCategory>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(keyboardLog, "corvane.RemoteDesktop")

const QString& kPortalService = PortalRequests::service;
const QString& kPortalPath = PortalRequests::path;
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

constexpr uint kKeyboardDevice = 1;
constexpr uint kResponseSuccess = PortalRequests::kSuccess;
// Every call but Start answers without asking the user.
constexpr int kQuickAnswerMs = 10000;
// Start waits for the user's answer to the desktop's prompt.
constexpr int kPromptAnswerMs = 5 * 60 * 1000;
constexpr int kKeyCallMs = 2000;

} // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, TokenStore tokens, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_tokens(std::move(tokens))
    , m_requests(m_bus)
{
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard()
{
    const std::lock_guard lock(m_sessionMutex);
    if (!m_session.isEmpty()) {
        m_bus.send(QDBusMessage::createMethodCall(
            kPortalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    }
}

void RemoteDesktopKeyboard::setState(State state)
{
    if (m_state.exchange(state) != state)
        Q_EMIT stateChanged(state);
}

void RemoteDesktopKeyboard::fail(State state, const char* why)
{
    qCWarning(keyboardLog) << "No keyboard through the desktop portal:" << why;
    {
        const std::lock_guard lock(m_sessionMutex);
        m_session.clear();
    }
    setState(state);
}

void RemoteDesktopKeyboard::start(int portalVersion)
{
    const State now = state();
    if (now == State::starting || now == State::ready)
        return;
    m_version = portalVersion;
    if (!m_bus.isConnected() || m_version <= 0) {
        fail(State::unavailable, "no portal");
        return;
    }
    setState(State::starting);
    // Responses count only from the portal's own connection, so the name's
    // owner is learnt before anything is asked.
    m_requests.findPortal([this](bool found) {
        if (found)
            createSession();
        else
            fail(State::unavailable, "the portal is not running");
    });
}

void RemoteDesktopKeyboard::request(
    const QString& method, QVariantList arguments, QVariantMap options, int timeoutMs, Answer then)
{
    m_requests.request(kRemoteDesktop, method, std::move(arguments), std::move(options), timeoutMs, std::move(then));
}

void RemoteDesktopKeyboard::createSession()
{
    request(QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), PortalRequests::freshToken() } }, kQuickAnswerMs,
        [this](uint response, const QVariantMap& results) {
            const QString session
                = PortalAnswers::objectPath(results.value(QStringLiteral("session_handle"))).value_or(QString());
            if (response != kResponseSuccess || session.isEmpty()) {
                fail(State::unavailable, "no session");
                return;
            }
            {
                const std::lock_guard lock(m_sessionMutex);
                m_session = session;
            }
            m_bus.connect(kPortalService, session, QStringLiteral("org.freedesktop.portal.Session"),
                QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
            selectDevices();
        });
}

void RemoteDesktopKeyboard::selectDevices()
{
    QVariantMap options { { QStringLiteral("types"), kKeyboardDevice } };
    if (m_version >= 2) {
        options.insert(QStringLiteral("persist_mode"), PortalRequests::kPersistUntilRevoked);
        const QString token = m_tokens.load ? m_tokens.load() : QString();
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    QString session;
    {
        const std::lock_guard lock(m_sessionMutex);
        session = m_session;
    }
    request(QStringLiteral("SelectDevices"), { QVariant::fromValue(QDBusObjectPath(session)) }, options, kQuickAnswerMs,
        [this](uint response, const QVariantMap&) {
            if (response != kResponseSuccess) {
                fail(State::unavailable, "the keyboard could not be selected");
                return;
            }
            startSession();
        });
}

void RemoteDesktopKeyboard::startSession()
{
    QString session;
    {
        const std::lock_guard lock(m_sessionMutex);
        session = m_session;
    }
    request(QStringLiteral("Start"), { QVariant::fromValue(QDBusObjectPath(session)), QString() }, {}, kPromptAnswerMs,
        [this](uint response, const QVariantMap& results) {
            if (response != kResponseSuccess) {
                // 1: the user declined; 2: the desktop ended it otherwise.
                fail(response == 1 ? State::refused : State::unavailable, "the session was not started");
                return;
            }
            const std::optional<uint> devices = PortalAnswers::uint32(results.value(QStringLiteral("devices")));
            const std::optional<QString> token = results.contains(QStringLiteral("restore_token"))
                ? PortalAnswers::string(results.value(QStringLiteral("restore_token")))
                : QString();
            if (!devices || !(*devices & kKeyboardDevice) || !token) {
                fail(State::refused, "no keyboard was granted");
                return;
            }
            if (!token->isEmpty() && m_tokens.save)
                m_tokens.save(*token);
            qCInfo(keyboardLog) << "Keyboard session started";
            setState(State::ready);
        });
}

void RemoteDesktopKeyboard::onSessionClosed(const QDBusMessage& message)
{
    if (!m_requests.fromPortal(message))
        return;
    {
        const std::lock_guard lock(m_sessionMutex);
        if (message.path() != m_session)
            return;
        m_session.clear();
    }
    qCInfo(keyboardLog) << "The desktop closed the keyboard session";
    setState(State::idle);
}

bool RemoteDesktopKeyboard::sendKeysyms(const QList<std::pair<quint32, bool>>& events)
{
    if (state() != State::ready)
        return false;
    // One sender at a time, so two texts never interleave.
    const std::lock_guard lock(m_sessionMutex);
    if (m_session.isEmpty())
        return false;
    const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));
    for (const auto& [keysym, pressed] : events) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, kRemoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
        call.setArguments({ session, QVariantMap(), int(keysym), uint(pressed ? 1 : 0) });
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, kKeyCallMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qCWarning(keyboardLog).noquote() << "A key could not be sent:" << reply.errorMessage();
            return false;
        }
    }
    return true;
}

bool RemoteDesktopKeyboard::post(KeyChord chord)
{
    QList<quint32> keys { XKB_KEY_Control_L };
    switch (chord) {
    case KeyChord::selectAll:
        keys << XKB_KEY_a;
        break;
    case KeyChord::paste:
        keys << XKB_KEY_v;
        break;
    case KeyChord::terminalPaste:
        keys << XKB_KEY_Shift_L << XKB_KEY_v;
        break;
    }
    QList<std::pair<quint32, bool>> events;
    for (quint32 key : keys)
        events.append({ key, true });
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        events.append({ *it, false });
    return sendKeysyms(events);
}

bool RemoteDesktopKeyboard::typeText(const QString& text)
{
    QList<std::pair<quint32, bool>> events;
    for (quint32 keysym : keysymsFor(text)) {
        events.append({ keysym, true });
        events.append({ keysym, false });
    }
    return sendKeysyms(events);
}

QList<quint32> RemoteDesktopKeyboard::keysymsFor(const QString& text)
{
    QList<quint32> keysyms;
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const char32_t c : lines.toUcs4()) {
        // Linefeed types nothing in most applications; Return breaks the line.
        const quint32 keysym = c == U'\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c);
        if (keysym != XKB_KEY_NoSymbol)
            keysyms.append(keysym);
    }
    return keysyms;
}

} // namespace corvane
