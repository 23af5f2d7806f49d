#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"

#include <atomic>
#include <functional>
#include <memory>

namespace corvane {

// A source that reports no device until it is started, then answers from
// the source it makes: starting Qt's media backend costs tens of
// milliseconds and keeps its device monitors' memory, which a launch need
// not pay before a recording. Starting tells the watchers of both kinds.
// Lives on the main thread.
class DeferredCaptureDeviceSource final : public CaptureDeviceSource {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<CaptureDeviceSource>()>;
    // Without a factory, Qt's devices.
    explicit DeferredCaptureDeviceSource(Factory factory = {}, QObject* parent = nullptr);
    ~DeferredCaptureDeviceSource() override;

    void start();
    // From now on a query on the main thread starts the source first: what
    // is asked for a recording is never the empty answer.
    void startWhenAsked();
    bool isStarted() const { return m_started.load() != nullptr; }

    QList<CaptureDevice> discovered(CaptureDeviceKind kind) const override;
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind kind) const override;
    bool isAuthorized(CaptureDeviceKind kind) const override;

private:
    const CaptureDeviceSource* answering() const;

    Factory m_factory;
    std::unique_ptr<CaptureDeviceSource> m_source;
    // What other threads' queries read; set once, after the source is made.
    std::atomic<const CaptureDeviceSource*> m_started { nullptr };
    bool m_startWhenAsked = false;
};

} // namespace corvane
