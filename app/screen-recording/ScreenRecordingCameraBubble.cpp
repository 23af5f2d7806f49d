/*
 * Holds the process-wide factory for camera bubbles and supplies a do-nothing bubble while none is
 * installed. Callers can therefore create and drive a bubble without checking for a window.
 */
#include "app/screen-recording/ScreenRecordingCameraBubble.h"

#include <mutex>

namespace corvane {
namespace {

// Stands in before the interface installs the real window.
class InertBubble final : public ScreenRecordingCameraBubble {
public:
    void present() override {}
    void orderOut() override {}
    void applySize(ScreenRecordingCameraSize) override {}
    void close() override {}
};

std::mutex& factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Built on first use, and to be touched only with factoryMutex() held.
ScreenRecordingCameraBubble::Factory& factorySlot()
{
    static ScreenRecordingCameraBubble::Factory factory;
    return factory;
}

} // namespace

void ScreenRecordingCameraBubble::installFactory(Factory factory)
{
    const std::lock_guard lock(factoryMutex());
    factorySlot() = std::move(factory);
}

ScreenRecordingCameraBubble::Factory ScreenRecordingCameraBubble::installedFactory()
{
    const std::lock_guard lock(factoryMutex());
    // Returns a copy, so the caller runs the factory after the lock is released.
    if (factorySlot())
        return factorySlot();
    return [](QVideoSink*, ScreenRecordingCameraSize, const QRectF&) -> std::unique_ptr<ScreenRecordingCameraBubble> {
        return std::make_unique<InertBubble>();
    };
}

} // namespace corvane
