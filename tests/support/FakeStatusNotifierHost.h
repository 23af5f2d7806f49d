#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace corvane::test {

// A desktop's tray as the StatusNotifierItem protocol has it, on the session
// bus this process uses: the watcher with a host registered, so that an
// application's tray icon registers its item here. The item can then be
// clicked and its exported menu read and chosen from, as a panel would.
class FakeStatusNotifierHost final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // One entry of the item's menu.
    struct MenuEntry {
        int id = 0;
        QString label; // without the mnemonic's underscore
        bool enabled = true;
    };

    explicit FakeStatusNotifierHost(QDBusConnection bus = QDBusConnection::sessionBus());
    ~FakeStatusNotifierHost() override;

    // Empty when the watcher could not take its name.
    QString skipReason() const { return m_skipReason; }
    bool isHostRegistered() const { return true; }
    QStringList items() const { return m_items; }
    int protocolVersion() const { return 0; }

    // Waits until an item has registered; its bus name.
    QString waitForItem(int timeoutMs = 20000);
    // A click on the item (its primary action).
    bool activate(const QString& item);
    // The item's menu as it is just before it would show.
    QList<MenuEntry> menu(const QString& item);
    // Chooses an entry of the item's menu.
    bool click(const QString& item, int id);

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QString menuPath(const QString& item);

    QDBusConnection m_bus;
    QStringList m_items;
    QString m_skipReason;
};

} // namespace corvane::test
