/*
 * Types keys into the focused window through a portal session that is opened step by step. `start`
 * finds the portal, then createSession, selectDevices, startSession and wakeKeyboard follow, each
 * begun from the successful answer before it; a portal request that is declined or fails ends in
 * `fail`, which drops the session. `post` and `typeText` turn their input into press and release
 * events for sendKeysyms, which waits for the portal's reply to each. The setup steps and the
 * sending threads share m_session, guarded by m_sessionMutex, and the atomic m_state.
 */
#include "platform/session/RemoteDesktopKeyboard.h"

#include "platform/session/PortalAnswers.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>
#include <QTimer>

#include <utility>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(keyboardLog, "corvane.RemoteDesktop")

const QString& kPortalService = PortalRequests::service;
// A reference, like the service name: a copy made here could be taken before the other file's
// static string is constructed.
const QString& kPortalPath = PortalRequests::path;
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

// A bit in the portal's device mask: asked for as `types`, then looked for in the `devices` that
// Start grants.
constexpr uint kKeyboardDevice = 1;
constexpr uint kResponseSuccess = PortalRequests::kSuccess;
// Every call but Start answers without asking the user; Start waits for the
// user's answer to the desktop's prompt.
constexpr int kQuickAnswerMs = PortalRequests::kQuickAnswerMs;
constexpr int kPromptAnswerMs = PortalRequests::kPromptAnswerMs;
// Per key event, not per text. sendKeysyms stops at the first failure, so a portal that stops
// answering costs one such wait.
constexpr int kKeyCallMs = 2000;
// The desktop makes its virtual keyboard on the first key of a session
// (GNOME's does, not at Start), and keys that come before it is in place are
// dropped: the session is ready once a harmless key has gone out and this
// long has passed.
constexpr int kKeyboardSettleMs = 300;
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

} // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, PortalTokenStore tokens, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_tokens(std::move(tokens))
    , m_requests(m_bus)
{
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard()
{
    QString session;
    {
        // Waits for a sendKeysyms in progress, which holds this lock until its last key is
        // answered.
        const std::lock_guard lock(m_sessionMutex);
        session = std::exchange(m_session, QString());
    }
    closeSession(session);
}

void RemoteDesktopKeyboard::closeSession(const QString& session)
{
    if (session.isEmpty())
        return;
    // The match goes before Close is sent, so the end we ask for does not come back as
    // onSessionClosed. Its arguments must be the same as in createSession's connect, or the match
    // stays. An empty path means no session was made, and nothing is sent.
    m_bus.disconnect(
        kPortalService, session, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
    m_bus.send(QDBusMessage::createMethodCall(kPortalService, session, kSession, QStringLiteral("Close")));
}

void RemoteDesktopKeyboard::setState(State state)
{
    // The exchange reads the old state and writes the new one in one step; setting the state it
    // already has emits nothing.
    if (m_state.exchange(state) != state)
        Q_EMIT stateChanged(state);
}

void RemoteDesktopKeyboard::fail(State state, const char* why)
{
    qCWarning(keyboardLog) << "No keyboard through the desktop portal:" << why;
    QString session;
    {
        const std::lock_guard lock(m_sessionMutex);
        session = std::exchange(m_session, QString());
    }
    // A session the desktop made but did not start is ended, not left open
    // on its side with our match for its Closed signal on ours.
    closeSession(session);
    // Last, when m_session is already empty: a slot on stateChanged may call `start` again at
    // once, and must not have its new attempt mixed up with the old session.
    setState(state);
}

void RemoteDesktopKeyboard::start(int portalVersion)
{
    const State now = state();
    // From idle, refused and unavailable a new attempt begins; a second one beside a running one
    // would overwrite its m_session.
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
    // This token names the session; the one for the Request object is a separate one, added by
    // PortalRequests.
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
                // Stored before the Closed match is made, since onSessionClosed ignores a path
                // that is not m_session.
                const std::lock_guard lock(m_sessionMutex);
                m_session = session;
            }
            m_bus.connect(
                kPortalService, session, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
            selectDevices();
        });
}

