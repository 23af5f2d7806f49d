#pragma once

#include "platform/x11/KeyboardTap.h"

#include <QList>

#include <memory>

namespace corvane::test {

class FakeKeyboardSystem;

// A tap the test drives: `deliver` hands an event to its handler on the
// calling thread.
class FakeKeyboardTap final : public KeyboardTap {
public:
    explicit FakeKeyboardTap(FakeKeyboardSystem& system)
        : m_system(system)
    {
    }
    ~FakeKeyboardTap() override;

    bool start(const QList<KeyboardGrab>& grabs, Handler handler) override;
    void stop() override;
    bool isValid() const override { return m_running && m_valid; }
    bool isEnabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    void setGrabs(const QList<KeyboardGrab>& grabs) override { m_grabs = grabs; }
    QString failure() const override { return m_failure; }

    void deliver(const KeyboardTapEvent& event);
    QList<KeyboardGrab> grabs() const { return m_grabs; }
    bool hasGrabs() const { return m_hasGrabs; }
    void invalidate() { m_valid = false; }

private:
    FakeKeyboardSystem& m_system;
    Handler m_handler;
    QList<KeyboardGrab> m_grabs;
    QString m_failure;
    bool m_running = false;
    bool m_valid = true;
    bool m_enabled = true;
    bool m_hasGrabs = false;
};

// The keyboard as a few switches. Taps with grabs fail while
// `grabsRefused`; a tap started without grabs (the fallback) always runs.
class FakeKeyboardSystem final : public KeyboardSystem {
public:
    bool rawEvents = true;
    bool accessibility = true;
    bool grabsRefused = false;
    std::optional<double> idle;
    unsigned held = 0;
    QList<unsigned long> keysDown;
    int beeps = 0;
    int tapsCreated = 0;

    bool canListenToAllKeys() override { return rawEvents; }
    bool isAccessibilityEnabled() override { return accessibility; }
    std::optional<double> idleSeconds() override { return idle; }
    unsigned heldModifiers() override { return held; }
    bool isKeyDown(unsigned long keysym) override { return keysDown.contains(keysym); }
    void beep() override { ++beeps; }
    std::unique_ptr<KeyboardTap> createTap() override;

    // The running tap that grabs (the event tap), and the one that does not.
    FakeKeyboardTap* eventTap() const;
    FakeKeyboardTap* fallbackTap() const;

private:
    friend class FakeKeyboardTap;
    QList<FakeKeyboardTap*> m_running;
};

} // namespace corvane::test
