#pragma once

#include <QList>
#include <QString>

namespace corvane {

// A visible top-level window's title and the process that owns it.
struct WindowTitle {
    qint64 pid = 0;
    QString title;
    friend bool operator==(const WindowTitle&, const WindowTitle&) = default;
};

// The titles of the windows the user can see, in the window manager's
// order. Empty when the desktop does not let us read them.
class WindowTitleSource {
public:
    virtual ~WindowTitleSource() = default;
    virtual QList<WindowTitle> visibleWindowTitles() = 0;
};

} // namespace corvane
