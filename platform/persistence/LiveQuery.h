#pragma once

#include "platform/persistence/ModelContext.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// Says when what a context reads may have changed: its own saves, merges of
// other writers' rows, and commits by another connection or process (the
// store's data version, polled). Bursts come out as one `changed` on the next
// turn of the event loop. Main thread, like the context.
class StoreChangeWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultPollMs = 400;

    explicit StoreChangeWatcher(ModelContext& context, int pollMs = defaultPollMs, QObject* parent = nullptr);

    ModelContext& context() const { return m_context; }
    // Looks for another writer's commit now instead of at the next poll.
    void poll();

Q_SIGNALS:
    void changed();

private:
    void notifyLater();

    ModelContext& m_context;
    QTimer m_poll;
    qint64 m_version = 0;
    bool m_pending = false;
};

// A fetch run again whenever the store changes, so lists follow saves,
// merges and other processes' commits. A failed fetch keeps the last results.
template <class Results> class LiveFetch {
public:
    const Results& results() const { return m_results; }
    void refetch()
    {
        try {
            m_results = m_fetch(m_watcher.context());
        } catch (const std::exception&) {
        }
    }

protected:
    LiveFetch(StoreChangeWatcher& watcher, std::function<Results(ModelContext&)> fetch, QObject* receiver,
        std::function<void()> onChange)
        : m_watcher(watcher)
        , m_fetch(std::move(fetch))
        , m_onChange(std::move(onChange))
    {
        refetch();
        QObject::connect(&watcher, &StoreChangeWatcher::changed, receiver, [this] {
            refetch();
            if (m_onChange)
                m_onChange();
        });
    }

private:
    StoreChangeWatcher& m_watcher;
    std::function<Results(ModelContext&)> m_fetch;
    std::function<void()> m_onChange;
    Results m_results;
};

// The objects a fetch descriptor selects, kept live.
template <class T> class LiveQuery : public LiveFetch<std::vector<std::shared_ptr<T>>> {
public:
    using List = std::vector<std::shared_ptr<T>>;

    LiveQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QObject* receiver,
        std::function<void()> onChange = {})
        : LiveFetch<List>(
            watcher, [descriptor = std::move(descriptor)](ModelContext& context) { return context.fetch(descriptor); },
            receiver, std::move(onChange))
    {
    }
};

// A few attributes of the objects a fetch descriptor selects, kept live
// without making objects: a list can keep every row's keys and sort columns
// and load only what it shows.
template <class T> class LivePropertyQuery : public LiveFetch<std::vector<ModelContext::PropertyRow>> {
public:
    using Rows = std::vector<ModelContext::PropertyRow>;

    LivePropertyQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QStringList attributes,
        QObject* receiver, std::function<void()> onChange = {})
        : LiveFetch<Rows>(
            watcher,
            [descriptor = std::move(descriptor), attributes = std::move(attributes)](
                ModelContext& context) { return context.fetchProperties(descriptor, attributes); },
            receiver, std::move(onChange))
    {
    }
};

} // namespace corvane
