#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace corvane::test {

// A desktop notification server on a private bus: it owns
// "org.freedesktop.Notifications" on a connection of its own, keeps each
// Notify and CloseNotification, and emits the server's signals on request.
class FakeNotificationService final : public QDBusVirtualObject {
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // the id the server answered with
    };

    // Starts owning the name at once; `capabilities` as GetCapabilities lists them.
    FakeNotificationService(const QString& busAddress,
        QStringList capabilities = { QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound") });
    ~FakeNotificationService() override;
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    bool isRegistered() const { return m_registered; }
    // The server's unique bus name.
    QString uniqueName() const { return m_connection.baseService(); }

    // Gives the name up, as a server that quits.
    void stop();
    // Returns once the bus has passed on everything this server sent so far.
    void flush();

    // The server's signals, sent from its own connection.
    void invokeAction(uint id, const QString& actionKey);
    void closeNotification(uint id, uint reason);
    // The same signals sent from any other connection, as a forger would.
    static void sendActionInvoked(QDBusConnection from, uint id, const QString& actionKey);
    static void sendNotificationClosed(QDBusConnection from, uint id, uint reason);

    // The ids of every CloseNotification call.
    QList<uint> closed;
    QList<Notification> notifications;
    int serverInformationCalls = 0;
    // Notify answers with this error when set.
    QString failNotifyWith;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    QString m_connectionName;
    QDBusConnection m_connection;
    QStringList m_capabilities;
    bool m_registered = false;
    uint m_nextId = 0;
};

} // namespace corvane::test
