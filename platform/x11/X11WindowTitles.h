#pragma once

#include "platform/desktop/WindowTitleSource.h"

#include <QByteArray>

struct _XDisplay;

namespace corvane {

// Window titles from the window manager's EWMH properties: the managed
// windows (_NET_CLIENT_LIST), each one's process (_NET_WM_PID) and UTF-8 title
// (_NET_WM_NAME). Windows that are not viewable or are hidden
// (_NET_WM_STATE_HIDDEN, minimised) are left out. Without an X server, as in
// a Wayland session without XWayland, there are no titles. One thread at a time.
class X11WindowTitles final : public WindowTitleSource {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11WindowTitles(QByteArray displayName = {});
    ~X11WindowTitles() override;
    X11WindowTitles(const X11WindowTitles&) = delete;
    X11WindowTitles& operator=(const X11WindowTitles&) = delete;

    QList<WindowTitle> visibleWindowTitles() override;

private:
    _XDisplay* display();

    QByteArray m_displayName;
    _XDisplay* m_display = nullptr;
    bool m_triedOpen = false;
    unsigned long m_atoms[6] = {};
};

} // namespace corvane
