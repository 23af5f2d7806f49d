#include "app/meetings/MicUsageObserver.h"

#include "platform/audio/PulseRecordingStreams.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcMicUsage, "io.velbor.corvane.Audio")

} // namespace

MicUsageObserver::MicUsageObserver(RemoteLogSink remote)
    : m_remote(std::move(remote))
{
}

MicUsageObserver::~MicUsageObserver() { MicUsageObserver::stop(); }

int MicUsageObserver::trackedCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_subscribedProcessObjects.size());
}

bool MicUsageObserver::start()
{
    if (m_watcher && m_watcher->isListening())
        return true;
    auto watcher = std::make_unique<PulseRecordingWatcher>(QCoreApplication::applicationPid());
    watcher->onChange = [this](PulseRecordingWatcher::Change change, const PulseRecordingWatcher::StreamList& streams) {
        if (change == PulseRecordingWatcher::Change::connectionLost) {
            qCCritical(lcMicUsage, "MicUsageObserver: sound server connection lost, status=%d", streams.status);
            m_remote.write(QStringLiteral("MeetingDetector: mic-usage listener lost the sound server"),
                RemoteLogger::Level::warning, RemoteLogger::Category::audio,
                { { QStringLiteral("status"), QString::number(streams.status) } });
            if (onConnectionLost)
                onConnectionLost();
        } else if (change == PulseRecordingWatcher::Change::streamsChanged) {
            refreshProcessInputListeners(streams.indices, streams.status);
            if (onChange)
                onChange(MeetingDetectionSignalSource::processList);
        } else if (onChange) {
            onChange(MeetingDetectionSignalSource::runningInput);
        }
    };
    PulseRecordingWatcher::StreamList initial;
    const int status = watcher->start(&initial);
    m_reachedServer = watcher->reachedServer();
    if (status != 0) {
        qCCritical(lcMicUsage, "MicUsageObserver: subscribing to the sound server failed, status=%d", status);
        m_remote.write(QStringLiteral("MeetingDetector: mic listener subscribe failed (status %1)").arg(status),
            RemoteLogger::Level::error, RemoteLogger::Category::audio, {});
        return false;
    }
    int count = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_subscribedProcessObjects = initial.indices.value_or(QSet<quint32>());
        count = int(m_subscribedProcessObjects.size());
    }
    m_watcher = std::move(watcher);
    qCInfo(lcMicUsage, "MicUsageObserver: subscribed to process-list and running-input changes");
    m_remote.write(QStringLiteral("MeetingDetector: mic-usage listener subscribed"), RemoteLogger::Level::info,
        RemoteLogger::Category::audio, { { QStringLiteral("running_input_listeners"), QString::number(count) } });
    return true;
}

void MicUsageObserver::stop()
{
    if (!m_watcher)
        return;
    m_watcher->stop();
    m_watcher.reset();
    QMutexLocker lock(&m_mutex);
    m_subscribedProcessObjects.clear();
}

void MicUsageObserver::refreshProcessInputListeners(const std::optional<QSet<quint32>>& current, int status)
{
    if (!current) {
        m_remote.write(QStringLiteral("MeetingDetector: process listener refresh failed"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("stage"), QStringLiteral("read_objects") },
                { QStringLiteral("status"), QString::number(status) } });
        return;
    }
    QMutexLocker lock(&m_mutex);
    const QSet<quint32> vanished = m_subscribedProcessObjects - *current;
    const QSet<quint32> fresh = *current - m_subscribedProcessObjects;
    if (vanished.isEmpty() && fresh.isEmpty())
        return;
    // A stream needs no listener of its own here, so none can fail to be
    // added or removed; the counts stay for the record's readers.
    m_subscribedProcessObjects = *current;
    const RemoteLogger::Metadata metadata { { QStringLiteral("discovered_count"), QString::number(current->size()) },
        { QStringLiteral("tracked_count"), QString::number(m_subscribedProcessObjects.size()) },
        { QStringLiteral("added_count"), QString::number(fresh.size()) },
        { QStringLiteral("removed_count"), QString::number(vanished.size()) },
        { QStringLiteral("failed_count"), QStringLiteral("0") },
        { QStringLiteral("removal_failed_count"), QStringLiteral("0") } };
    lock.unlock();
    m_remote.write(QStringLiteral("MeetingDetector: process input listeners refreshed"), RemoteLogger::Level::info,
        RemoteLogger::Category::audio, metadata);
}

} // namespace corvane
