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

// The objects a fetch descriptor selects, fetched again whenever the store
// changes, so lists follow saves, merges and other processes' commits.
template <class T> class LiveQuery {
public:
    using List = std::vector<std::shared_ptr<T>>;

    LiveQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QObject* receiver,
        std::function<void()> onChange = {})
        : m_watcher(watcher)
        , m_descriptor(std::move(descriptor))
        , m_onChange(std::move(onChange))
    {
        refetch();
        QObject::connect(&watcher, &StoreChangeWatcher::changed, receiver, [this] {
            refetch();
            if (m_onChange)
                m_onChange();
        });
    }

    const List& results() const { return m_results; }
    // A failed fetch keeps the last results.
    void refetch()
    {
        try {
            m_results = m_watcher.context().fetch(m_descriptor);
        } catch (const std::exception&) {
        }
    }

private:
    StoreChangeWatcher& m_watcher;
    FetchDescriptor<T> m_descriptor;
    std::function<void()> m_onChange;
    List m_results;
};

// A few attributes of the objects a fetch descriptor selects, fetched again
// whenever the store changes, like `LiveQuery` but without making objects:
// a list can keep every row's keys and sort columns and load only what it
// shows.
template <class T> class LivePropertyQuery {
public:
    using Rows = std::vector<ModelContext::PropertyRow>;

    LivePropertyQuery(StoreChangeWatcher& watcher, FetchDescriptor<T> descriptor, QStringList attributes,
        QObject* receiver, std::function<void()> onChange = {})
        : m_watcher(watcher)
        , m_descriptor(std::move(descriptor))
        , m_attributes(std::move(attributes))
        , m_onChange(std::move(onChange))
    {
        refetch();
        QObject::connect(&watcher, &StoreChangeWatcher::changed, receiver, [this] {
            refetch();
            if (m_onChange)
                m_onChange();
        });
    }

    const Rows& results() const { return m_results; }
    // A failed fetch keeps the last results.
    void refetch()
    {
        try {
            m_results = m_watcher.context().fetchProperties(m_descriptor, m_attributes);
        } catch (const std::exception&) {
        }
    }

private:
    StoreChangeWatcher& m_watcher;
    FetchDescriptor<T> m_descriptor;
    QStringList m_attributes;
    std::function<void()> m_onChange;
    Rows m_results;
};

} // namespace corvane
