#pragma once

#include "platform/persistence/ModelContext.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// Says when what a context reads may have changed: its own saves and
// commits by another connection or process (the store's data version,
// polled, or noticed by a fetch). Bursts come out as one `changed` on the
// next turn of the event loop. Main thread, like the context.
class StoreChangeWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultPollMs = 400;

    explicit StoreChangeWatcher(ModelContext& context, int pollMs = defaultPollMs, QObject* parent = nullptr);

    ModelContext& context() const { return m_context; }
    // Looks for another writer's commit now instead of at the next poll.
    void poll();

    // While `changed` is delivered: whether what it reports may have added
    // or removed rows of `entity` or set any of `properties` (bit i: property
    // i). The context's own saves are known in detail, and so are other
    // writers' commits as far as the context tracks them: tables they left
    // alone, and the properties they set on objects it holds.
    bool mayHaveChanged(const EntityDescription& entity, std::uint64_t properties) const;

Q_SIGNALS:
    void changed();

private:
    void notifyLater();
    void gather(const ModelContext::SaveSummary& summary);
    void merged(const ModelContext::SaveSummary& summary);
    void anythingChanged();

    ModelContext& m_context;
    QTimer m_poll;
    bool m_pending = false;
    // What the next `changed` reports, and what the one being delivered does.
    ModelContext::SaveSummary m_gathering;
    ModelContext::SaveSummary m_delivering { {}, true };
};

// A fetch run again whenever the store changes, so lists follow saves,
// merges and other processes' commits. A failed fetch keeps the last results.
template <class Results> class LiveFetch {
public:
    const Results& results() const { return m_results; }
    // Moves on every fetch run, so a follower can tell fresh results from
    // the ones it has already read.
    quint64 generation() const { return m_generation; }
    void refetch()
    {
        try {
            m_results = m_fetch(m_watcher.context());
            ++m_generation;
        } catch (const std::exception&) {
        }
    }

protected:
    // `affected`, when given, tells from the watcher whether a change may
    // alter the results; when it says no, the fetch is not run again.
    LiveFetch(StoreChangeWatcher& watcher, std::function<Results(ModelContext&)> fetch, QObject* receiver,
        std::function<void()> onChange, std::function<bool(const StoreChangeWatcher&)> affected = {})
        : m_watcher(watcher)
        , m_fetch(std::move(fetch))
        , m_onChange(std::move(onChange))
        , m_affected(std::move(affected))
    {
        refetch();
        QObject::connect(&watcher, &StoreChangeWatcher::changed, receiver, [this] {
            if (!m_affected || m_affected(m_watcher))
                refetch();
            if (m_onChange)
                m_onChange();
        });
    }

private:
    StoreChangeWatcher& m_watcher;
    std::function<Results(ModelContext&)> m_fetch;
    std::function<void()> m_onChange;
    std::function<bool(const StoreChangeWatcher&)> m_affected;
    Results m_results;
    quint64 m_generation = 0;
};

namespace detail {
// The properties whose values decide what a fetch of `entity` with
// `predicate`, `sortBy` and `attributes` gives (bit i: property i); every bit
// when one of them is not a plain attribute of the entity.
std::uint64_t readProperties(const EntityDescription& entity, const Predicate& predicate,
    const std::vector<SortDescriptor>& sortBy, const QStringList& attributes);
} // namespace detail

namespace detail {
// Whether a change may alter a live read of `attributes` of the rows
// `descriptor` asks for; `pending` says whether its last results took in
// unsaved values, which may since have been dropped.
template <class T>
std::function<bool(const StoreChangeWatcher&)> propertiesMayHaveChanged(
    const FetchDescriptor<T>& descriptor, const QStringList& attributes, std::shared_ptr<bool> pending)
{
    return [read = readProperties(T::entityDescription(), descriptor.predicate, descriptor.sortBy, attributes),
               pending = std::move(pending)](const StoreChangeWatcher& watcher) {
        return *pending || watcher.mayHaveChanged(T::entityDescription(), read);
    };
}
} // namespace detail

// When a live query runs its fetch again: on every change of the store, or
// only when a change may add, remove or reorder its objects (rows of its
// entity added or removed, a property its predicate or sort reads set, or
// any commit of another writer). The objects themselves follow their other
// changes in place, being the context's own.
enum class LiveRefetch { onEveryChange, whenRowsMayChange };

