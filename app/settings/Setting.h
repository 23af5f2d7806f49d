#pragma once

#include "core/util/RawEnum.h"
#include "platform/defaults/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>

namespace corvane {

// Keeps a change-stream subscription alive; dropping it unsubscribes.
class SettingSubscription {
public:
    SettingSubscription() = default;
    explicit SettingSubscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    SettingSubscription(SettingSubscription&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, nullptr))
    {
    }
    SettingSubscription& operator=(SettingSubscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    SettingSubscription(const SettingSubscription&) = delete;
    SettingSubscription& operator=(const SettingSubscription&) = delete;
    ~SettingSubscription() { cancel(); }

    void cancel()
    {
        if (m_cancel)
            std::exchange(m_cancel, nullptr)();
    }

private:
    std::function<void()> m_cancel;
};

// One settings group: an observable object whose settings live in the user
// defaults. `changed` fires after any of its settings is assigned.
class SettingsGroup : public QObject {
    Q_OBJECT
public:
    explicit SettingsGroup(UserDefaults& defaults, QObject* parent = nullptr)
        : QObject(parent)
        , m_defaults(defaults)
    {
    }

    UserDefaults& defaults() const { return m_defaults; }
    void notifyChanged() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    UserDefaults& m_defaults;
};

// How a setting's value is read from its stored object and written back.
// `read` gives none for an object that cannot be read as the type.
namespace SettingStorage {

std::optional<bool> readBool(const QVariant& stored);
std::optional<qint64> readInteger(const QVariant& stored);
std::optional<double> readDouble(const QVariant& stored);
std::optional<QString> readText(const QVariant& stored);
std::optional<QStringList> readTextList(const QVariant& stored);
std::optional<std::map<QString, QString>> readTextMap(const QVariant& stored);
std::optional<std::set<qint64>> readIntegerSet(const QVariant& stored);

void writeTextList(UserDefaults& defaults, const QString& key, const QStringList& value);
void writeTextMap(UserDefaults& defaults, const QString& key, const std::map<QString, QString>& value);
void writeIntegerSet(UserDefaults& defaults, const QString& key, const std::set<qint64>& value);

} // namespace SettingStorage

template <typename T, typename = void> struct SettingCodec;

template <> struct SettingCodec<bool> {
    static std::optional<bool> read(const QVariant& v) { return SettingStorage::readBool(v); }
    static void write(UserDefaults& d, const QString& key, bool value) { d.setBool(key, value); }
};

template <> struct SettingCodec<qint64> {
    static std::optional<qint64> read(const QVariant& v) { return SettingStorage::readInteger(v); }
    static void write(UserDefaults& d, const QString& key, qint64 value) { d.setInteger(key, value); }
};

template <> struct SettingCodec<double> {
    static std::optional<double> read(const QVariant& v) { return SettingStorage::readDouble(v); }
    static void write(UserDefaults& d, const QString& key, double value) { d.setDouble(key, value); }
};

template <> struct SettingCodec<QString> {
    static std::optional<QString> read(const QVariant& v) { return SettingStorage::readText(v); }
    static void write(UserDefaults& d, const QString& key, const QString& value) { d.setString(key, value); }
};

template <> struct SettingCodec<QStringList> {
    static std::optional<QStringList> read(const QVariant& v) { return SettingStorage::readTextList(v); }
    static void write(UserDefaults& d, const QString& key, const QStringList& value)
    {
        SettingStorage::writeTextList(d, key, value);
    }
};

template <> struct SettingCodec<std::map<QString, QString>> {
    static std::optional<std::map<QString, QString>> read(const QVariant& v) { return SettingStorage::readTextMap(v); }
    static void write(UserDefaults& d, const QString& key, const std::map<QString, QString>& value)
    {
        SettingStorage::writeTextMap(d, key, value);
    }
};

template <> struct SettingCodec<std::set<qint64>> {
    static std::optional<std::set<qint64>> read(const QVariant& v) { return SettingStorage::readIntegerSet(v); }
    static void write(UserDefaults& d, const QString& key, const std::set<qint64>& value)
    {
        SettingStorage::writeIntegerSet(d, key, value);
    }
};

// An optional integer: none removes the key.
template <> struct SettingCodec<std::optional<qint64>> {
    static std::optional<std::optional<qint64>> read(const QVariant& v)
    {
        if (auto n = SettingStorage::readInteger(v))
            return std::optional<qint64>(*n);
        return std::nullopt;
    }
    static void write(UserDefaults& d, const QString& key, const std::optional<qint64>& value)
    {
        if (value)
            d.setInteger(key, *value);
        else
            d.remove(key);
    }
};

// Enumerations with a raw-value table: an exact, case-sensitive match.
template <typename E> struct SettingCodec<E, std::void_t<decltype(RawEnumTraits<E>::values)>> {
    static std::optional<E> read(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return fromRaw<E>(v.toString());
    }
    static void write(UserDefaults& d, const QString& key, E value) { d.setString(key, toRaw(value)); }
};

// One persisted setting of a group: read from its key when the group is
// built (the default when absent or unreadable), written back after every
// assignment, also one that keeps the value.
template <typename T, typename Codec = SettingCodec<T>> class Setting {
public:
    using Handler = std::function<void(const T&)>;
    // Runs after an assignment, given the value held before it; when set it
    // replaces the plain write and must call `write()` itself.
    using AfterAssignment = std::function<void(const T& previous)>;

    Setting(SettingsGroup& group, QString key, T defaultValue)
        : m_group(group)
        , m_key(std::move(key))
        , m_value(readStored(group.defaults(), m_key).value_or(defaultValue))
        , m_handlers(std::make_shared<Handlers>())
    {
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    static std::optional<T> readStored(const UserDefaults& defaults, const QString& key)
    {
        const QVariant stored = defaults.value(key);
        if (!stored.isValid())
            return std::nullopt;
        return Codec::read(stored);
    }

    const QString& key() const { return m_key; }
    const T& value() const { return m_value; }
    operator const T&() const { return m_value; }

    void set(const T& value)
    {
        const T previous = assign(value);
        if (m_afterAssignment)
            m_afterAssignment(previous);
        else
            write();
    }
    Setting& operator=(const T& value)
    {
        set(value);
        return *this;
    }

    // An assignment that skips the after-assignment step (no write, no side
    // effect); subscribers and the group's observers still hear of it.
    T assign(const T& value)
    {
        publish(value);
        T previous = std::exchange(m_value, value);
        m_group.notifyChanged();
        return previous;
    }

    void write() const { Codec::write(m_group.defaults(), m_key, m_value); }

    void setAfterAssignment(AfterAssignment fn) { m_afterAssignment = std::move(fn); }

    // Delivers the current value at once, then every assigned value at the
    // moment of assignment, before the setting holds it.
    [[nodiscard]] SettingSubscription subscribe(Handler handler)
    {
        const quint64 id = m_handlers->next++;
        m_handlers->entries.emplace(id, handler);
        handler(m_value);
        std::weak_ptr<Handlers> weak = m_handlers;
        return SettingSubscription([weak, id] {
            if (auto handlers = weak.lock())
                handlers->entries.erase(id);
        });
    }

private:
    struct Handlers {
        quint64 next = 0;
        std::map<quint64, Handler> entries;
    };

    void publish(const T& value)
    {
        // Copy first: a handler may subscribe or unsubscribe while we deliver.
        const auto entries = m_handlers->entries;
        for (const auto& [id, handler] : entries)
            handler(value);
    }

    SettingsGroup& m_group;
    QString m_key;
    T m_value;
    std::shared_ptr<Handlers> m_handlers;
    AfterAssignment m_afterAssignment;
};

} // namespace corvane
