/*
 * Checks how the device catalog builds its option lists, resolves the saved or automatic choice,
 * words its fallback notes and reports changes. A fake source supplies devices, defaults and
 * permissions; tests alter it, then call refresh or send a notice and compare the new state. Saved
 * choices live in a defaults file in a temporary directory. The later tests cover notices from
 * another thread, a real PulseAudio daemon and a source that is created only when started. Where a
 * refresh is queued, a test must process events before it can see the result.
 */
#include "app/screen-recording/DeferredCaptureDeviceSource.h"
#include "app/screen-recording/QtCaptureDeviceSource.h"
#include "app/screen-recording/ScreenRecordingDeviceCatalog.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/support/PulseDaemon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace corvane::test {
namespace {

using CatalogOption = ScreenRecordingDeviceOption;
using CatalogOptions = QList<ScreenRecordingDeviceOption>;

// The chosen device's id is stored under these keys. Its last known name goes under the same key
// with .name appended.
const QString catalogCameraKey = QLatin1String(ScreenRecordingDeviceCatalog::cameraDeviceKey);
const QString catalogMicrophoneKey = QLatin1String(ScreenRecordingDeviceCatalog::microphoneDeviceKey);

CaptureDevice fakeCamera(const char* id, const char* name, bool connected = true)
{
    return CaptureDevice {CaptureDeviceKind::camera, QString::fromUtf8(id), QString::fromUtf8(name), connected, {}, {}};
}

CaptureDevice fakeMicrophone(const char* id, const char* name, bool connected = true)
{
    return CaptureDevice {
        CaptureDeviceKind::microphone, QString::fromUtf8(id), QString::fromUtf8(name), connected, {}, {}};
}

// The fields are read anew on every call, so a test can change them at any time. The catalog does
// not learn of it until refresh is called or devicesChanged is emitted.
class FakeCaptureDeviceSource final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> cameras;
    QList<CaptureDevice> microphones;
    std::optional<CaptureDevice> defaultCamera;
    std::optional<CaptureDevice> defaultMicrophone;
    bool camerasAuthorized = true;
    bool microphonesAuthorized = true;

    QList<CaptureDevice> discovered(CaptureDeviceKind kind) const override
    {
        return kind == CaptureDeviceKind::camera ? cameras : microphones;
    }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind kind) const override
    {
        return kind == CaptureDeviceKind::camera ? defaultCamera : defaultMicrophone;
    }
    bool isAuthorized(CaptureDeviceKind kind) const override
    {
        return kind == CaptureDeviceKind::camera ? camerasAuthorized : microphonesAuthorized;
    }
};

class ScreenRecordingDeviceCatalogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    // A plain pointer to the fake, kept so that tests can still change it after make has handed
    // ownership to the catalog. It must stay declared before pendingSource, which is initialized
    // from it.
    FakeCaptureDeviceSource* source = new FakeCaptureDeviceSource;
    std::unique_ptr<FakeCaptureDeviceSource> pendingSource {source};
    // Declared after defaults, so it is destroyed first and the defaults it was given outlive it.
    std::unique_ptr<ScreenRecordingDeviceCatalog> catalog;
    int changes = 0;

    ScreenRecordingDeviceCatalog& make()
    {
        // Moves the source away, so make can be called once per test. A test that never calls it
        // leaves the fake to pendingSource, which frees it.
        catalog = std::make_unique<ScreenRecordingDeviceCatalog>(defaults, std::move(pendingSource));
        // Set after construction, so changes counts from zero whatever the catalog did while being
        // built.
        catalog->setOnChange([this] { ++changes; });
        return *catalog;
    }
};