void RemoteDesktopKeyboard::selectDevices()
{
    QVariantMap options { { QStringLiteral("types"), kKeyboardDevice } };
    // Both options belong to version 2 of the interface. Without a kept token the call still asks
    // for a lasting grant, and the user sees the prompt.
    if (m_version >= 2) {
        options.insert(QStringLiteral("persist_mode"), PortalRequests::kPersistUntilRevoked);
        const QString token = m_tokens.load ? m_tokens.load() : QString();
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    QString session;
    {
        // Only copied under the lock, which is free again before the request goes out.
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
            // A missing token is fine and becomes an empty string; a token that is there but
            // cannot be read leaves the optional empty, and the answer is turned down below.
            const std::optional<QString> token = results.contains(QStringLiteral("restore_token"))
                ? PortalAnswers::string(results.value(QStringLiteral("restore_token")))
                : QString();
            // The user may grant less than was asked. With devices 3 the test gives 3 & 1 = 1 and
            // the session goes on; with devices 2 it gives 0 and counts as refused.
            if (!devices || !(*devices & kKeyboardDevice) || !token) {
                fail(State::refused, "no keyboard was granted");
                return;
            }
            // Saved after every start that brings one, as a restore token is good for a single
            // use. An empty one is not passed on, because `save` would take it as an order to
            // forget the kept token.
            if (!token->isEmpty() && m_tokens.save)
                m_tokens.save(*token);
            qCInfo(keyboardLog) << "Keyboard session started";
            // The state is still `starting` here; wakeKeyboard makes it `ready`, so no text is
            // sent to a keyboard that is not in place.
            wakeKeyboard();
        });
}

void RemoteDesktopKeyboard::wakeKeyboard()
{
    QString session;
    {
        const std::lock_guard lock(m_sessionMutex);
        session = m_session;
    }
    if (session.isEmpty())
        return;
    // Shift alone types nothing. Sent without waiting here: the portal may
    // answer on this thread's own connection.
    const auto shift = [this, session](uint pressed) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, kRemoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
        call.setArguments(
            { QVariant::fromValue(QDBusObjectPath(session)), QVariantMap(), int(XKB_KEY_Shift_L), pressed });
        return new QDBusPendingCallWatcher(m_bus.asyncCall(call, kKeyCallMs), this);
    };
    // Dropping the watcher does not take the call back: the press is sent and its reply goes
    // unread. The release follows on the same connection, so it arrives second.
    shift(1)->deleteLater();
    QDBusPendingCallWatcher* released = shift(0);
    connect(released, &QDBusPendingCallWatcher::finished, this, [this, released, session, shift] {
        released->deleteLater();
        if (released->isError())
            qCWarning(keyboardLog).noquote() << "The first key could not be sent:" << released->error().message();
        // The wait starts at the reply to the release, not when it was sent. With `this` as
        // context, the timer does not fire once the object is gone.
        QTimer::singleShot(kKeyboardSettleMs, this, [this, session, shift] {
            {
                const std::lock_guard lock(m_sessionMutex);
                if (m_session != session)
                    return; // closed or failed meanwhile
            }
            // Once more, now that the keyboard is there: a release taken
            // while it was being made left Shift down for the first text.
            QDBusPendingCallWatcher* again = shift(0);
            connect(again, &QDBusPendingCallWatcher::finished, this, [this, again, session] {
                again->deleteLater();
                {
                    const std::lock_guard lock(m_sessionMutex);
                    if (m_session != session)
                        return;
                }
                // Ready comes with the reply to the second release, whether or not that reply is
                // an error. A state other than `starting` was set meanwhile and is left alone.
                if (state() == State::starting)
                    setState(State::ready);
            });
        });
    });
}

