#pragma once

#include <QRect>

#include <vector>

struct _XDisplay;

namespace corvane {

// What the X server has drawn on the root window, its children included,
// since the last look: the DAMAGE extension's requests, spoken here
// directly over Xlib, and XFixes regions to read the rectangles back.
// The caller's thread only, as its connection.
class X11Damage {
public:
    // Unusable (see `usable`) when the server lacks DAMAGE or XFixes regions.
    explicit X11Damage(_XDisplay* display);
    ~X11Damage();
    X11Damage(const X11Damage&) = delete;
    X11Damage& operator=(const X11Damage&) = delete;

    bool usable() const { return m_damage != 0; }
    // Replaces `drawn` with the rectangles drawn since the last call (the
    // first call: since construction), in root coordinates. A drawing the
    // server does after this request is in the next call's answer, so a
    // read of the screen that follows this call misses nothing for good.
    // False when the server refused; `drawn` is then empty.
    bool take(std::vector<QRect>& drawn);

private:
    _XDisplay* m_display;
    int m_opcode = 0;
    unsigned long m_damage = 0;
    unsigned long m_region = 0;
};

} // namespace corvane
