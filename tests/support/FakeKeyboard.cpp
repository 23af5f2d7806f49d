/*
 * A tap joins the system's list of running taps only when its start succeeds and leaves it on
 * stop, and the two lookups search that list by whether the tap was started with grabs.
 */
#include "tests/support/FakeKeyboard.h"

namespace corvane::test {

FakeKeyboardTap::~FakeKeyboardTap() { stop(); }

bool FakeKeyboardTap::start(const QList<KeyboardGrab>& grabs, Handler handler)
{
    // A restart first leaves the list, or the tap would stand in it twice.
    stop();
    // Settled here only: a later setGrabs, even with an empty list, does not turn an event tap
    // into a fallback.
    m_hasGrabs = !grabs.isEmpty();
    if (!m_system.rawEvents) {
        m_failure = QStringLiteral("the display has no XInput2 raw events");
        return false;
    }
    if (m_hasGrabs && m_system.grabsRefused) {
        m_failure = QStringLiteral("another application holds the hotkey");
        return false;
    }
    m_grabs = grabs;
    m_handler = std::move(handler);
    m_running = true;
    m_valid = true;
    m_system.m_running.append(this);
    return true;
}

void FakeKeyboardTap::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_handler = {};
    m_system.m_running.removeAll(this);
}

void FakeKeyboardTap::deliver(const KeyboardTapEvent& event)
{
    if (m_running && m_handler)
        m_handler(event);
}

std::unique_ptr<KeyboardTap> FakeKeyboardSystem::createTap()
{
    ++tapsCreated;
    return std::make_unique<FakeKeyboardTap>(*this);
}

FakeKeyboardTap* FakeKeyboardSystem::eventTap() const
{
    for (FakeKeyboardTap* tap : m_running) {
        if (tap->hasGrabs())
            return tap;
    }
    return nullptr;
}

FakeKeyboardTap* FakeKeyboardSystem::fallbackTap() const
{
    for (FakeKeyboardTap* tap : m_running) {
        if (!tap->hasGrabs())
            return tap;
    }
    return nullptr;
}

} // namespace corvane::test