// The objects a fetch descriptor selects, kept live.
template <class T> class LiveQuery : public LiveFetch<std::vector<std::shared_ptr<T>>> {
public:
    using List = std::vector<std::shared_ptr<T>>;

    LiveQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QObject* receiver,
        std::function<void()> onChange = {}, LiveRefetch refetch = LiveRefetch::onEveryChange)
        : LiveQuery(watcher, std::move(descriptor), receiver, std::move(onChange), refetch,
            std::make_shared<bool>(false))
    {
    }

private:
    // `pending`: whether the last results took in unsaved changes.
    LiveQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QObject* receiver,
        std::function<void()> onChange, LiveRefetch refetch, std::shared_ptr<bool> pending)
        : LiveFetch<List>(
            watcher,
            [descriptor, pending](ModelContext& context) {
                auto objects = context.fetch(descriptor);
                *pending = context.hasChanges();
                return objects;
            },
            receiver, std::move(onChange),
            // What an in-memory filter reads is not known: it runs on every change.
            refetch == LiveRefetch::onEveryChange || descriptor.filter
                ? std::function<bool(const StoreChangeWatcher&)>()
                : [read = detail::readProperties(T::entityDescription(), descriptor.predicate, descriptor.sortBy, {}),
                      pending](const StoreChangeWatcher& watcher) {
                      // Unsaved objects or values in the results may since have been dropped.
                      return *pending || watcher.mayHaveChanged(T::entityDescription(), read);
                  })
    {
    }
};

// A few attributes of the objects a fetch descriptor selects, kept live
// without making objects: a list can keep every row's keys and sort columns
// and load only what it shows. Being values, they are fetched again only
// when a change may touch them: a save of other attributes of existing rows
// (a title edit, for a list that shows no titles) leaves them as they are.
template <class T> class LivePropertyQuery : public LiveFetch<std::vector<ModelContext::PropertyRow>> {
public:
    using Rows = std::vector<ModelContext::PropertyRow>;

    LivePropertyQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QStringList attributes,
        QObject* receiver, std::function<void()> onChange = {},
        ModelContext::PageReads reads = ModelContext::PageReads::mapped)
        : LivePropertyQuery(watcher, std::move(descriptor), std::move(attributes), receiver, std::move(onChange),
            reads, std::make_shared<bool>(false))
    {
    }

private:
    // `pending`: whether the last results took in unsaved changes.
    LivePropertyQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QStringList attributes,
        QObject* receiver, std::function<void()> onChange, ModelContext::PageReads reads, std::shared_ptr<bool> pending)
        : LiveFetch<Rows>(
            watcher,
            [descriptor, attributes, reads, pending](ModelContext& context) {
                auto rows = context.fetchProperties(descriptor, attributes, reads);
                *pending = context.hasChanges();
                return rows;
            },
            receiver, std::move(onChange), detail::propertiesMayHaveChanged(descriptor, attributes, pending))
    {
    }
};

// As `LivePropertyQuery`, for a caller that keeps less than the rows: each
// fetch hands every row to `add`, which builds the results from it.
template <class T, class Results> class LivePropertyVisit : public LiveFetch<Results> {
public:
    using Add = std::function<void(Results&, const ModelContext::PropertyRowView&)>;

    LivePropertyVisit(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QStringList attributes, Add add,
        QObject* receiver, std::function<void()> onChange = {},
        ModelContext::PageReads reads = ModelContext::PageReads::mapped)
        : LivePropertyVisit(watcher, std::move(descriptor), std::move(attributes), std::move(add), receiver,
            std::move(onChange), reads, std::make_shared<bool>(false))
    {
    }

private:
    // `pending`: whether the last results took in unsaved changes.
    LivePropertyVisit(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QStringList attributes, Add add,
        QObject* receiver, std::function<void()> onChange, ModelContext::PageReads reads, std::shared_ptr<bool> pending)
        : LiveFetch<Results>(
            watcher,
            [descriptor, attributes, add = std::move(add), reads, pending](ModelContext& context) {
                Results results;
                context.visitProperties(
                    descriptor, attributes, [&](const ModelContext::PropertyRowView& row) { add(results, row); },
                    reads);
                *pending = context.hasChanges();
                return results;
            },
            receiver, std::move(onChange), detail::propertiesMayHaveChanged(descriptor, attributes, pending))
    {
    }
};

} // namespace corvane
