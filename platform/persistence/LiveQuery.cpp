/*
 * Collects change summaries from the context into one pending summary, delivers it on a later turn
 * of the event loop, and builds the property masks listeners test against it. However many reports
 * arrive before that turn, notifyLater queues a single delivery. While it runs, mayHaveChanged
 * answers from m_delivering and new reports collect in m_gathering for the next one.
 */
#include "platform/persistence/LiveQuery.h"

namespace corvane {

StoreChangeWatcher::StoreChangeWatcher(ModelContext& context, int pollMs, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    context.trackStoreChanges();
    connect(&context, &ModelContext::didSaveChanges, this, &StoreChangeWatcher::gather);
    connect(&context, &ModelContext::storeChangesMerged, this, &StoreChangeWatcher::merged);
    connect(&m_poll, &QTimer::timeout, this, &StoreChangeWatcher::poll);
    m_poll.start(pollMs);
}

void StoreChangeWatcher::poll()
{
    // A commit found is reported through `storeChangesMerged`; new rows show
    // at the next fetch.
    try {
        m_context.refreshFromStore();
    } catch (const std::exception&) {
        // A failed refresh cannot tell what changed, so listeners are told that anything may have.
        anythingChanged();
    }
}

void StoreChangeWatcher::merged(const ModelContext::SaveSummary& summary)
{
    // Another writer's commit that touched nothing this context reads.
    if (!summary.anything && summary.entities.empty())
        return;
    gather(summary);
}

void StoreChangeWatcher::gather(const ModelContext::SaveSummary& summary)
{
    // Once anything is set, mayHaveChanged says yes for every entity, so further details would add
    // nothing.
    if (!m_gathering.anything) {
        m_gathering.anything = summary.anything;
        for (const auto& [entity, change] : summary.entities) {
            auto& gathered = m_gathering.entities[entity];
            gathered.rowsAddedOrRemoved = gathered.rowsAddedOrRemoved || change.rowsAddedOrRemoved;
            gathered.properties |= change.properties;
        }
    }
    notifyLater();
}

void StoreChangeWatcher::anythingChanged()
{
    m_gathering.anything = true;
    notifyLater();
}

bool StoreChangeWatcher::mayHaveChanged(const EntityDescription& entity, std::uint64_t properties) const
{
    if (m_delivering.anything)
        return true;
    // Entities are matched by address, so callers must pass the same description object the
    // summary was keyed with.
    const auto it = m_delivering.entities.find(&entity);
    return it != m_delivering.entities.end() && (it->second.rowsAddedOrRemoved || (it->second.properties & properties));
}

void StoreChangeWatcher::notifyLater()
{
    if (m_pending)
        return;
    m_pending = true;
    // With this as the receiver, Qt drops the queued call if the watcher is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal goes out, so that a save made by a listener queues another
            // delivery instead of being left waiting in m_gathering.
            m_pending = false;
            m_delivering = std::exchange(m_gathering, {});
            Q_EMIT changed();
            // Asked outside a delivery, the answer is "anything".
            m_delivering = {};
            m_delivering.anything = true;
        },
        Qt::QueuedConnection);
}

namespace detail {

namespace {

// Adds the bit of a plain attribute; false for anything else.
bool addBit(const EntityDescription& entity, const QString& name, std::uint64_t& bits)
{
    const int property = entity.propertyIndex(name);
    // The mask has 64 bits, and shifting by 64 or more would be undefined.
    if (property < 0 || property >= 64 || !entity.property(property).isAttribute())
        return false;
    bits |= std::uint64_t(1) << property;
    return true;
}

bool addKeys(const EntityDescription& entity, const Predicate& predicate, std::uint64_t& bits)
{
    const Predicate::Node* node = predicate.node();
    // A predicate without a node reads no property, so it adds no bits and still succeeds.
    if (!node)
        return true;
    for (const Predicate& operand : node->operands)
        if (!addKeys(entity, operand, bits))
            return false;
    return node->key.isEmpty() || addBit(entity, node->key, bits);
}

} // namespace

std::uint64_t readProperties(const EntityDescription& entity, const Predicate& predicate,
    const std::vector<SortDescriptor>& sortBy, const QStringList& attributes)
{
    std::uint64_t bits = 0;
    // One name that has no bit makes the whole mask all ones, so any property set on the entity
    // counts as a change. Otherwise, sorting by property 2 and reading attribute 5 gives 4 | 32 =
    // 36.
    if (!addKeys(entity, predicate, bits))
        return ~std::uint64_t(0);
    QStringList names = attributes;
    for (const SortDescriptor& sort : sortBy)
        names.append(sort.key);
    for (const QString& name : names)
        if (!addBit(entity, name, bits))
            return ~std::uint64_t(0);
    return bits;
}

} // namespace detail

} // namespace corvane
