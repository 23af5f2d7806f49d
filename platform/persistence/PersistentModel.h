#pragma once

#include "platform/persistence/Schema.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ModelContext;
class PersistentModel;

// Which stored row an object stands for: the entity and the row's primary
// key. The key is 0 until the object is first saved.
struct PersistentIdentifier {
    QString entityName;
    qint64 primaryKey = 0;

    bool isTemporary() const { return primaryKey == 0; }
    bool operator==(const PersistentIdentifier&) const = default;
};

// Keeps one observer registered; destroying or cancelling it unregisters.
class ObservationToken {
public:
    ObservationToken() = default;
    ObservationToken(ObservationToken&& other) noexcept;
    ObservationToken& operator=(ObservationToken&& other) noexcept;
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken();

    void cancel();

private:
    friend class PersistentModel;
    ObservationToken(std::weak_ptr<PersistentModel> model, quint64 id);
    std::weak_ptr<PersistentModel> m_model;
    quint64 m_id = 0;
};

// Base of every stored record class. A record keeps its values here, by
// property index (the order of its EntityDescription); the subclass offers
// typed getters and setters over `value`/`setValue` and the relationship
// helpers. Records are always held by std::shared_ptr.
//
// A record belongs to at most one ModelContext and is used on that
// context's thread only. Writes are announced to observers of the property;
// a write never compares with the old value.
class PersistentModel : public std::enable_shared_from_this<PersistentModel> {
public:
    // Tag for the constructor the store uses to load a row: it prepares the
    // declared defaults and nothing else, the stored values then replace them.
    struct Materializing {
        explicit Materializing() = default;
    };
    static constexpr Materializing materializing {};

    // Property index passed to `observeAll` observers when the object is
    // deleted (by its context or by another writer).
    static constexpr int objectDeletedProperty = -1;

    PersistentModel(const PersistentModel&) = delete;
    PersistentModel& operator=(const PersistentModel&) = delete;
    virtual ~PersistentModel();

    const EntityDescription& entity() const { return *m_entity; }
    // The context the object was inserted into or loaded by; null when none
    // (not inserted yet, rolled back, or the context is gone).
    ModelContext* modelContext() const { return m_context; }
    PersistentIdentifier persistentModelID() const { return { m_entity->name(), m_primaryKey }; }
    // Inserted into a context and not saved yet.
    bool isInserted() const { return m_state == State::Inserted; }
    // Deleted in its context (saved or not), or removed by another writer.
    bool isDeleted() const { return m_state == State::Deleted || m_state == State::Gone; }
    // Unsaved inserts, changes or deletion.
    bool hasChanges() const;

    // Calls `onChange` after every write of `property` (and when a refresh
    // or rollback changes it).
    [[nodiscard]] ObservationToken observe(int property, std::function<void()> onChange);
    // Calls `onChange` with the property index after any change, and with
    // `objectDeletedProperty` when the object is deleted.
    [[nodiscard]] ObservationToken observeAll(std::function<void(int property)> onChange);

    // The stored value of an attribute as kept in memory (monostate: absent).
    const PersistentValue& primitiveValue(int property) const { return m_values[size_t(property)]; }
    // Writes an attribute by index, with the same effects as a typed setter.
    void setPrimitiveValue(int property, PersistentValue value);

protected:
    explicit PersistentModel(const EntityDescription& entity);

    // A required attribute: the stored value, else the declared default, else T{}.
    template <class T> T value(int property) const
    {
        if (const T* v = std::get_if<T>(&m_values[size_t(property)]))
            return *v;
        if (const T* d = std::get_if<T>(&m_entity->defaults()[size_t(property)]))
            return *d;
        return T {};
    }
    template <class T> std::optional<T> optionalValue(int property) const
    {
        if (const T* v = std::get_if<T>(&m_values[size_t(property)]))
            return *v;
        return std::nullopt;
    }
    void setValue(int property, PersistentValue value) { setPrimitiveValue(property, std::move(value)); }
    template <class T> void setOptionalValue(int property, const std::optional<T>& value)
    {
        setPrimitiveValue(property, value ? PersistentValue(*value) : PersistentValue());
    }

