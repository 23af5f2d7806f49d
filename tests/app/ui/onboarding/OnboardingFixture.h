#pragma once

#include "app/audio/PermissionProbes.h"
#include "app/audio/PermissionsModel.h"
#include "app/hotkeys/HotkeyManaging.h"
#include "app/ui/onboarding/OnboardingModel.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/RunTask.h"

#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace corvane::test {

inline SessionFacts sessionFacts(QString type, QString wayland, QString display, PortalVersions portals = {})
{
    SessionFacts facts;
    facts.sessionType = std::move(type);
    facts.waylandDisplay = std::move(wayland);
    facts.display = std::move(display);
    facts.portals = portals;
    return facts;
}

// Probes with answers a test sets, counting the calls that tell which
// operation ran. `microphone` and the full system-audio test run off the
// main thread.
struct OnboardingProbes final : PermissionProbes {
    std::atomic<bool> mic = false;
    bool monitor = true;
    std::atomic<bool> monitorCaptures = false;
    bool grab = false;
    bool calendarSource = false;
    bool calendarStore = true;
    bool atspi = false;
    bool xinput = false;

    std::atomic<int> microphoneCalls = 0;
    std::atomic<int> fullTests = 0;
    int grabs = 0;
    int calendarCalls = 0;
    int inputCalls = 0;
    int accessibilityCalls = 0;

    bool microphone() override
    {
        ++microphoneCalls;
        return mic;
    }
    bool systemAudioAvailable() override { return monitor; }
    bool systemAudioCaptures() override
    {
        ++fullTests;
        return monitorCaptures;
    }
    bool screenGrab() override
    {
        ++grabs;
        return grab;
    }
    QList<RunningApplication> runningApplications() override { return {}; }
    bool calendar() override
    {
        ++calendarCalls;
        return calendarSource;
    }
    bool desktopCalendarStore() override { return calendarStore; }
    bool accessibility() override
    {
        ++accessibilityCalls;
        return atspi;
    }
    bool inputMonitoring() override
    {
        ++inputCalls;
        return xinput;
    }
    // An X11 session unless a test sets another.
    SessionFacts desktop = sessionFacts({}, {}, QStringLiteral(":0"));
    // The portals the app has a client for, and those the user allowed
    // (by SessionCapability).
    std::array<bool, kDesktopPortalCount> clients {};
    std::array<bool, 4> portalGrants {};
    SessionCapabilities session() override
    {
        SessionCapabilities capabilities(desktop, clients);
        for (SessionCapability capability : { SessionCapability::globalHotkeys, SessionCapability::synthesizedKeys,
                 SessionCapability::focusedFieldReading, SessionCapability::screenCapture })
            capabilities.setPortalGranted(capability, portalGrants[std::size_t(capability)]);
        return capabilities;
    }
};

// Hotkeys that are there and valid; the root content needs some.
struct OnboardingHotkeys final : HotkeyManaging {
    void refreshPermissionStatus() override { }
    bool hasAccessibilityPermission() const override { return true; }
    bool validateCurrentHotkey() override { return true; }
    void ensureListening(const QString&) override { }
    bool needsPermissionReset() const override { return false; }
    void setNeedsPermissionReset(bool) override { }
    void openPermissionSettings() override { }
    QString currentHotkeyDisplayString() const override { return {}; }
};

// A private home and fake server (APITest), a permissions model over the
// probes above, and an onboarding model made on demand.
class OnboardingTest : public APITest {
protected:
    OnboardingTest() { AuthDelegate::shared().accessToken = QStringLiteral("token"); }
    ~OnboardingTest() override { finishProbes(); }

    // Probes still running off the main thread would outlive their fakes.
    static void finishProbes()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    OnboardingModel& makeModel()
    {
        OnboardingModel::Dependencies deps;
        deps.permissions = &permissions;
        deps.dictationHotkey = [] { return QStringLiteral("⌃⌥Space"); };
        deps.readAloudHotkey = [] { return QStringLiteral("⌥R"); };
        deps.onComplete = [this] { ++completions; };
        model = std::make_unique<OnboardingModel>(std::move(deps));
        return *model;
    }

    // Lets queued work and off-thread probes finish.
    static bool settle(const std::function<bool()>& done, int timeoutMs = 3000)
    {
        return QTest::qWaitFor(done, timeoutMs);
    }
    static void drain() { QTest::qWait(30); }

    OnboardingProbes probes;
    PermissionsModel permissions { &probes };
    std::unique_ptr<OnboardingModel> model;
    int completions = 0;
};

} // namespace corvane::test
