#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"

#include <QLoggingCategory>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcScreenRecording, "screen-recording.Coordinator")

ScreenAreaRecordingCoordinator*& sharedInstance()
{
    static ScreenAreaRecordingCoordinator* instance = nullptr;
    return instance;
}

void notAvailable(const char* action)
{
    qCInfo(lcScreenRecording) << action << "ignored: screen recording is not available in this build";
}

} // namespace

ScreenAreaRecordingCoordinator::ScreenAreaRecordingCoordinator(QObject* parent)
    : QObject(parent)
{
}

ScreenAreaRecordingCoordinator& ScreenAreaRecordingCoordinator::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = new ScreenAreaRecordingCoordinator;
    return *instance;
}

void ScreenAreaRecordingCoordinator::setShared(ScreenAreaRecordingCoordinator* coordinator)
{
    sharedInstance() = coordinator;
}

void ScreenAreaRecordingCoordinator::showActiveSession() { notAvailable("showActiveSession"); }

void ScreenAreaRecordingCoordinator::copyAgain() { notAvailable("copyAgain"); }

void ScreenAreaRecordingCoordinator::previewLastRecording() { notAvailable("previewLastRecording"); }

void ScreenAreaRecordingCoordinator::showLastRecordingInFinder() { notAvailable("showLastRecordingInFinder"); }

void ScreenAreaRecordingCoordinator::toggle() { notAvailable("toggle"); }

QCoro::Task<> ScreenAreaRecordingCoordinator::prepareForTermination() { co_return; }

void ScreenAreaRecordingCoordinator::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT changed();
}

void ScreenAreaRecordingCoordinator::setLastRecordingURL(std::optional<QUrl> url)
{
    if (m_lastRecordingURL == url)
        return;
    m_lastRecordingURL = std::move(url);
    Q_EMIT changed();
}

void ScreenAreaRecordingCoordinator::setSavingLastRecording(bool saving)
{
    if (m_isSavingLastRecording == saving)
        return;
    m_isSavingLastRecording = saving;
    Q_EMIT changed();
}

} // namespace corvane
