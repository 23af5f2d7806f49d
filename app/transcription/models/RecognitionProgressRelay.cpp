/*
 * Hands progress fractions from a recognizing thread to a callback through the application's event
 * queue. The relay, its sinks and the queued calls share one block of state, whose mutex guards
 * the filtering and the alive flag. Destruction clears that flag, so later reports and calls still
 * queued do nothing.
 */
#include "app/transcription/models/RecognitionProgressRelay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <mutex>

namespace corvane {

struct RecognitionProgressRelay::Shared {
    std::function<void(double)> onProgress; // main thread only
    qint64 intervalMs = 0;
    std::mutex mutex;
    bool alive = true;
    double latest = 0; // the highest fraction heard
    QElapsedTimer sinceTold;

    void heard(double fraction, const std::shared_ptr<Shared>& self)
    {
        const std::lock_guard lock(mutex);
        // Negated so that NaN is dropped too.
        if (!alive || !(fraction > latest))
            return;
        // Rises even when nothing is sent: at 250 ms, 0.30 is posted, 0.35 after 100 ms is only
        // noted, 0.40 after 260 ms is posted.
        latest = std::min(fraction, 1.0);
        // A burst of reports (short utterances) reaches the window as one.
        if (sinceTold.isValid() && sinceTold.elapsed() < intervalMs)
            return;
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return; // the application is going
        sinceTold.start();
        QMetaObject::invokeMethod(
            application,
            [self, fraction = latest] {
                {
                    // The relay may have gone while this call was queued. The lock ends before the
                    // callback, which therefore never holds up a reporting thread.
                    const std::lock_guard lock(self->mutex);
                    if (!self->alive)
                        return;
                }
                self->onProgress(fraction);
            },
            Qt::QueuedConnection);
    }
};

RecognitionProgressRelay::RecognitionProgressRelay(std::function<void(double)> onProgress, qint64 intervalMs)
{
    if (!onProgress || !QCoreApplication::instance())
        return;
    m_shared = std::make_shared<Shared>();
    m_shared->onProgress = std::move(onProgress);
    m_shared->intervalMs = intervalMs;
}

RecognitionProgressRelay::~RecognitionProgressRelay()
{
    if (!m_shared)
        return;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->alive = false;
    }
    // Only this thread calls it, so it goes here, with what it holds.
    m_shared->onProgress = nullptr;
}

RecognitionProgress RecognitionProgressRelay::sink() const
{
    if (!m_shared)
        return {};
    return [shared = m_shared](double fraction) { shared->heard(fraction, shared); };
}

} // namespace corvane
