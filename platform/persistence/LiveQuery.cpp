#include "platform/persistence/LiveQuery.h"

namespace corvane {

StoreChangeWatcher::StoreChangeWatcher(ModelContext& context, int pollMs, QObject* parent)
    : QObject(parent)
    , m_context(context)
{
    try {
        m_version = context.storeDataVersion();
    } catch (const std::exception&) {
    }
    connect(&context, &ModelContext::didSave, this, &StoreChangeWatcher::notifyLater);
    connect(&context, &ModelContext::didMergeStoreChanges, this, &StoreChangeWatcher::notifyLater);
    connect(&m_poll, &QTimer::timeout, this, &StoreChangeWatcher::poll);
    m_poll.start(pollMs);
}

void StoreChangeWatcher::poll()
{
    qint64 version = m_version;
    try {
        version = m_context.storeDataVersion();
    } catch (const std::exception&) {
        return;
    }
    if (version == m_version)
        return;
    m_version = version;
    // Reloads rows another writer changed; new rows show at the next fetch.
    try {
        m_context.refreshFromStore();
    } catch (const std::exception&) {
    }
    notifyLater();
}

void StoreChangeWatcher::notifyLater()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pending = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

} // namespace corvane
