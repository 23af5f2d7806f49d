/*
 * Forwards device queries to a source that is made on demand. Each query asks answering() for the
 * published pointer; while that is null the answer is an empty list, no default device, or true
 * for authorization. start() makes the source, publishes it and only then emits devicesChanged for
 * both kinds, so a slot that queries at once is already forwarded.
 */
#include "app/screen-recording/DeferredCaptureDeviceSource.h"

#include "app/screen-recording/QtCaptureDeviceSource.h"

#include <QThread>

namespace corvane {

DeferredCaptureDeviceSource::DeferredCaptureDeviceSource(Factory factory, QObject* parent)
    : CaptureDeviceSource(parent)
    , m_factory(factory ? std::move(factory) : Factory([] { return std::make_unique<QtCaptureDeviceSource>(); }))
{
}

DeferredCaptureDeviceSource::~DeferredCaptureDeviceSource() = default;

void DeferredCaptureDeviceSource::start()
{
    // A second start keeps the source and emits nothing, so pointers handed out by answering()
    // stay valid.
    if (m_source)
        return;
    m_source = m_factory();
    m_started.store(m_source.get());
    connect(m_source.get(), &CaptureDeviceSource::devicesChanged, this, &CaptureDeviceSource::devicesChanged);
    Q_EMIT devicesChanged(CaptureDeviceKind::camera);
    Q_EMIT devicesChanged(CaptureDeviceKind::microphone);
}

void DeferredCaptureDeviceSource::startWhenAsked() { m_startWhenAsked = true; }

const CaptureDeviceSource* DeferredCaptureDeviceSource::answering() const
{
    // The source watches from the main thread, so only a query there makes it.
    if (m_startWhenAsked && !m_started.load() && QThread::currentThread() == thread())
        const_cast<DeferredCaptureDeviceSource*>(this)->start();
    return m_started.load();
}

QList<CaptureDevice> DeferredCaptureDeviceSource::discovered(CaptureDeviceKind kind) const
{
    const CaptureDeviceSource* source = answering();
    return source ? source->discovered(kind) : QList<CaptureDevice> {};
}

std::optional<CaptureDevice> DeferredCaptureDeviceSource::defaultDevice(CaptureDeviceKind kind) const
{
    const CaptureDeviceSource* source = answering();
    return source ? source->defaultDevice(kind) : std::nullopt;
}

bool DeferredCaptureDeviceSource::isAuthorized(CaptureDeviceKind kind) const
{
    const CaptureDeviceSource* source = answering();
    // With no source yet the answer is true, so not having started is never taken for a refusal.
    return !source || source->isAuthorized(kind);
}

} // namespace corvane