TEST_F(ScreenRecordingDeviceCatalogTest, AutoEntriesResolvedDevicesAndNotes)
{
    struct Case {
        const char* name;
        std::function<void(FakeCaptureDeviceSource&)> setUp;
        CatalogOptions cameraOptions;
        // The device a recording would use, with nullopt when there is none. The note beside it is
        // the message shown to the user, with nullopt when there is nothing to say.
        std::optional<QString> camera;
        std::optional<QString> cameraNote;
        CatalogOptions microphoneOptions;
        std::optional<QString> microphone;
        std::optional<QString> microphoneNote;
    };
    const QString none = QStringLiteral("No device is available. Connect one or turn this option off.");
    const std::vector<Case> cases {
        {"the defaults are listed",
            [](FakeCaptureDeviceSource& s) {
                // Given out of order on purpose: the options come back sorted by name, with Auto
                // first. Auto names the default, Webcam B, even though Webcam A is first in the
                // list.
                s.cameras = {fakeCamera("b", "Webcam B"), fakeCamera("a", "Webcam A")};
                s.defaultCamera = fakeCamera("b", "Webcam B");
                s.microphones = {fakeMicrophone("m", "Mic"), fakeMicrophone("h", "Headset")};
                s.defaultMicrophone = fakeMicrophone("h", "Headset");
            },
            {{"", "Auto — Webcam B"}, {"a", "Webcam A"}, {"b", "Webcam B"}}, QStringLiteral("b"), std::nullopt,
            {{"", "Auto — Headset"}, {"h", "Headset"}, {"m", "Mic"}}, QStringLiteral("h"), std::nullopt},
        {"no defaults: the first camera, no microphone",
            [](FakeCaptureDeviceSource& s) {
                // Cameras and microphones differ without a default. Auto takes the first camera in
                // sorted order, so a rather than b, but never picks a microphone by itself. As a
                // microphone is connected, no note appears either.
                s.cameras = {fakeCamera("b", "Webcam B"), fakeCamera("a", "Webcam A")};
                s.microphones = {fakeMicrophone("m", "Mic")};
            },
            {{"", "Auto — Webcam A"}, {"a", "Webcam A"}, {"b", "Webcam B"}}, QStringLiteral("a"), std::nullopt,
            {{"", "Auto"}, {"m", "Mic"}}, std::nullopt, std::nullopt},
        {"a default microphone that is not connected",
            [](FakeCaptureDeviceSource& s) {
                // The unplugged default is neither listed nor resolved, and Mic does not take its
                // place. The cameras are empty here, which gives their side the note.
                s.microphones = {fakeMicrophone("m", "Mic"), fakeMicrophone("x", "Gone", false)};
                s.defaultMicrophone = fakeMicrophone("x", "Gone", false);
            },
            {{"", "Auto"}}, std::nullopt, none, {{"", "Auto"}, {"m", "Mic"}}, std::nullopt, std::nullopt},
        {"no devices at all", [](FakeCaptureDeviceSource&) {}, {{"", "Auto"}}, std::nullopt, none, {{"", "Auto"}},
            std::nullopt, none},
        {"no devices and no permission",
            [](FakeCaptureDeviceSource& s) {
                // Without permission an empty list says nothing about what is plugged in, so the
                // note about connecting a device is left out.
                s.camerasAuthorized = false;
                s.microphonesAuthorized = false;
            },
            {{"", "Auto"}}, std::nullopt, std::nullopt, {{"", "Auto"}}, std::nullopt, std::nullopt},
        {"a default that is not discovered is listed",
            [](FakeCaptureDeviceSource& s) { s.defaultCamera = fakeCamera("usb", "USB Camera"); },
            {{"", "Auto — USB Camera"}, {"usb", "USB Camera"}}, QStringLiteral("usb"), std::nullopt, {{"", "Auto"}},
            std::nullopt, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCaptureDeviceSource s;
        c.setUp(s);
        // The catalog owns its source and would delete it, but s is on the stack. This wrapper is
        // what gets deleted, and it passes the questions on to s, which is declared earlier and
        // outlives the catalog.
        struct Borrowed final : CaptureDeviceSource {
            const CaptureDeviceSource& inner;
            explicit Borrowed(const CaptureDeviceSource& i) : inner(i) {}
            QList<CaptureDevice> discovered(CaptureDeviceKind k) const override { return inner.discovered(k); }
            std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind k) const override
            {
                return inner.defaultDevice(k);
            }
            bool isAuthorized(CaptureDeviceKind k) const override { return inner.isAuthorized(k); }
        };
        const ScreenRecordingDeviceCatalog catalog(defaults, std::make_unique<Borrowed>(s));
        EXPECT_EQ(catalog.cameraOptions(), c.cameraOptions);
        EXPECT_EQ(catalog.resolvedCameraDeviceID(), c.camera);
        EXPECT_EQ(catalog.cameraFallbackMessage(), c.cameraNote);
        EXPECT_EQ(catalog.microphoneOptions(), c.microphoneOptions);
        EXPECT_EQ(catalog.resolvedMicrophoneDeviceID(), c.microphone);
        EXPECT_EQ(catalog.microphoneFallbackMessage(), c.microphoneNote);
    }
}

