#pragma once

#include "platform/session/PortalRequests.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace corvane {

// One shortcut as the GlobalShortcuts portal passes it: its id and its
// properties ("description", "preferred_trigger", "trigger_description").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
    friend bool operator==(const PortalShortcut&, const PortalShortcut&) = default;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Global shortcuts through the desktop's GlobalShortcuts portal (KDE
// offers it): the desktop asks the user once to accept or change the keys,
// and then tells each press and release, so hold-to-talk works. Main
// thread.
class PortalGlobalShortcuts final : public QObject {
    Q_OBJECT
public:
    enum class State { idle, binding, bound, refused, unavailable };

    explicit PortalGlobalShortcuts(QDBusConnection bus, QObject* parent = nullptr);

    State state() const { return m_state; }
    // Creates the session and binds `shortcuts`; again after a refusal.
    void bind(const QList<PortalShortcut>& shortcuts);
    // Binds `shortcuts` anew (a chord changed since): the bound session is
    // closed and a new one asks the desktop for them; as `bind` otherwise.
    void rebind(const QList<PortalShortcut>& shortcuts);
    // The shortcuts as the desktop bound them (with the keys the user chose).
    const QList<PortalShortcut>& bound() const { return m_bound; }

    // The portal's spelling of a chord: "CTRL+ALT+space".
    static QString trigger(unsigned long keysym, bool control, bool alt, bool shift, bool super);

Q_SIGNALS:
    void stateChanged(PortalGlobalShortcuts::State state);
    void activated(const QString& id);
    void deactivated(const QString& id);

private Q_SLOTS:
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);

private:
    void setState(State state);
    bool ours(const QDBusMessage& message) const;

    QDBusConnection m_bus;
    PortalRequests m_requests;
    State m_state = State::idle;
    QString m_session;
    QList<PortalShortcut> m_bound;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::PortalShortcut)
