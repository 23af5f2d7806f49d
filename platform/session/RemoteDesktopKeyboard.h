#pragma once

#include "platform/desktop/KeyChords.h"
#include "platform/session/PortalRequests.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>

namespace corvane {

// Keys typed into whatever window has the focus through the desktop's
// RemoteDesktop portal, asking for the keyboard alone. The desktop asks the
// user once; its restore token, kept by its `PortalTokenStore`, brings the session
// back without a prompt on later starts. `start` and the signals belong to
// the main thread; `post` and `typeText` may be called from any thread and
// block while the keys are sent.
class RemoteDesktopKeyboard final : public QObject, public KeyChordPoster {
    Q_OBJECT
public:
    enum class State {
        idle, // not asked yet, or the desktop closed the session
        starting, // waiting for the desktop (maybe for its prompt)
        ready,
        refused, // the user declined, or the desktop gave no keyboard
        unavailable, // no portal, or it failed
    };

    RemoteDesktopKeyboard(QDBusConnection bus, PortalTokenStore tokens, QObject* parent = nullptr);
    ~RemoteDesktopKeyboard() override;

    State state() const { return m_state.load(); }
    // Asks for the session unless it is there or being asked for; a refused
    // session is asked for again (the user may have changed their mind).
    // `portalVersion`: the RemoteDesktop interface's; from 2 on the session
    // is asked to persist.
    void start(int portalVersion);

    bool post(KeyChord chord) override;
    qsizetype typeText(const QString& text) override;

    // The keysyms that type `text`, one per character in order; characters
    // with no keysym are left out.
    static QList<quint32> keysymsFor(const QString& text);

Q_SIGNALS:
    void stateChanged(RemoteDesktopKeyboard::State state);

private Q_SLOTS:
    void onSessionClosed(const QDBusMessage& message);

private:
    using Answer = PortalRequests::Answer;

    void setState(State state);
    void fail(State state, const char* why);
    // Calls `method` with a fresh handle token in `options` (its last
    // argument) and hands the Request's Response to `then`.
    void request(const QString& method, QVariantList arguments, QVariantMap options, int timeoutMs, Answer then);
    void createSession();
    void selectDevices();
    void startSession();
    // Sends a harmless key so the desktop makes its keyboard, then is ready.
    void wakeKeyboard();
    // Ends `session` on the desktop's side and stops listening to it.
    void closeSession(const QString& session);
    // How many of `events` were sent, in order, before one failed.
    qsizetype sendKeysyms(const QList<std::pair<quint32, bool>>& events);

    QDBusConnection m_bus;
    int m_version = 0;
    PortalTokenStore m_tokens;
    std::atomic<State> m_state { State::idle };
    std::mutex m_sessionMutex;
    QString m_session; // object path, once ready
    PortalRequests m_requests;
};

} // namespace corvane