TEST_F(ScreenRecordingDeviceCatalogTest, SavedCameraUnpluggedAndPluggedBack)
{
    // The USB camera is last, so removeLast below unplugs it and append plugs it back in.
    source->cameras = {fakeCamera("built-in", "Built-in"), fakeCamera("usb", "Desk Cam")};
    source->defaultCamera = fakeCamera("built-in", "Built-in");
    auto& c = make();
    c.setCameraSelectionID(QStringLiteral("usb"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(defaults.string(catalogCameraKey), QStringLiteral("usb"));
    // The name is saved while the device is connected. That is how the entry can still read Desk
    // Cam once the camera is gone.
    EXPECT_EQ(defaults.string(catalogCameraKey + QStringLiteral(".name")), QStringLiteral("Desk Cam"));
    EXPECT_EQ(c.resolvedCameraDeviceID(), QStringLiteral("usb"));
    EXPECT_EQ(c.cameraFallbackMessage(), std::nullopt);

    source->cameras.removeLast();
    c.refresh();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(c.cameraOptions(),
        (CatalogOptions {{"", "Auto — Built-in"}, {"built-in", "Built-in"}, {"usb", "Desk Cam (unavailable)"}}));
    // Only the resolved device falls back to Auto. The saved selection stays usb, which lets the
    // camera take over again when it returns, without a new choice by the user.
    EXPECT_EQ(c.resolvedCameraDeviceID(), QStringLiteral("built-in"));
    EXPECT_EQ(c.cameraFallbackMessage(),
        QStringLiteral("The saved device is unavailable. This recording will use Auto: Built-in."));
    EXPECT_EQ(c.cameraSelectionID(), QStringLiteral("usb"));
    // A refresh that finds the same state must not call the change callback, so the count stays at
    // 2.
    c.refresh();
    EXPECT_EQ(changes, 2) << "nothing changed";

    source->cameras.append(fakeCamera("usb", "Desk Cam"));
    c.refresh();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(c.cameraOptions(), (CatalogOptions {{"", "Auto — Built-in"}, {"built-in", "Built-in"}, {"usb", "Desk Cam"}}));
    EXPECT_EQ(c.resolvedCameraDeviceID(), QStringLiteral("usb"));
    EXPECT_EQ(c.cameraFallbackMessage(), std::nullopt);
}

TEST_F(ScreenRecordingDeviceCatalogTest, SavedDeviceMissingWithAndWithoutPermission)
{
    // The camera has a saved id but no saved name, while the microphone has both. The two
    // therefore show the general label and the remembered one.
    defaults.setString(catalogCameraKey, QStringLiteral("old-cam"));
    defaults.setString(catalogMicrophoneKey, QStringLiteral("old-mic"));
    defaults.setString(catalogMicrophoneKey + QStringLiteral(".name"), QStringLiteral("Studio Mic"));
    source->cameras = {fakeCamera("a", "Cam")};
    source->microphones = {fakeMicrophone("m", "Mic")};
    source->defaultMicrophone = fakeMicrophone("m", "Mic");
    source->microphonesAuthorized = false;
    auto& c = make();
    EXPECT_EQ(c.cameraSelectionID(), QStringLiteral("old-cam"));
    // Never seen connected: no remembered name.
    EXPECT_EQ(c.cameraOptions().last(), (CatalogOption {"old-cam", "Saved device (unavailable)"}));
    EXPECT_EQ(c.resolvedCameraDeviceID(), QStringLiteral("a"));
    EXPECT_EQ(c.cameraFallbackMessage(),
        QStringLiteral("The saved device is unavailable. This recording will use Auto: Cam."));
    // Without permission the choice stays in force and nothing is said.
    EXPECT_EQ(c.microphoneOptions(), (CatalogOptions {{"", "Auto — Mic"}, {"m", "Mic"}, {"old-mic", "Studio Mic"}}));
    // The saved id is passed on although no such microphone was discovered, and its entry has no
    // unavailable suffix. The camera, which has permission, falls back to a instead.
    EXPECT_EQ(c.resolvedMicrophoneDeviceID(), QStringLiteral("old-mic"));
    EXPECT_EQ(c.microphoneFallbackMessage(), std::nullopt);
}

TEST_F(ScreenRecordingDeviceCatalogTest, WritesOnlyRealChangesAndStoresAutoAsEmpty)
{
    source->cameras = {fakeCamera("a", "Cam")};
    auto& c = make();
    QSignalSpy written(&defaults, &UserDefaults::changed);
    QSignalSpy selection(&c, &ScreenRecordingDeviceCatalog::cameraSelectionIDChanged);
    QSignalSpy options(&c, &ScreenRecordingDeviceCatalog::cameraOptionsChanged);
    // Nothing is saved yet, which already means Auto. Setting an empty id is then no change, so
    // the key is not even created.
    c.setCameraSelectionID(QString());
    c.setMicrophoneSelectionID(QString());
    EXPECT_EQ(written.count(), 0);
    EXPECT_FALSE(defaults.contains(catalogCameraKey));
    c.refresh();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(options.count(), 0);

    // The one camera was listed before and still is, so the selection signal and the callback fire
    // while the options signal stays silent.
    c.setCameraSelectionID(QStringLiteral("a"));
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(changes, 1); // the selection is part of the snapshot
    EXPECT_EQ(options.count(), 0);
    // This time the empty id replaces a, which makes it a real change: it is written and the count
    // goes from 1 to 2.
    c.setCameraSelectionID(QString());
    EXPECT_EQ(defaults.string(catalogCameraKey), QString()) << "Auto is written, not removed";
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(c.cameraOptions().first(), (CatalogOption {"", "Auto — Cam"}));
}

TEST_F(ScreenRecordingDeviceCatalogTest, ListsEachConnectedDeviceOnceInNaturalOrder)
{
    // The unplugged Cam 1 and the microphone Cam 0 would sort first if they were let in. Cam 10 is
    // also the default and must not appear twice.
    source->cameras = {fakeCamera("10", "Cam 10"), fakeCamera("2", "Cam 2"), fakeCamera("low", "cam 3"),
        fakeCamera("gone", "Cam 1", false), fakeMicrophone("mic", "Cam 0"), fakeCamera("dup", "Cam 2")};
    source->defaultCamera = fakeCamera("10", "Cam 10");
    const auto list = ScreenRecordingDeviceCatalog::deviceList(CaptureDeviceKind::camera, *source);
    QStringList ids;
    for (const CaptureDevice& device : list)
        ids << device.id;
    // Equal names keep the system's order.
    EXPECT_EQ(ids, (QStringList {"2", "dup", "low", "10"}));
}

TEST_F(ScreenRecordingDeviceCatalogTest, LookupsFollowTheAutoRules)
{
    source->cameras = {fakeCamera("a", "Cam A"), fakeCamera("b", "Cam B"), fakeCamera("off", "Unplugged", false)};
    source->defaultCamera = fakeCamera("b", "Cam B");
    source->microphones = {fakeMicrophone("m", "Mic")};
    source->defaultMicrophone = fakeMicrophone("h", "Headset", false);
    using Catalog = ScreenRecordingDeviceCatalog;
    EXPECT_EQ(Catalog::cameraDevice(QStringLiteral("a"), *source), fakeCamera("a", "Cam A"));
    // An explicit id that is unplugged, unknown or of the other kind gives nothing. The lookup
    // does not fall back to Auto, unlike the catalog's resolved id for a saved device.
    EXPECT_EQ(Catalog::cameraDevice(QStringLiteral("off"), *source), std::nullopt);
    EXPECT_EQ(Catalog::cameraDevice(QStringLiteral("nope"), *source), std::nullopt);
    EXPECT_EQ(Catalog::cameraDevice(QStringLiteral("m"), *source), std::nullopt);
    // An empty id and nullopt both mean Auto, so both give the default camera.
    EXPECT_EQ(Catalog::cameraDevice(QString(), *source), fakeCamera("b", "Cam B"));
    EXPECT_EQ(Catalog::cameraDevice(std::nullopt, *source), fakeCamera("b", "Cam B"));
    EXPECT_EQ(Catalog::microphoneDevice(QStringLiteral("m"), *source), fakeMicrophone("m", "Mic"));
    EXPECT_EQ(Catalog::microphoneDevice(QString(), *source), std::nullopt) << "the default is not connected";
}

TEST_F(ScreenRecordingDeviceCatalogTest, DeviceNoticesFromAnyThreadRefreshOnTheMainThread)
{
    auto& c = make();
    source->cameras = {fakeCamera("a", "Cam")};
    // Joining first means the notice has been sent in full before the count is read. The refresh
    // has to wait for the main thread's event loop, which has not run yet, so the count is still
    // 0.
    std::thread([s = source] { Q_EMIT s->devicesChanged(CaptureDeviceKind::camera); }).join();
    EXPECT_EQ(changes, 0) << "not refreshed on the notifying thread";
    const QDeadlineTimer deadline(5000);
    // Runs the event loop in slices of up to 50 ms until the refresh arrives, for 5 seconds at the
    // longest.
    while (changes == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(c.resolvedCameraDeviceID(), QStringLiteral("a"));

    // A notice after the catalog is gone does nothing.
    auto* keptSource = new FakeCaptureDeviceSource;
    {
        // The notice is sent while the catalog lives, but the scope ends before events are
        // processed again. Anything still queued then comes due after the catalog and the source
        // it owns are destroyed, and must not reach them.
        ScreenRecordingDeviceCatalog gone(defaults, std::unique_ptr<CaptureDeviceSource>(keptSource));
        Q_EMIT keptSource->devicesChanged(CaptureDeviceKind::microphone);
    }
    QCoreApplication::processEvents();
}

TEST(ScreenRecordingDeviceCatalogPulse, QtSourceListsThePipeMicrophoneAndFollowsTheDefault)
{
    PulseDaemon daemon({{"mic", "Pipe Microphone", {}}, {"other", "Another Input", {}}});
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << daemon.skipReason().toStdString();
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // No source is passed, so the catalog uses its own, which finds the daemon's inputs.
    ScreenRecordingDeviceCatalog catalog(defaults);
    // Audio devices and changes of the default arrive through the event loop, so a plain check
    // would be too early. The condition is tested once more after the deadline to give the final
    // answer.
    const auto waitFor = [](const std::function<bool()>& done) {
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return catalog.resolvedMicrophoneDeviceID() == QStringLiteral("mic"); }))
        << catalog.resolvedMicrophoneDeviceID().value_or(QStringLiteral("none")).toStdString();
    EXPECT_TRUE(catalog.microphoneOptions().contains(CatalogOption {"mic", "Pipe Microphone"}));
    EXPECT_EQ(catalog.microphoneOptions().first(), (CatalogOption {"", "Auto — Pipe Microphone"}));
    EXPECT_EQ(ScreenRecordingDeviceCatalog::microphoneDevice(QString())->id, QStringLiteral("mic"));
    EXPECT_EQ(ScreenRecordingDeviceCatalog::microphoneDevice(QStringLiteral("other"))->name,
        QStringLiteral("Another Input"));

    // Changes the default in the running daemon without touching the catalog. The selection is
    // still Auto, so the resolved id must move from mic to other by itself.
    ASSERT_TRUE(daemon.pactl({QStringLiteral("set-default-source"), QStringLiteral("other")}));
    EXPECT_TRUE(waitFor([&] { return catalog.resolvedMicrophoneDeviceID() == QStringLiteral("other"); }))
        << "a new default source must reach the catalog";
}

// The launch's catalog lists no device until its source is started; a look
// for a recording starts it at once, and only the main thread makes the
// source.
TEST_F(ScreenRecordingDeviceCatalogTest, ADeferredSourceListsNothingUntilStartedOrAskedForARecording)
{
    int made = 0;
    // Two steps: calling this makes the deferred source, and the inner function makes the real one
    // when that is started. made counts the second step, so it tells whether and how often the
    // devices were opened up.
    const auto deferred = [&made] {
        return std::make_unique<DeferredCaptureDeviceSource>([&made] {
            ++made;
            auto fake = std::make_unique<FakeCaptureDeviceSource>();
            fake->cameras = { fakeCamera("cam-1", "Desk Camera") };
            fake->defaultCamera = fake->cameras.first();
            fake->microphones = { fakeMicrophone("mic-1", "Headset") };
            fake->defaultMicrophone = fake->microphones.first();
            return fake;
        });
    };
    const auto listed = [](const CatalogOptions& options) {
        QStringList ids;
        for (const auto& option : options)
            ids << option.id;
        return ids;
    };

    // Started: the catalog follows on the next turn.
    {
        auto source = deferred();
        // Ownership goes to the catalog in the next line, so the handle is good for as long as the
        // catalog lives.
        DeferredCaptureDeviceSource* handle = source.get();
        ScreenRecordingDeviceCatalog catalog(defaults, std::move(source));
        EXPECT_EQ(made, 0);
        // The single empty id is the Auto entry, which is present even when there are no devices.
        EXPECT_EQ(listed(catalog.cameraOptions()), QStringList { QString() });
        EXPECT_FALSE(catalog.resolvedCameraDeviceID());
        handle->start();
        // A second start must not create another source, so made stays at 1.
        handle->start();
        EXPECT_EQ(made, 1);
        // start does not update the catalog on the spot. Its refresh comes with the next round of
        // events.
        QCoreApplication::processEvents();
        EXPECT_EQ(listed(catalog.cameraOptions()), (QStringList { QString(), QStringLiteral("cam-1") }));
        EXPECT_EQ(listed(catalog.microphoneOptions()), (QStringList { QString(), QStringLiteral("mic-1") }));
        EXPECT_EQ(catalog.resolvedCameraDeviceID(), QStringLiteral("cam-1"));
    }

    // Asked for a recording first: another thread's look makes nothing,
    // the main thread's refresh starts the source and answers from it.
    made = 0;
    auto source = deferred();
    DeferredCaptureDeviceSource* handle = source.get();
    ScreenRecordingDeviceCatalog catalog(defaults, std::move(source));
    handle->startWhenAsked();
    // Filled with a dummy beforehand, so that an empty list afterwards proves the other thread got
    // an empty answer and did not simply leave the variable alone.
    QList<CaptureDevice> elsewhere { fakeCamera("x", "x") };
    std::thread([&] { elsewhere = handle->discovered(CaptureDeviceKind::camera); }).join();
    EXPECT_TRUE(elsewhere.isEmpty());
    EXPECT_FALSE(handle->isStarted());
    // No events are processed here. The refresh itself has to start the source and list its
    // devices before it returns, so that a recording about to begin sees them.
    catalog.refresh();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(catalog.resolvedMicrophoneDeviceID(), QStringLiteral("mic-1"));
}

} // namespace
} // namespace corvane::test
