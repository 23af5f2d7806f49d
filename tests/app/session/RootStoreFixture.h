/*
 * Gives tests a RootStore built over fakes whose answers they can change while the store lives.
 * The constructor builds the first store, and makeStore() can replace it over the same fakes.
 * Permission results are gathered into one comparable value, so a test checks all six flags in a
 * single expectation.
 */
#pragma once

#include "app/audio/PermissionProbes.h"
#include "app/audio/PermissionsModel.h"
#include "app/server/HTTPClient.h"
#include "app/server/YouTubeService.h"
#include "app/session/RootStore.h"
#include "tests/app/session/RecordingCoordinatorFixture.h"
#include "tests/core/account/KeychainTestSupport.h"

namespace corvane::test {

// Probes with fixed answers, counting the calls.
struct FakeProbes final : PermissionProbes {
    bool mic = false;
    bool monitor = false;
    bool monitorCaptures = false;
    bool grab = false;
    QList<RunningApplication> apps;
    bool calendarSource = false;
    bool atspi = false;
    bool xinput = false;
    // Raised by systemAudioCaptures() but not by systemAudioAvailable(), which tells the full
    // capture test from the cheap check.
    int fullTests = 0;

    bool microphone() override { return mic; }
    bool systemAudioAvailable() override { return monitor; }
    bool systemAudioCaptures() override
    {
        ++fullTests;
        return monitorCaptures;
    }
    bool screenGrab() override { return grab; }
    QList<RunningApplication> runningApplications() override { return apps; }
    bool calendar() override { return calendarSource; }
    bool accessibility() override { return atspi; }
    bool inputMonitoring() override { return xinput; }
};

struct Flags {
    // Filled by position, so this order has to match flagsOf() and the literals in the tests.
    bool mic, tap, screen, calendar, accessibility, input;
    friend bool operator==(const Flags&, const Flags&) = default;
};
inline Flags flagsOf(const PermissionsModel& m)
{
    return { m.hasMicrophonePermission(), m.hasAudioTapPermission(), m.hasScreenCapturePermission(),
        m.hasCalendarPermission(), m.hasAccessibilityPermission(), m.hasInputMonitoringPermission() };
}

// A state holder over the recording fixture's fakes and store.
class RootStoreTest : public RecordingCoordinatorTest {
public:
    RootStoreTest()
    {
        // Set before the store exists, so warm-ups fail until a test clears it.
        capture->failWarmUp = true;
        makeStore();
    }

    void makeStore()
    {
        // The old store goes first, so two stores never work on the same fakes at once.
        store.reset();
        RootStore::Dependencies deps;
        deps.audio = makeServices();
        deps.probes = &probes;
        deps.clock = &clock;
        deps.youtube.isAuthenticated = [] { return false; };
        deps.youtube.youtube = &youtube;
        store = std::make_unique<RootStore>(std::move(deps));
        // Connected after construction, so changes made while building are not counted. A rebuild
        // does not reset the count.
        QObject::connect(store.get(), &RootStore::willChange, [this] { ++willChanges; });
    }

    FakeProbes probes;
    ScopedKeychain keychain;
    HTTPClient http { HTTPClient::Options { &clock, nullptr } };
    YouTubeService youtube { http, &clock };
    // Declared after the probes, keychain and YouTube service, and so destroyed before them; the
    // store was given pointers into this fixture.
    std::unique_ptr<RootStore> store;
    int willChanges = 0;
};

} // namespace corvane::test
