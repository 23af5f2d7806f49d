#pragma once

#include "platform/session/PortalRequests.h"

#include <QDBusConnection>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>

namespace corvane {

// One monitor's stream as the portal granted it.
struct ScreenCastStream {
    uint nodeId = 0;
    // In the compositor's logical coordinates; size empty when not told.
    QPoint position;
    QSize size;
};

// A ScreenCast portal session for one monitor: CreateSession, SelectSources
// (a monitor, kept with persist mode 2 and the stored restore token),
// Start (the desktop's prompt, skipped when the token still holds) and
// OpenPipeWireRemote. Blocks its thread through the prompt.
class ScreenCastPortal {
public:
    enum class Outcome { granted, cancelled, refused };

    ScreenCastPortal(QDBusConnection bus, PortalTokenStore tokens);
    ~ScreenCastPortal();
    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    // Throws DesktopPortalUnreachable. `promptTimeoutMs` bounds the wait for
    // the user's answer.
    Outcome open(int promptTimeoutMs);
    const ScreenCastStream& stream() const { return m_stream; }
    // The PipeWire remote, owned by the caller from here on; -1 after a
    // failed open or when taken.
    int takePipeWireFd();
    // Ends the portal's session (and with it the stream); safe to repeat.
    void close();
    // Drops the kept permission, so the next open asks again.
    void forgetPermission();

private:
    QDBusConnection m_bus;
    PortalTokenStore m_tokens;
    QString m_session;
    ScreenCastStream m_stream;
    int m_fd = -1;
};

} // namespace corvane