    // Relationships. Setting one side keeps the inverse in step; linking an
    // object that is in no context to one that is inserts it there too.
    std::shared_ptr<PersistentModel> toOneObject(int property) const;
    template <class T> std::shared_ptr<T> toOne(int property) const
    {
        return std::static_pointer_cast<T>(toOneObject(property));
    }
    void setToOne(int property, const std::shared_ptr<PersistentModel>& target);

    // The members of a to-many relationship; loaded from the store on first
    // use (or ahead, by a fetch's prefetch list). The store keeps no order.
    const std::vector<std::shared_ptr<PersistentModel>>& toManyObjects(int property) const;
    template <class T> std::vector<std::shared_ptr<T>> toMany(int property) const
    {
        const auto& members = toManyObjects(property);
        std::vector<std::shared_ptr<T>> out;
        out.reserve(members.size());
        for (const auto& m : members)
            out.push_back(std::static_pointer_cast<T>(m));
        return out;
    }
    template <class T> void setToMany(int property, const std::vector<std::shared_ptr<T>>& members)
    {
        setToManyObjects(property, std::vector<std::shared_ptr<PersistentModel>>(members.begin(), members.end()));
    }
    void setToManyObjects(int property, const std::vector<std::shared_ptr<PersistentModel>>& members);
    void addToMany(int property, const std::shared_ptr<PersistentModel>& member);
    void removeFromMany(int property, const std::shared_ptr<PersistentModel>& member);

private:
    friend class ModelContext;
    friend class ChangeJournal;
    friend class ObservationToken;
    friend struct ModelAccess;

    enum class State : quint8 {
        Detached, // in no context
        Inserted, // inserted, not saved
        Registered, // a stored row known to the context
        Deleted, // deleted in the context (pending until saved)
        Gone, // the row was deleted (saved, or by another writer)
    };

    struct Slot {
        // To-one: the related row's key as last read or saved (0: none or unsaved).
        qint64 storedKey = 0;
        // To-one: the related object once known; owned along cascades, weak back.
        std::shared_ptr<PersistentModel> strong;
        std::weak_ptr<PersistentModel> weak;
        bool hasTarget = false;
        // To-many: the members once loaded.
        bool loaded = false;
        std::vector<std::shared_ptr<PersistentModel>> members;
    };

    struct Observer {
        quint64 id;
        int property; // -2: every property
        std::function<void(int)> fn;
    };

    static constexpr int allProperties = -2;

    void notify(int property);
    void removeObserver(quint64 id);
    ObservationToken addObserver(int property, std::function<void(int)> fn);

    // Relationship plumbing shared by the setters and the context.
    std::shared_ptr<PersistentModel> slotTarget(const Slot& slot) const;
    void assignSlot(int property, const std::shared_ptr<PersistentModel>& target);
    void willChange(int property);
    void adopt(const std::shared_ptr<PersistentModel>& other);
    void unlinkInverse(int property, const std::shared_ptr<PersistentModel>& target);
    void linkInverse(int property, const std::shared_ptr<PersistentModel>& target);

    const EntityDescription* m_entity;
    ModelContext* m_context = nullptr;
    qint64 m_primaryKey = 0;
    qint64 m_version = 0; // Z_OPT as last read or written
    State m_state = State::Detached;
    bool m_inChangedList = false;
    std::uint64_t m_dirty = 0; // properties changed since the last save
    std::vector<PersistentValue> m_values;
    mutable std::vector<Slot> m_slots; // to-many members load on first read
    // Values as saved, for rollback: attributes and relationship slots.
    std::vector<std::pair<int, PersistentValue>> m_savedValues;
    std::vector<std::pair<int, Slot>> m_savedSlots;
    std::unique_ptr<std::vector<Observer>> m_observers;
    quint64 m_nextObserverId = 1;
};

} // namespace corvane
