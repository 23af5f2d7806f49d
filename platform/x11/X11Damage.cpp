#include "platform/x11/X11Damage.h"

#include "platform/x11/X11Errors.h"

#include <X11/Xlibint.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/damageproto.h>

namespace corvane {

namespace {

bool negotiateVersion(Display* dpy, int opcode)
{
    // The server takes no other request of a client before this one.
    LockDisplay(dpy);
    xDamageQueryVersionReq* req = nullptr;
    GetReq(DamageQueryVersion, req);
    req->reqType = CARD8(opcode);
    req->damageReqType = X_DamageQueryVersion;
    req->majorVersion = DAMAGE_MAJOR;
    req->minorVersion = DAMAGE_MINOR;
    xDamageQueryVersionReply reply {};
    const Status answered = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xTrue);
    UnlockDisplay(dpy);
    SyncHandle();
    return answered && reply.majorVersion >= 1;
}

} // namespace

X11Damage::X11Damage(_XDisplay* display)
    : m_display(display)
{
    Display* dpy = display;
    int event = 0, error = 0, fixesEvent = 0, fixesError = 0, fixesMajor = 0, fixesMinor = 0;
    if (!XQueryExtension(dpy, DAMAGE_NAME, &m_opcode, &event, &error)
        || !XFixesQueryExtension(dpy, &fixesEvent, &fixesError) || !XFixesQueryVersion(dpy, &fixesMajor, &fixesMinor)
        || fixesMajor < 2 || !negotiateVersion(dpy, m_opcode))
        return;
    takeError(dpy);
    m_region = XFixesCreateRegion(dpy, nullptr, 0);
    LockDisplay(dpy);
    const XID damage = XAllocID(dpy);
    xDamageCreateReq* req = nullptr;
    GetReq(DamageCreate, req);
    req->reqType = CARD8(m_opcode);
    req->damageReqType = X_DamageCreate;
    req->damage = CARD32(damage);
    req->drawable = CARD32(DefaultRootWindow(dpy));
    // One event when the damage turns non-empty; Xlib drops events of an
    // extension it has no converter for, so none piles up.
    req->level = XDamageReportNonEmpty;
    UnlockDisplay(dpy);
    SyncHandle();
    if (takeError(dpy) != 0) {
        XFixesDestroyRegion(dpy, m_region);
        m_region = 0;
        return;
    }
    m_damage = damage;
}

X11Damage::~X11Damage()
{
    if (!m_damage)
        return;
    Display* dpy = m_display;
    LockDisplay(dpy);
    xDamageDestroyReq* req = nullptr;
    GetReq(DamageDestroy, req);
    req->reqType = CARD8(m_opcode);
    req->damageReqType = X_DamageDestroy;
    req->damage = CARD32(m_damage);
    UnlockDisplay(dpy);
    SyncHandle();
    XFixesDestroyRegion(dpy, m_region);
}

bool X11Damage::take(std::vector<QRect>& drawn)
{
    drawn.clear();
    if (!m_damage)
        return false;
    Display* dpy = m_display;
    LockDisplay(dpy);
    xDamageSubtractReq* req = nullptr;
    GetReq(DamageSubtract, req);
    req->reqType = CARD8(m_opcode);
    req->damageReqType = X_DamageSubtract;
    req->damage = CARD32(m_damage);
    req->repair = None;
    req->parts = CARD32(m_region);
    UnlockDisplay(dpy);
    SyncHandle();
    int count = 0;
    XRectangle* rectangles = XFixesFetchRegion(dpy, m_region, &count);
    if (!rectangles)
        return false;
    drawn.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        drawn.emplace_back(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
    XFree(rectangles);
    return true;
}

} // namespace corvane
