#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace corvane {

// A connection cut when this goes. A receiver's connections last until its
// ~QObject, after its own members and, for a widget, its children are gone,
// while some senders still emit on the way: QApplication::focusChanged as a
// focused child is deleted, a child's destroyed. Held as the receiver's last
// member, the connection goes before anything its handler reads.
class ScopedConnection {
public:
    ScopedConnection() = default;
    // Implicit, so that `m_watch = connect(...)` reads as a plain connection.
    ScopedConnection(QMetaObject::Connection connection)
        : m_connection(std::move(connection))
    {
    }
    ScopedConnection(ScopedConnection&& other) noexcept
        : m_connection(std::exchange(other.m_connection, {}))
    {
    }
    ScopedConnection& operator=(ScopedConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_connection = std::exchange(other.m_connection, {});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { disconnect(); }

    void disconnect()
    {
        QObject::disconnect(m_connection);
        m_connection = {};
    }

private:
    QMetaObject::Connection m_connection;
};

} // namespace corvane
