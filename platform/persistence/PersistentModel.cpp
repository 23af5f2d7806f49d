/*
 * Keeps an object's attribute values and relationship slots in memory and tells observers when
 * they are written. A write goes through willChange first, which keeps the old state, then stores,
 * then notifies. Links are edited from the to-one side: setToOne updates both ends, and the
 * to-many setters call it on each member concerned. Reads of links not yet in memory are passed to
 * the context.
 */
#include "platform/persistence/PersistentModel.h"

#include "platform/persistence/ChangeJournal.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

#include <algorithm>

namespace corvane {

namespace {

// A null (monostate) matches no type here, so the caller has to let it through before asking.
bool matchesType(const PersistentValue& value, AttributeType type)
{
    switch (type) {
    case AttributeType::Uuid:
        return std::holds_alternative<QUuid>(value);
    case AttributeType::String:
        return std::holds_alternative<QString>(value);
    case AttributeType::Bytes:
        return std::holds_alternative<QByteArray>(value);
    case AttributeType::Date:
        return std::holds_alternative<QDateTime>(value);
    case AttributeType::Bool:
        return std::holds_alternative<bool>(value);
    case AttributeType::Int64:
        return std::holds_alternative<qint64>(value);
    case AttributeType::Double:
        return std::holds_alternative<double>(value);
    case AttributeType::StringList:
        return std::holds_alternative<QStringList>(value);
    }
    return false;
}

} // namespace

ObservationToken::ObservationToken(std::weak_ptr<PersistentModel> model, quint64 id)
    : m_model(std::move(model))
    , m_id(id)
{
}

// The id left behind is 0, which cancel() takes as nothing to do, so destroying the moved-from
// token does not end the observation.
ObservationToken::ObservationToken(ObservationToken&& other) noexcept
    : m_model(std::move(other.m_model))
    , m_id(std::exchange(other.m_id, 0))
{
}

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept
{
    if (this != &other) {
        // The observation held so far ends first; overwriting its id would leave the observer
        // registered with no token to remove it.
        cancel();
        m_model = std::move(other.m_model);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ObservationToken::~ObservationToken() { cancel(); }

void ObservationToken::cancel()
{
    if (m_id == 0)
        return;
    if (auto model = m_model.lock())
        model->removeObserver(m_id);
    m_id = 0;
    m_model.reset();
}

// Values are indexed by property, slots by slotOf(property), as only relationships have one. Dates
// that default to now are filled in per object, because the entity's description is shared.
PersistentModel::PersistentModel(const EntityDescription& entity)
    : m_entity(&entity)
    , m_values(entity.defaults())
    , m_slots(size_t(entity.relationshipCount()))
{
    for (int property : entity.nowDefaults())
        m_values[size_t(property)] = QDateTime::currentDateTimeUtc();
    // A new object's to-many relationships are known: empty.
    for (int i = 0; i < entity.propertyCount(); ++i) {
        if (entity.property(i).kind == PropertyDescription::Kind::ToMany)
            m_slots[size_t(entity.slotOf(i))].loaded = true;
    }
}

PersistentModel::~PersistentModel() = default;

bool PersistentModel::hasChanges() const
{
    return m_state == State::Inserted || m_state == State::Deleted || m_dirty != 0;
}

ObservationToken PersistentModel::observe(int property, std::function<void()> onChange)
{
    return addObserver(property, [fn = std::move(onChange)](int) { fn(); });
}

ObservationToken PersistentModel::observeAll(std::function<void(int property)> onChange)
{
    return addObserver(allProperties, std::move(onChange));
}

// The object must already be owned by a shared_ptr: the token reaches it through weak_from_this,
// and with an empty pointer cancel() would find no model.
ObservationToken PersistentModel::addObserver(int property, std::function<void(int)> fn)
{
    if (!m_observers)
        m_observers = std::make_unique<std::vector<Observer>>();
    const quint64 id = m_nextObserverId++;
    m_observers->push_back({ id, property, std::move(fn) });
    return ObservationToken(weak_from_this(), id);
}

void PersistentModel::removeObserver(quint64 id)
{
    if (!m_observers)
        return;
    std::erase_if(*m_observers, [id](const Observer& o) { return o.id == id; });
}

void PersistentModel::notify(int property)
{
    if (!m_observers || m_observers->empty())
        return;
    // Observers may add or remove observers while being called.
    std::vector<std::function<void(int)>> calls;
    // The matching callbacks are copied out before the first one runs. One removed during the
    // round is therefore still called in it, and one added waits for the next.
    for (const Observer& o : *m_observers) {
        if (o.property == allProperties || o.property == property)
            calls.push_back(o.fn);
    }
    for (const auto& fn : calls)
        fn(property);
}

// Must run before the write, while the old value is still in place. The journal hears of changes
// in any state, whereas the old value is kept only for registered and deleted objects. Property 3
// has bit 8 in m_dirty, so an index has to stay below 64.
void PersistentModel::willChange(int property)
{
    const std::uint64_t bit = std::uint64_t(1) << property;
    if (m_context && m_context->m_journal && m_context->m_journal->isRecording())
        m_context->m_journal->willChange(*this, property);
    if (m_state != State::Registered && m_state != State::Deleted)
        return;
    // Only the first change keeps a copy: going from "a" to "b" to "c" leaves "a" as the saved
    // value.
    if (!(m_dirty & bit)) {
        const PropertyDescription& p = m_entity->property(property);
        if (p.isAttribute())
            m_savedValues.emplace_back(property, m_values[size_t(property)]);
        else
            m_savedSlots.emplace_back(property, m_slots[size_t(m_entity->slotOf(property))]);
        m_dirty |= bit;
    }
    if (m_context)
        m_context->modelWillChange(*this);
}

// Both checks come before willChange, so a refused value leaves the object unmarked and unchanged.
void PersistentModel::setPrimitiveValue(int property, PersistentValue value)
{
    const PropertyDescription& p = m_entity->property(property);
    if (!p.isAttribute())
        PersistenceError::throwMisuse(
            m_entity->name() + QLatin1Char('.') + p.name + QStringLiteral(" is a relationship"));
    if (!std::holds_alternative<std::monostate>(value) && !matchesType(value, p.type))
        PersistenceError::throwMisuse(
            m_entity->name() + QLatin1Char('.') + p.name + QStringLiteral(" was given a value of another type"));
    willChange(property);
    m_values[size_t(property)] = std::move(value);
    notify(property);
}

std::shared_ptr<PersistentModel> PersistentModel::slotTarget(const Slot& slot) const
{
    if (!slot.hasTarget)
        return nullptr;
    if (slot.strong)
        return slot.strong;
    return slot.weak.lock();
}

std::shared_ptr<PersistentModel> PersistentModel::toOneObject(int property) const
{
    Slot& slot = m_slots[size_t(m_entity->slotOf(property))];
    if (auto target = slotTarget(slot))
        return target;
    // A stored key of 0 means there is no row to look up. The target found below is cached without
    // willChange, since reading a link is no change.
    if (slot.storedKey == 0 || !m_context)
        return nullptr;
    auto target = m_context->resolveToOne(*this, property);
    if (target) {
        slot.hasTarget = true;
        if (m_entity->relationship(property).ownsDestination)
            slot.strong = target;
        else
            slot.weak = target;
    }
    return target;
}

// The reference is to the slot's own vector, which linking and unlinking edit in place. Copy it
// before changing links in a loop.
const std::vector<std::shared_ptr<PersistentModel>>& PersistentModel::toManyObjects(int property) const
{
    Slot& slot = m_slots[size_t(m_entity->slotOf(property))];
    if (!slot.loaded && m_context && m_primaryKey != 0)
        m_context->faultToMany(*this, property);
    return slot.members;
}

// Whichever side is new, with no context and no key, is inserted into the other's context. Two
// objects that both have no context pass as they are.
void PersistentModel::adopt(const std::shared_ptr<PersistentModel>& other)
{
    if (!other || other->m_context == m_context)
        return;
    auto isNew = [](const PersistentModel& m) { return !m.m_context && m.m_primaryKey == 0; };
    if (m_context && isNew(*other))
        m_context->insert(other);
    else if (other->m_context && isNew(*this))
        other->m_context->insert(shared_from_this());
    else
        PersistenceError::throwMisuse(QStringLiteral("Objects of different contexts cannot be related"));
}

// Writes this side only; the caller keeps the inverse in step. An unsaved target has key 0 just as
// no target does, and hasTarget tells the two apart.
void PersistentModel::assignSlot(int property, const std::shared_ptr<PersistentModel>& target)
{
    willChange(property);
    Slot& slot = m_slots[size_t(m_entity->slotOf(property))];
    slot.storedKey = target ? target->m_primaryKey : 0;
    slot.hasTarget = bool(target);
    slot.strong.reset();
    slot.weak.reset();
    if (target) {
        if (m_entity->relationship(property).ownsDestination)
            slot.strong = target;
        else
            slot.weak = target;
    }
    notify(property);
}

void PersistentModel::unlinkInverse(int property, const std::shared_ptr<PersistentModel>& target)
{
    if (m_entity->property(property).kind == PropertyDescription::Kind::ToOne) {
        assignSlot(property, nullptr);
        return;
    }
    // Loading comes before willChange, so that the copy kept there and the list edited below both
    // start from the loaded members.
    toManyObjects(property);
    Slot& slot = m_slots[size_t(m_entity->slotOf(property))];
    willChange(property);
    std::erase(slot.members, target);
    notify(property);
}

void PersistentModel::linkInverse(int property, const std::shared_ptr<PersistentModel>& target)
{
    if (m_entity->property(property).kind == PropertyDescription::Kind::ToOne) {
        assignSlot(property, target);
        return;
    }
    toManyObjects(property);
    Slot& slot = m_slots[size_t(m_entity->slotOf(property))];
    willChange(property);
    // The list just loaded may already hold the target, which must not appear twice.
    if (std::find(slot.members.begin(), slot.members.end(), target) == slot.members.end())
        slot.members.push_back(target);
    notify(property);
}

void PersistentModel::setToOne(int property, const std::shared_ptr<PersistentModel>& target)
{
    const auto& rel = m_entity->relationship(property);
    if (target && &target->entity() != rel.destination)
        PersistenceError::throwMisuse(m_entity->name() + QLatin1Char('.') + m_entity->property(property).name
            + QStringLiteral(" was given an object of another entity"));
    adopt(target);
    const auto self = shared_from_this();
    const auto old = toOneObject(property);
    const bool inverseIsToOne = rel.destination->property(rel.inverse).kind == PropertyDescription::Kind::ToOne;
    if (old && old != target)
        old->unlinkInverse(rel.inverse, self);
    // If A is linked to T and B now takes T, A's slot is cleared here and T's own slot is
    // overwritten by linkInverse below. A to-many inverse can hold both, so it needs no such step.
    if (target && inverseIsToOne) {
        // One-to-one: whatever the target was linked to loses it.
        const auto previous = target->toOneObject(rel.inverse);
        if (previous && previous != self)
            previous->assignSlot(property, nullptr);
    }
    assignSlot(property, target);
    if (target && old != target)
        target->linkInverse(rel.inverse, self);
}

void PersistentModel::setToManyObjects(int property, const std::vector<std::shared_ptr<PersistentModel>>& members)
{
    const auto& rel = m_entity->relationship(property);
    const auto self = shared_from_this();
    // A copy, because each setToOne below edits the slot's member list through the inverse.
    const auto current = toManyObjects(property);
    for (const auto& m : current) {
        if (std::find(members.begin(), members.end(), m) == members.end())
            m->setToOne(rel.inverse, nullptr);
    }
    // With {A, B} held and {C, B} given, A is unlinked, B is left alone and C is appended. The
    // result is {B, C}: the order given does not move members that stay.
    for (const auto& m : members) {
        if (m && std::find(current.begin(), current.end(), m) == current.end())
            m->setToOne(rel.inverse, self);
    }
    notify(property);
}

// Goes through the member's to-one link, so a member of another object leaves that one's list as
// it joins this one.
void PersistentModel::addToMany(int property, const std::shared_ptr<PersistentModel>& member)
{
    if (member)
        member->setToOne(m_entity->relationship(property).inverse, shared_from_this());
}

void PersistentModel::removeFromMany(int property, const std::shared_ptr<PersistentModel>& member)
{
    if (!member)
        return;
    const auto& members = toManyObjects(property);
    // Without this test, a member linked to some other object would lose that link. The reference
    // is not used after setToOne, which erases from the same list.
    if (std::find(members.begin(), members.end(), member) != members.end())
        member->setToOne(m_entity->relationship(property).inverse, nullptr);
}

} // namespace corvane