void RemoteDesktopKeyboard::onSessionClosed(const QDBusMessage& message)
{
    if (!m_requests.fromPortal(message))
        return;
    {
        // The path check drops a late signal from an earlier session. m_session is emptied before
        // the state changes, so a sender that has already seen `ready` finds no session once it
        // gets the lock.
        const std::lock_guard lock(m_sessionMutex);
        if (message.path() != m_session)
            return;
        m_session.clear();
    }
    m_bus.disconnect(
        kPortalService, message.path(), kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
    qCInfo(keyboardLog) << "The desktop closed the keyboard session";
    setState(State::idle);
}

// Holds m_sessionMutex through every blocking call, so whatever else needs the session,
// onSessionClosed included, waits until the send ends. The session is tested again under the lock
// because it may have closed after the state was read. With four events and the third failing, the
// result is 2.
qsizetype RemoteDesktopKeyboard::sendKeysyms(const QList<std::pair<quint32, bool>>& events)
{
    if (state() != State::ready)
        return 0;
    // One sender at a time, so two texts never interleave.
    const std::lock_guard lock(m_sessionMutex);
    if (m_session.isEmpty())
        return 0;
    const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));
    qsizetype sent = 0;
    for (const auto& [keysym, pressed] : events) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, kRemoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
        // The casts choose the D-Bus types: the portal's method takes the keysym as a signed
        // integer and the pressed state as an unsigned one.
        call.setArguments({ session, QVariantMap(), int(keysym), uint(pressed ? 1 : 0) });
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, kKeyCallMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qCWarning(keyboardLog).noquote() << "A key could not be sent:" << reply.errorMessage();
            return sent;
        }
        ++sent;
    }
    return sent;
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
    // Released in reverse, so the modifiers are down for as long as the letter is. terminalPaste
    // gives Control, Shift, v down, then v, Shift, Control up: six events, and `post` is true only
    // if all six went out.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        events.append({ *it, false });
    return sendKeysyms(events) == events.size();
}

// Returns how many UTF-16 units of `text` were typed. For "a\r\nb" the ends are 1, 3 and 4 with
// six events; if five are sent, 5 / 2 = 2 characters are whole and the result is 3, the place to
// go on from.
qsizetype RemoteDesktopKeyboard::typeText(const QString& text)
{
    // Each character's press and release, and how far into `text` the
    // character reaches: a send that stops partway says how much went out.
    QList<std::pair<quint32, bool>> events;
    QList<qsizetype> endOfCharacter; // per event pair
    qsizetype at = 0;
    while (at < text.size()) {
        // A surrogate pair is taken as one character of two units; a high surrogate at the very
        // end counts as one, which keeps `next` within the text.
        qsizetype next = at + (text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1);
        if (text.at(at) == u'\r' && next < text.size() && text.at(next) == u'\n')
            ++next;
        const QString character = text.mid(at, next - at);
        const QList<quint32> keysyms = keysymsFor(character);
        // A character without a keysym is counted with the one before it. At the start of the text
        // there is none, so it is covered by the end of the first character that can be typed.
        if (keysyms.isEmpty() && !endOfCharacter.isEmpty())
            endOfCharacter.last() = next; // nothing to send for it
        for (quint32 keysym : keysyms) {
            events.append({ keysym, true });
            events.append({ keysym, false });
            endOfCharacter.append(next);
        }
        at = next;
    }
    // Nothing to type, so the whole text counts as done, but only while a session is ready.
    if (events.isEmpty())
        return state() == State::ready ? text.size() : 0;
    const qsizetype sent = sendKeysyms(events);
    // A character counts once its key is released.
    const qsizetype whole = sent / 2;
    if (whole == endOfCharacter.size())
        return text.size();
    return whole == 0 ? 0 : endOfCharacter.at(whole - 1);
}

QList<quint32> RemoteDesktopKeyboard::keysymsFor(const QString& text)
{
    QList<quint32> keysyms;
    QString lines = text;
    // Otherwise the pair would break the line twice, as a lone carriage return gives Return too.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Whole code points, so a character outside the 16-bit range gives one keysym and not two
    // halves.
    for (const char32_t c : lines.toUcs4()) {
        // Linefeed types nothing in most applications; Return breaks the line.
        const quint32 keysym = c == U'\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c);
        if (keysym != XKB_KEY_NoSymbol)
            keysyms.append(keysym);
    }
    return keysyms;
}

} // namespace corvane
