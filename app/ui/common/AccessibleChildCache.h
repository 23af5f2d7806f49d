#pragma once

#include <QAccessible>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The accessible interfaces a painted widget hands out for its parts, by a
// key of its own, so a part keeps one object while it exists. Interfaces are
// registered with Qt on first use and deleted with the cache.
template <typename Key> class AccessibleChildCache {
public:
    AccessibleChildCache() = default;
    AccessibleChildCache(const AccessibleChildCache&) = delete;
    AccessibleChildCache& operator=(const AccessibleChildCache&) = delete;
    ~AccessibleChildCache() { clear(); }

    template <typename Make> QAccessibleInterface* get(const Key& key, Make&& make)
    {
        QAccessible::Id id = m_ids.value(key);
        if (!id) {
            id = QAccessible::registerAccessibleInterface(make());
            m_ids.insert(key, id);
        }
        return QAccessible::accessibleInterface(id);
    }
    QAccessibleInterface* find(const Key& key) const
    {
        const QAccessible::Id id = m_ids.value(key);
        return id ? QAccessible::accessibleInterface(id) : nullptr;
    }
    std::optional<Key> keyOf(const QAccessibleInterface* child) const
    {
        if (!child)
            return std::nullopt;
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            if (it.value() == id)
                return it.key();
        return std::nullopt;
    }
    bool isEmpty() const { return m_ids.isEmpty(); }
    // Deletes the interfaces whose key `keep` refuses.
    template <typename Keep> void retain(Keep&& keep)
    {
        for (auto it = m_ids.begin(); it != m_ids.end();) {
            if (keep(it.key())) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it.value());
            it = m_ids.erase(it);
        }
    }
    void clear()
    {
        for (const QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
    }

private:
    QHash<Key, QAccessible::Id> m_ids;
};

// The `Holder` a widget carries as a named child, made on first use. Holders
// are plain QObjects (no meta-object of their own), so they are found by name.
template <typename Holder, typename Owner> Holder* accessibleChildHolder(Owner* owner)
{
    auto* holder
        = static_cast<Holder*>(owner->template findChild<QObject*>(Holder::name(), Qt::FindDirectChildrenOnly));
    if (!holder) {
        holder = new Holder;
        holder->setObjectName(Holder::name());
        holder->setParent(owner);
    }
    return holder;
}

} // namespace corvane
