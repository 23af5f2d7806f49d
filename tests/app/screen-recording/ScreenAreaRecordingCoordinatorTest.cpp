/*
 * Drives a ScreenAreaRecordingCoordinator through restoring its settings, choosing an area,
 * capturing, reviewing, failing and retrying, mostly with a scripted recorder, a clock moved by
 * hand and panels that log their calls. The fixture's make() wires these fakes to fixture fields,
 * so a test seeds the defaults first, builds the coordinator, then plays the user through toggle()
 * and the callbacks kept in panels.outcomes. A start waits on the clock and then on queued events,
 * which is why tests advance the clock before they call settle(). Results are read from the phase,
 * the panel log, the logged usage events and the stored defaults. One test near the middle runs
 * the real recorder on painted frames, and a later one lists Qt's devices from a private sound
 * server.
 */
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"

#include "app/screen-recording/DeferredCaptureDeviceSource.h"
#include "app/screen-recording/ScreenAreaRecorder.h"
#include "app/screen-recording/ScreenAreaRecordingError.h"
#include "app/screen-recording/ScreenRecordingCameraError.h"
#include "app/screen-recording/ScreenRecordingControlsView.h"
#include "core/async/CancellationError.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/support/FakeClock.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RecordingProbe.h"
#include "tests/support/RunTask.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using CoordPhase = ScreenAreaRecordingCoordinator::Phase;
using CoordFormat = ScreenRecordingFormat;

// Seeding and checking both go through this one prefix, so a suffix such as "format" names the
// same stored entry the coordinator reads and writes.
QString coordKey(const char* name) { return QStringLiteral("io.velbor.corvane.screenRecording.") + QLatin1String(name); }

// A recorder whose start and stop the test scripts: each may finish at once
// or wait until the test releases it.
class CoordScriptedRecorder final : public ScreenAreaRecorder {
public:
    // The script belongs to the fixture and outlives any single recorder, so its counters add up
    // across recorders: a refused start followed by a successful retry leaves starts at 2.
    struct Script {
        bool holdStart = false;
        bool holdStop = false;
        // Null means the start succeeds. A set error stays in force for later starts until the
        // test clears it.
        std::exception_ptr startError;
        std::exception_ptr stopError;
        QUrl stopResult;
        int starts = 0;
        int stops = 0;
        int cancels = 0;
        ScreenRecordingRegion region;
        bool microphone = false;
        int framesPerSecond = 0;
        // Empty until a held start reaches its wait, so a test has to let the start run before it
        // can resolve the gate. Each held start puts a fresh promise here.
        std::optional<Promise<>> startGate;
        std::optional<Promise<>> stopGate;
        // The newest recorder, through which tests fire the callbacks the coordinator installed.
        // The shared pointers in made keep it valid.
        CoordScriptedRecorder* latest = nullptr;
        // Kept for checks made after the coordinator let go of them.
        std::vector<std::shared_ptr<CoordScriptedRecorder>> made;
    };

    // Registers itself on construction, so a test finds the recorder without the coordinator
    // having to expose it.
    explicit CoordScriptedRecorder(Script& script)
        : m_script(script)
    {
        m_script.latest = this;
    }

    // Counts the call and keeps its arguments before the first suspension, so a test can inspect
    // them while the start is still held. The output URL is ignored; the finished file is whatever
    // stop() returns.
    QCoro::Task<void> start(ScreenRecordingRegion region, QUrl, bool includeMicrophone, int framesPerSecond,
        std::optional<QString>) override
    {
        Script& s = m_script;
        ++s.starts;
        s.region = region;
        s.microphone = includeMicrophone;
        s.framesPerSecond = framesPerSecond;
        // The three stages are reported as begun and completed before the hold and before any
        // error, so a start that is cancelled or refused here has capture_start as its last stage.
        for (const char* stage : { "screen_access", "writer_prepare", "capture_start" }) {
            // Tested before each call because the handler may be empty: the coordinator clears its
            // callbacks when a session ends.
            if (onStageChanged)
                onStageChanged(QString::fromLatin1(stage), false);
            if (onStageChanged)
                onStageChanged(QString::fromLatin1(stage), true);
        }
        if (s.holdStart) {
            s.startGate.emplace();
            // The coroutine waits on its own copy, which resolves together with the one in the
            // script. The script's slot can then be refilled by a later start without pulling the
            // promise away from this one.
            Promise<> gate = *s.startGate;
            co_await gate;
        }
        // Looked at after the gate opens, so an error can still be set while the start is held.
        if (s.startError)
            std::rethrow_exception(s.startError);
    }
    // Follows the same pattern as start(): count, optional wait, optional error. The wait is what
    // keeps the coordinator in its finishing phase for as long as a test needs.
    QCoro::Task<QUrl> stop() override
    {
        Script& s = m_script;
        ++s.stops;
        if (s.holdStop) {
            s.stopGate.emplace();
            Promise<> gate = *s.stopGate;
            co_await gate;
        }
        if (s.stopError)
            std::rethrow_exception(s.stopError);
        // A copy: a coroutine's co_return moves from what it is given.
        co_return QUrl(s.stopResult);
    }
    // Finishes at once and has no gate, so a cancelled session needs nothing released beyond a
    // start that is already held.
    QCoro::Task<void> cancel() override
    {
        ++m_script.cancels;
        co_return;
    }

private:
    Script& m_script;
};

// No devices; the microphone's authorization is the test's.
class CoordNoDevices final : public CaptureDeviceSource {
public:
    // Takes a pointer, not a value, so a test can change the authorization after the coordinator
    // has been built. Null leaves every kind authorized.
    explicit CoordNoDevices(const bool* microphoneAuthorized = nullptr)
        : m_authorized(microphoneAuthorized)
    {
    }
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind kind) const override
    {
        // Refuses in one case alone: the kind is microphone, a pointer was given and it points to
        // false. A camera query is answered true whatever the flag says.
        return kind != CaptureDeviceKind::microphone || !m_authorized || *m_authorized;
    }

private:
    const bool* m_authorized;
};

// Opening fails and starting reports false within the same call, so the camera never runs and no
// test depends on hardware.
class CoordNoCamera final : public ScreenRecordingCameraBackend {
public:
    QVideoSink* videoSink() const override { return nullptr; }
    bool open(const CaptureDevice&) override { return false; }
    void start(std::function<void(bool)> done) override { done(false); }
    bool isRunning() const override { return false; }
    void close() override { }
};

// Every panel call in one list, so tests can check what was shown when.
struct CoordPanelLog {
    // Overlay, border and controls append to the same list, so the order between different panels
    // can be checked. Tests clear it right before the step they look at.
    QStringList calls;
    // The callbacks the coordinator passes when it creates the selection overlay. Empty until
    // then, so tests assert it before the first use; calling onSelect stands for the user drawing
    // an area.
    std::optional<ScreenAreaSelectionOverlayHost::Outcomes> outcomes;
    // Answers isVisible(), so the coordinator sees the island as shown or hidden according to its
    // own earlier calls.
    bool controlsVisible = false;
    // What the island showed last, read from the coordinator as the real one does.
    std::optional<ScreenRecordingControlsState> shownState;
};

class CoordSelection final : public ScreenAreaSelectionOverlayHost {
public:
    explicit CoordSelection(CoordPanelLog& log)
        : m_log(log)
    {
    }
    // The shortcut text is part of the entry, so a check for "overlay ⌃⇧R" also proves that the
    // text from the dependencies reached the overlay.
    void present(const QString& shortcutText) override { m_log.calls << QStringLiteral("overlay ") + shortcutText; }
    void dismiss() override { m_log.calls << QStringLiteral("overlay dismiss"); }

private:
    CoordPanelLog& m_log;
};

class CoordBorder final : public ScreenRecordingAreaBorderHost {
public:
    explicit CoordBorder(CoordPanelLog& log)
        : m_log(log)
    {
    }
    void show(const ScreenRecordingDisplayConfiguration& screen, const QRectF& rect) override
    {
        // Display 41 with the rectangle (100, 100, 640, 360) becomes "border 41 100,100 640x360".
        // The rectangle is in screen points, not in captured pixels.
        m_log.calls << QStringLiteral("border %1 %2,%3 %4x%5")
                           .arg(screen.displayID)
                           .arg(rect.x())
                           .arg(rect.y())
                           .arg(rect.width())
                           .arg(rect.height());
    }
    void hide() override { m_log.calls << QStringLiteral("border hide"); }

private:
    CoordPanelLog& m_log;
};

// Reads its content back from the coordinator it was made for, so what a test sees in shownState
// is what the coordinator would give a real island at that moment.
class CoordControls final : public ScreenRecordingControlsHost {
public:
    CoordControls(CoordPanelLog& log, ScreenAreaRecordingCoordinator& coordinator)
        : m_log(log)
        , m_coordinator(coordinator)
    {
    }
    void show(bool makeKey) override
    {
        // The state is taken at the moment of showing. A change the coordinator makes after this
        // call is not in shownState until the next show().
        m_log.shownState = m_coordinator.makeControlsView().state;
        m_log.controlsVisible = true;
        m_log.calls << (makeKey ? QStringLiteral("controls key") : QStringLiteral("controls"));
    }
    // Logs the call without reading the state again, so after a refresh shownState still holds
    // what the last show() saw.
    void refresh() override { m_log.calls << QStringLiteral("controls refresh"); }
    bool isVisible() const override { return m_log.controlsVisible; }
    void orderOut() override
    {
        // Visibility is dropped here but not in close(), so a test that needs the island hidden
        // has to look for "controls out".
        m_log.controlsVisible = false;
        m_log.calls << QStringLiteral("controls out");
    }
    void close() override { m_log.calls << QStringLiteral("controls close"); }

private:
    CoordPanelLog& m_log;
    ScreenAreaRecordingCoordinator& m_coordinator;
};

// A copy of one logged event, so tests can inspect it after the log callback has returned.
struct CoordEvent {
    QString message;
    RemoteLogger::Level level;
    RemoteLogger::Metadata fields;
    // Cuts the common prefix by its length: "screen_recording.requested" gives "requested". An
    // event without the "event" field gives an empty name.
    QString name() const { return fields.value(QStringLiteral("event")).mid(QStringLiteral("screen_recording.").size()); }
};

// The coordinator with its save flag in reach, for the guards that test it.
class CoordTestCoordinator final : public ScreenAreaRecordingCoordinator {
public:
    using ScreenAreaRecordingCoordinator::ScreenAreaRecordingCoordinator;
    using ScreenAreaRecordingCoordinator::setLastRecordingURL;
    using ScreenAreaRecordingCoordinator::setPhase;
    using ScreenAreaRecordingCoordinator::setSavingLastRecording;
};

// The two screens sit side by side: the main one covers x from 0 to 1440 at scale 2, the side one
// starts at x 1440 at scale 1. A test picks one of them to get doubled or unchanged pixel sizes.
const ScreenRecordingDisplayConfiguration coordMainScreen { 41, QRectF(0, 0, 1440, 900), 2 };
const ScreenRecordingDisplayConfiguration coordSideScreen { 42, QRectF(1440, 0, 1920, 1080), 1 };

// Order of the fields matters. The coordinator is declared last and therefore destroyed first,
// while the clock, defaults, script and panel log that its dependencies point to are still alive.
class ScreenAreaRecordingCoordinatorTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    // Declared after dir because its path comes from there. Each test gets its own file, so
    // nothing stored carries over from one test to another.
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.plist")) };
    // Time moves by advance() alone, which makes the settle delay and the recorded durations
    // exact.
    FakeClock clock;
    // The coordinator reads this list through a callback, so a test can change it at any time.
    // Whether the change is noticed then depends on handleDisplayChange() or on the next step that
    // looks at the screens.
    QList<ScreenRecordingDisplayConfiguration> screens { coordMainScreen, coordSideScreen };
    CoordScriptedRecorder::Script script;
    CoordPanelLog panels;
    QList<CoordEvent> events;
    // Copied into the dependencies by make(), so it has to be set before that call; a later change
    // has no effect.
    bool hostedByTestRunner = false;
    // Read through a pointer at each authorization query, so it may change while a coordinator is
    // running.
    bool microphoneAuthorized = true;
    QStringList openedSettings;
    // The catalog's source when set; else no devices.
    std::unique_ptr<CaptureDeviceSource> devices;
    std::unique_ptr<CoordTestCoordinator> coordinator;

    // Writes a real file of 2048 bytes as the scripted capture's result, because the completion
    // event reports the size found on disk.
    void SetUp() override { script.stopResult = QUrl::fromLocalFile(writeFile("capture.mp4", 2048)); }

    // The content is filler: tests depend on the file's existence, name and size. The QFile closes
    // when it goes out of scope, so the full size is on disk once the path is returned.
    QString writeFile(const char* name, int bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return path;
    }

    // Builds the coordinator from the fixture's current fields. Stored choices are restored during
    // construction, so defaults must be seeded before this call. A second call constructs the new
    // coordinator before the assignment destroys the old one, so tests that build several reset
    // the pointer in between to keep two from sharing the defaults.
    ScreenAreaRecordingCoordinator& make()
    {
        ScreenAreaRecordingCoordinator::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        // The custom source is moved out, which leaves the field null; a second make() in the same
        // test would get the source without devices.
        d.devices = devices ? std::move(devices) : std::make_unique<CoordNoDevices>(&microphoneAuthorized);
        ScreenRecordingCameraController::Dependencies camera;
        camera.backend = [] { return std::unique_ptr<ScreenRecordingCameraBackend>(new CoordNoCamera); };
        camera.lookup = [](const QString&) { return std::optional<CaptureDevice>(); };
        // Returns no bubble, so no camera window opens during a test.
        camera.bubble = [](QVideoSink*, ScreenRecordingCameraSize, const QRectF&) {
            return std::unique_ptr<ScreenRecordingCameraBubble>();
        };
        d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
        d.makeRecorder = [this] {
            auto recorder = std::make_shared<CoordScriptedRecorder>(script);
            // A second strong reference. The coordinator may drop its recorder at the end of a
            // session while the test still holds script.latest.
            script.made.push_back(recorder);
            return recorder;
        };
        d.displays = [this] { return screens; };
        // With watching off, tests announce a screen change themselves through
        // handleDisplayChange(), so the point at which it arrives is fixed.
        d.watchScreens = false;
        d.shortcutText = [] { return QStringLiteral("⌃⇧R"); };
        // The scripted recorder ignores this path. The recording tests see capture.mp4 from
        // SetUp() as the result, not out.mp4.
        d.makeOutputURL = [this] { return QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.mp4"))); };
        d.panels.selection = [this](ScreenAreaSelectionOverlayHost::Outcomes outcomes) {
            // Keeps a copy for the test. The coordinator runs this factory when it opens a
            // selection, so callbacks kept from an earlier opening are replaced.
            panels.outcomes = outcomes;
            return std::make_unique<CoordSelection>(panels);
        };
        d.panels.border = std::make_unique<CoordBorder>(panels);
        // The island gets the coordinator itself, because CoordControls asks it for the state to
        // show.
        d.panels.controls
            = [this](ScreenAreaRecordingCoordinator& c) { return std::make_unique<CoordControls>(panels, c); };
        // The category is dropped; message, level and fields are enough for the checks below.
        d.log.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
                        const RemoteLogger::Metadata& fields) { events.append({ message, level, fields }); };
        d.openPrivacySettings = [this](const QString& anchor) { openedSettings << anchor; };
        d.hostedByTestRunner = hostedByTestRunner;
        d.screenshotMode = false;
        // Made as the derived type so that tests can reach the setters it exposes, although this
        // method returns the base class.
        coordinator = std::make_unique<CoordTestCoordinator>(std::move(d));
        return *coordinator;
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const CoordEvent& event : events)
            names << event.name();
        return names;
    }
    // Searches from the newest event backwards, since names such as stage_completed repeat within
    // a flow. Returns null when none matches. The pointer leads into the events list, so it must
    // be used before more events are appended or the list is cleared.
    const CoordEvent* lastEvent(const QString& name) const
    {
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].name() == name)
                return &events[i];
        return nullptr;
    }

    // Opens a flow and draws an area on the main screen.
    void selectOnMainScreen(QRectF rect = QRectF(100, 100, 640, 360))
    {
        // Needs a phase from which toggle() opens a selection, such as idle. The assertions leave
        // this helper only, not the calling test, so a failure here is followed by others further
        // on.
        coordinator->toggle();
        ASSERT_EQ(coordinator->phase(), CoordPhase::selecting);
        ASSERT_TRUE(panels.outcomes);
        panels.outcomes->onSelect(coordMainScreen, rect);
    }
    // Through the settle and the start to a running capture.
    void recordOnMainScreen()
    {
        selectOnMainScreen();
        coordinator->startRecording();
        ASSERT_EQ(coordinator->phase(), CoordPhase::preparing);
        // The recorder is started after the settle delay, so the clock has to pass it first.
        // settle() then runs the queued continuation that takes the phase from preparing to
        // recording.
        clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
        settle();
        ASSERT_EQ(coordinator->phase(), CoordPhase::recording);
    }
    // Lets queued events and coroutine continuations run until nothing is pending, and fails the
    // test when that does not happen.
    void settle() { EXPECT_TRUE(settleEvents()); }
};

// ---- restore ----

struct CoordRestoreCase {
    const char* name;
    // Runs before make(), because the stored values are read while the coordinator is being built.
    std::function<void(UserDefaults&, ScreenAreaRecordingCoordinatorTest&)> seed;
    std::function<void(ScreenAreaRecordingCoordinator&, UserDefaults&, ScreenAreaRecordingCoordinatorTest&)> check;
};

// Feeds one set of stored values per case into a fresh coordinator and checks what it made of
// them. The cases fix which bad values fall back to a default, which are written back to the
// defaults, and how the older GIF keys turn into review keys.
TEST_F(ScreenAreaRecordingCoordinatorTest, RestoresEachStoredChoiceByItsRules)
{
    const QList<CoordRestoreCase> cases {
        { "upper-case GIF is mp4", [](UserDefaults& d, auto&) { d.setString(coordKey("format"), "GIF"); },
            [](auto& c, auto&, auto&) { EXPECT_EQ(c.recordingFormat(), CoordFormat::mp4); } },
        { "gif at 60 is 15",
            [](UserDefaults& d, auto&) {
                d.setString(coordKey("format"), "gif");
                // 60 is an MP4 rate. The GIF format does not accept it and takes its own default
                // of 15.
                d.setInteger(coordKey("framesPerSecond.gif"), 60);
            },
            [](auto& c, auto&, auto&) {
                EXPECT_EQ(c.recordingFormat(), CoordFormat::gif);
                EXPECT_EQ(c.framesPerSecond(), 15);
            } },
        { "mp4 at 60 stays", [](UserDefaults& d, auto&) { d.setInteger(coordKey("framesPerSecond.mp4"), 60); },
            [](auto& c, auto&, auto&) { EXPECT_EQ(c.framesPerSecond(), 60); } },
        { "mp4 at 20 is the default, not the nearest",
            [](UserDefaults& d, auto&) { d.setInteger(coordKey("framesPerSecond.mp4"), 20); },
            [](auto& c, auto&, auto&) { EXPECT_EQ(c.framesPerSecond(), 30); } },
        { "nothing stored", [](UserDefaults&, auto&) {},
            [](auto& c, UserDefaults& d, auto&) {
                // Even with nothing stored, construction writes one value: the camera size ends up
                // in the defaults as "medium".
                EXPECT_EQ(c.framesPerSecond(), 30);
                EXPECT_FALSE(c.microphoneEnabled());
                EXPECT_EQ(c.phase(), CoordPhase::idle);
                EXPECT_EQ(d.string(coordKey("cameraSize")), QStringLiteral("medium"));
            } },
        { "tiny camera is medium, written back", [](UserDefaults& d, auto&) { d.setString(coordKey("cameraSize"), "tiny"); },
            [](auto& c, UserDefaults& d, auto&) {
                // Three places must agree on the replacement: the coordinator, the stored value
                // and the camera controller that sizes the bubble.
                EXPECT_EQ(c.cameraSize(), ScreenRecordingCameraSize::medium);
                EXPECT_EQ(d.string(coordKey("cameraSize")), QStringLiteral("medium"));
                EXPECT_EQ(c.cameraController()->requestedSize(), ScreenRecordingCameraSize::medium);
            } },
        { "webm review is gif, 60 fps for gif is 15, pending review restored",
            [](UserDefaults& d, auto& t) {
                d.setString(coordKey("reviewSource"), t.writeFile("review.mp4", 10));
                // The fallback differs from the recording format's. An unknown recording format
                // becomes mp4, an unknown review format becomes gif, and the stored 60 is then
                // checked against the GIF rates and ends as 15.
                d.setString(coordKey("reviewFormat"), "webm");
                d.setInteger(coordKey("reviewFPS"), 60);
                d.setBool(coordKey("reviewPending"), true);
            },
            [](auto& c, auto&, auto&) {
                EXPECT_EQ(c.reviewFormat(), CoordFormat::gif);
                EXPECT_EQ(c.reviewFramesPerSecond(), 15);
                EXPECT_EQ(c.phase(), CoordPhase::reviewing);
            } },
        { "pending without the file is not read",
            [](UserDefaults& d, auto& t) {
                // The path is stored but no file is written. The pending flag does not count
                // without its file, so the coordinator starts idle instead of in a review with
                // nothing to show.
                d.setString(coordKey("reviewSource"), t.dir.filePath("gone.mp4"));
                d.setBool(coordKey("reviewPending"), true);
            },
            [](auto& c, auto&, auto&) {
                EXPECT_EQ(c.phase(), CoordPhase::idle);
                EXPECT_FALSE(c.reviewSourceURL());
            } },
        { "a legacy GIF review alone is migrated",
            [](UserDefaults& d, auto& t) {
                // There is no reviewSource beside these keys, which is what lets the migration
                // run. The stored edit keeps seconds 1 to 3 of a 4 second source.
                d.setString(coordKey("gifSource"), t.writeFile("old.gif-source.mp4", 10));
                d.setBool(coordKey("gifReviewPending"), true);
                d.setInteger(coordKey("gifReviewFPS"), 24);
                d.setData(coordKey("gifEdit"),
                    R"({"sourceDuration":4,"trimStart":1,"trimEnd":3,"removedRanges":[]})");
            },
            [](auto& c, UserDefaults& d, auto& t) {
                // The old values must arrive under the new keys. 24 is a valid GIF rate and passes
                // unchanged, and the pending flag opens the review at once.
                EXPECT_EQ(d.string(coordKey("reviewSource")), t.dir.filePath("old.gif-source.mp4"));
                EXPECT_EQ(d.string(coordKey("reviewFormat")), QStringLiteral("gif"));
                EXPECT_EQ(c.reviewFramesPerSecond(), 24);
                EXPECT_EQ(c.phase(), CoordPhase::reviewing);
                ASSERT_TRUE(c.recordingEdit());
                EXPECT_EQ(c.recordingEdit()->trimEnd, 3);
            } },
        { "a newer MP4 supersedes the legacy review",
            [](UserDefaults& d, auto& t) {
                // The old GIF review is no longer pending and a last recording exists as an MP4,
                // so the MP4 becomes the review source.
                d.setString(coordKey("gifSource"), t.writeFile("p.mp4", 10));
                d.setBool(coordKey("gifReviewPending"), false);
                d.setString(coordKey("lastFile"), t.writeFile("q.MP4", 10));
            },
            [](auto& c, UserDefaults& d, auto& t) {
                // The upper-case suffix still counts as MP4. No rate was stored for that file, so
                // it gets the MP4 default of 30, and it is not pending, so the phase stays idle.
                EXPECT_EQ(d.string(coordKey("reviewSource")), t.dir.filePath("q.MP4"));
                EXPECT_EQ(d.integer(coordKey("reviewFPS")), 30);
                EXPECT_EQ(d.boolValue(coordKey("reviewPending")), false);
                EXPECT_EQ(c.reviewFormat(), CoordFormat::mp4);
                EXPECT_EQ(c.phase(), CoordPhase::idle);
                EXPECT_EQ(c.lastRecordingURL(), QUrl::fromLocalFile(t.dir.filePath("q.MP4")));
            } },
        { "legacy keys go also beside a review source",
            [](UserDefaults& d, auto& t) {
                // With a review source already stored, the old one must not replace it. That the
                // old key is removed all the same is checked in the loop after the table.
                d.setString(coordKey("reviewSource"), t.writeFile("now.mp4", 10));
                d.setString(coordKey("gifSource"), t.writeFile("then.mp4", 10));
            },
            [](auto&, UserDefaults& d, auto& t) {
                EXPECT_EQ(d.string(coordKey("reviewSource")), t.dir.filePath("now.mp4"));
            } },
        { "the remembered area and a missing last file",
            [](UserDefaults& d, auto& t) {
                // The rectangle is stored as [[x, y], [width, height]] in fractions of the screen,
                // so it survives a change of resolution.
                d.setData(coordKey("lastArea"), R"({"displayID":42,"normalizedRect":[[0.25,0.5],[0.5,0.25]]})");
                d.setString(coordKey("lastFile"), t.dir.filePath("deleted.mp4"));
            },
            [](auto& c, auto&, auto&) {
                ASSERT_TRUE(c.rememberedArea());
                EXPECT_EQ(c.rememberedArea()->displayID, 42u);
                EXPECT_EQ(c.rememberedArea()->normalizedRect, QRectF(0.25, 0.5, 0.5, 0.25));
                // A last file that no longer exists is not offered.
                EXPECT_FALSE(c.lastRecordingURL());
            } },
    };
    for (const CoordRestoreCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one set of defaults, and a coordinator also writes values of its own,
        // such as the camera size, so the keys are cleared first. The old GIF keys are not in this
        // list because each case ends by checking that they are gone.
        for (const char* k : { "format", "framesPerSecond.gif", "framesPerSecond.mp4", "cameraSize", "reviewSource",
                 "reviewFormat", "reviewFPS", "reviewPending", "recordingEdit", "lastFile", "lastArea" })
            defaults.remove(coordKey(k));
        test.seed(defaults, *this);
        ScreenAreaRecordingCoordinator& c = make();
        test.check(c, defaults, *this);
        // Holds for all cases, including those that never seeded these keys.
        for (const char* legacy : { "gifSource", "gifReviewPending", "gifReviewFPS", "gifEdit" })
            EXPECT_FALSE(defaults.contains(coordKey(legacy))) << legacy;
        // Destroyed before the next case seeds its values, so an earlier coordinator is not around
        // while the shared defaults change.
        coordinator.reset();
    }
}

// A rate outside the format's own set becomes the format's default, not the nearest valid one. MP4
// turns 25 into 30 and GIF turns 60 into 15, although GIF also accepts 24, which is nearer to 60.
// Zero and negative values take the same path.
TEST(ScreenRecordingFrameRates, OnlyTheFormatsOwnValuesSurvive)
{
    const struct {
        CoordFormat format;
        qint64 value;
        int expected;
    } cases[] = { { CoordFormat::mp4, 60, 60 }, { CoordFormat::mp4, 25, 30 }, { CoordFormat::mp4, 0, 30 },
        { CoordFormat::gif, 60, 15 }, { CoordFormat::gif, 24, 24 }, { CoordFormat::gif, 14, 15 },
        { CoordFormat::gif, -5, 15 } };
    for (const auto& c : cases)
        EXPECT_EQ(validFramesPerSecond(c.format, c.value), c.expected) << toRaw(c.format).toStdString() << c.value;
}

// Covers the way from a drawn rectangle to stored fractions and back, on a screen that does not
// start at the origin, so that a forgotten offset would show up.
TEST(RememberedScreenRecordingAreaTest, ClipsToTheScreenRefusesSlivers)
{
    const ScreenRecordingDisplayConfiguration screen { 7, QRectF(100, 50, 1000, 500), 2 };
    // The smaller side decides. 15 wide by 200 high is refused, and so is 300 wide by 15.9 high.
    EXPECT_FALSE(RememberedScreenRecordingArea::fromScreenRect(screen, QRectF(200, 100, 15, 200)));
    EXPECT_FALSE(RememberedScreenRecordingArea::fromScreenRect(screen, QRectF(200, 100, 300, 15.9)));
    // Half off the right edge, drawn backwards.
    const auto area = RememberedScreenRecordingArea::fromScreenRect(screen, QRectF(1300, 300, -400, -100));
    // Turned the right way round, the rectangle spans x 900 to 1300 and y 200 to 300. The screen
    // ends at x 1100, so 200 by 100 points are left.
    ASSERT_TRUE(area);
    EXPECT_EQ(area->displayID, 7u);
    // The fractions are (900 - 100) / 1000 = 0.8, (200 - 50) / 500 = 0.3, 200 / 1000 = 0.2 and 100
    // / 500 = 0.2. QRectF compares with a tolerance, so rounding in the last digit does no harm.
    EXPECT_EQ(area->normalizedRect, QRectF(0.8, 0.3, 0.2, 0.2));
    EXPECT_EQ(area->rectOn(screen.frame), QRectF(900, 200, 200, 100));
    EXPECT_EQ(RememberedScreenRecordingArea::fromJson(area->toJson()), area);
    // Compared byte for byte, because areas are read back from the defaults in exactly this
    // layout. A change of key names or nesting would lose the remembered areas already stored.
    EXPECT_EQ(area->toJson(), QByteArray(R"({"displayID":7,"normalizedRect":[[0.8,0.3],[0.2,0.2]]})"));
    // A missing id, a missing rectangle, a negative id, a flat array of four numbers and plain
    // text each give an empty result instead of an error.
    for (const char* bad : { R"({"normalizedRect":[[0,0],[1,1]]})", R"({"displayID":7})",
             R"({"displayID":-1,"normalizedRect":[[0,0],[1,1]]})", R"({"displayID":7,"normalizedRect":[0,0,1,1]})",
             "not json" })
        EXPECT_FALSE(RememberedScreenRecordingArea::fromJson(bad)) << bad;
}

// ---- setters ----

TEST_F(ScreenAreaRecordingCoordinatorTest, SettersStoreTheChoiceAndReportOnlyRealChanges)
{
    // Seeds a rate for MP4 alone, so the switch to GIF and back shows that each format keeps its
    // own: 60, then 15, then 60 again.
    defaults.setInteger(coordKey("framesPerSecond.mp4"), 60);
    ScreenAreaRecordingCoordinator& c = make();
    EXPECT_EQ(c.framesPerSecond(), 60);

    c.setRecordingFormat(CoordFormat::gif);
    EXPECT_EQ(c.framesPerSecond(), 15);
    EXPECT_EQ(defaults.string(coordKey("format")), QStringLiteral("gif"));
    EXPECT_EQ(eventNames(), QStringList { "options_changed" });
    EXPECT_EQ(events.last().fields.value("reason"), QStringLiteral("format"));
    // Choosing the format already in use adds no event, so the count stays at 1.
    c.setRecordingFormat(CoordFormat::gif);
    EXPECT_EQ(events.size(), 1);
    c.setRecordingFormat(CoordFormat::mp4);
    EXPECT_EQ(c.framesPerSecond(), 60);

    events.clear();
    // 25 is not an MP4 rate and becomes 30. The current rate is 60, so this is a real change and
    // is reported.
    c.setFramesPerSecond(25);
    EXPECT_EQ(c.framesPerSecond(), 30);
    EXPECT_EQ(defaults.integer(coordKey("framesPerSecond.mp4")), 30);
    EXPECT_EQ(eventNames(), QStringList { "options_changed" });
    EXPECT_EQ(events.last().fields.value("reason"), QStringLiteral("fps"));
    // Becomes 30 again, which now equals the current rate. The comparison uses the corrected
    // value, not the one passed in, so nothing is reported.
    c.setFramesPerSecond(25);
    EXPECT_EQ(events.size(), 1);

    // The same microphone value again is written and refreshes, but is no change.
    selectOnMainScreen();
    // Cleared after the selection, so the lists below hold only what the microphone setter caused.
    events.clear();
    panels.calls.clear();
    c.setMicrophoneEnabled(false);
    EXPECT_EQ(defaults.boolValue(coordKey("microphoneEnabled")), false);
    EXPECT_EQ(panels.calls, QStringList { "controls refresh" });
    EXPECT_TRUE(events.isEmpty());
    c.setMicrophoneEnabled(true);
    EXPECT_EQ(eventNames(), QStringList { "options_changed" });

    // Stored by name and passed on to the camera controller in the same call.
    c.setCameraSize(ScreenRecordingCameraSize::large);
    EXPECT_EQ(defaults.string(coordKey("cameraSize")), QStringLiteral("large"));
    EXPECT_EQ(c.cameraController()->requestedSize(), ScreenRecordingCameraSize::large);
}

// Goes through the conditions one at a time: a selection must be open, an area must be chosen and
// the format must be MP4. A refused call changes nothing and is not remembered for later.
TEST_F(ScreenAreaRecordingCoordinatorTest, TheCameraSwitchWorksOnlyWhileChoosingAnMP4Area)
{
    ScreenAreaRecordingCoordinator& c = make();
    c.setCameraEnabled(true); // idle
    EXPECT_FALSE(c.cameraEnabled());
    c.toggle();
    c.setCameraEnabled(true); // no area yet
    EXPECT_FALSE(c.cameraEnabled());
    panels.outcomes->onSelect(coordMainScreen, QRectF(10, 10, 300, 200));
    c.setRecordingFormat(CoordFormat::gif);
    c.setCameraEnabled(true);
    EXPECT_FALSE(c.cameraEnabled());
    c.setRecordingFormat(CoordFormat::mp4);
    c.setCameraEnabled(true);
    EXPECT_TRUE(c.cameraEnabled());
    // Checked without settling, while the camera still counts as preparing.
    EXPECT_TRUE(c.cameraPreparing());
    // Switching the format turns it off again.
    c.setRecordingFormat(CoordFormat::gif);
    EXPECT_FALSE(c.cameraEnabled());
    EXPECT_FALSE(c.cameraPreparing());
}

// ---- usage events ----

TEST_F(ScreenAreaRecordingCoordinatorTest, EventsCarryTheChoicesOrTheSessionAndOnlyAllowedFields)
{
    // Checks which fields an event carries before a run has begun, within a run, and for failures.
    ScreenAreaRecordingCoordinator& c = make();
    const QString mp4 = writeFile("clip.MP4", 1234);
    const QString mov = writeFile("clip.mov", 99);

    // The first run's source is unknown: no frame rate, microphone or duration.
    c.sendUsageEvent("capture_completed", "success", 5, {}, QUrl::fromLocalFile(mp4));
    RemoteLogger::Metadata f = events.last().fields;
    // With no run to take a format from, it comes from the file's suffix, whatever its case.
    EXPECT_EQ(f.value("format"), QStringLiteral("mp4"));
    EXPECT_EQ(f.value("output_bytes"), QStringLiteral("1234"));
    EXPECT_FALSE(f.contains("fps"));
    EXPECT_FALSE(f.contains("microphone_enabled"));
    EXPECT_FALSE(f.contains("duration_seconds"));
    EXPECT_EQ(f.value("source"), QStringLiteral("unknown"));
    EXPECT_EQ(f.value("stage"), QStringLiteral("selection"));
    EXPECT_EQ(f.value("duration_ms"), QStringLiteral("5"));
    EXPECT_EQ(events.last().message, QStringLiteral("Feature usage"));

    c.setMicrophoneEnabled(true);
    c.setRecordingFormat(CoordFormat::gif);
    // Sends the "requested" event itself and creates the run id that the event carries.
    c.beginUsageRun("dashboard");
    f = events.last().fields;
    EXPECT_EQ(f.value("event"), QStringLiteral("screen_recording.requested"));
    EXPECT_EQ(f.value("format"), QStringLiteral("gif"));
    EXPECT_EQ(f.value("fps"), QStringLiteral("15"));
    EXPECT_EQ(f.value("microphone_enabled"), QStringLiteral("false")); // a GIF has no sound
    // Present with 0 here and absent in the event before the run, so a missing duration and a
    // duration of zero stay distinguishable.
    EXPECT_EQ(f.value("duration_seconds"), QStringLiteral("0"));
    EXPECT_EQ(f.value("usage_run_id"), c.usageRunID());

    // A file of another kind keeps the chosen format; extra keys are filtered.
    c.sendUsageEvent("area_selected", "success", std::nullopt,
        { { "selection_source", "new" }, { "window_title", "secret" } }, QUrl::fromLocalFile(mov));
    f = events.last().fields;
    // The .mov suffix names neither format, so the chosen GIF stays. The size is still measured:
    // 99 bytes.
    EXPECT_EQ(f.value("format"), QStringLiteral("gif"));
    EXPECT_EQ(f.value("output_bytes"), QStringLiteral("99"));
    EXPECT_EQ(f.value("selection_source"), QStringLiteral("new"));
    // Fields outside the permitted set are dropped before the log callback sees them, so text such
    // as a window title does not reach the log.
    EXPECT_FALSE(f.contains("window_title"));
    EXPECT_EQ(f.value("result"), QStringLiteral("success"));

    // A refused permission counts as "blocked" at warning level; the other errors are failures at
    // error level. A null reason means that the field has to be absent, not empty.
    const struct {
        std::exception_ptr error;
        const char* reason;
        const char* result;
        RemoteLogger::Level level;
    } failures[] = {
        { std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::screenPermissionDenied)),
            "screen_permission_denied", "blocked", RemoteLogger::Level::warning },
        { std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::noVideoFrames)),
            "no_video_frames", "failure", RemoteLogger::Level::error },
        { std::make_exception_ptr(ScreenRecordingCameraError(ScreenRecordingCameraError::Case::interrupted)), nullptr,
            "failure", RemoteLogger::Level::error },
    };
    for (const auto& failure : failures) {
        c.sendFailureEvent(failure.error);
        f = events.last().fields;
        EXPECT_EQ(events.last().name(), QStringLiteral("failed"));
        EXPECT_EQ(f.value("result"), QString::fromLatin1(failure.result));
        EXPECT_EQ(events.last().level, failure.level);
        EXPECT_EQ(f.contains("reason"), failure.reason != nullptr);
        if (failure.reason) {
            EXPECT_EQ(f.value("reason"), QString::fromLatin1(failure.reason));
        }
        EXPECT_TRUE(f.contains("error_domain"));
    }
}

TEST_F(ScreenAreaRecordingCoordinatorTest, InsideATestProgramNothingIsSentButTheFlowIsTheSame)
{
    // Set ahead of make(), which copies it. The rest is the ordinary path to review, so an empty
    // event list shows that only the reporting was switched off.
    hostedByTestRunner = true;
    make();
    recordOnMainScreen();
    coordinator->stopRecording();
    settle();
    EXPECT_EQ(coordinator->phase(), CoordPhase::reviewing);
    EXPECT_TRUE(events.isEmpty());
}

// ---- the flow ----

TEST_F(ScreenAreaRecordingCoordinatorTest, ARecordingRunsFromTheShortcutToReviewInTheReportedOrder)
{
    ScreenAreaRecordingCoordinator& c = make();
    // Done before the flow starts, and its event is cleared, so the expected list further down
    // begins with the request.
    c.setFramesPerSecond(60);
    events.clear();
    c.toggle();
    EXPECT_EQ(panels.calls.last(), QStringLiteral("overlay ⌃⇧R"));
    EXPECT_FALSE(panels.outcomes->onUsePreviousArea); // nothing remembered yet
    // Drawn from the bottom right corner: x 740 minus 640 and y 460 minus 360 give (100, 100) with
    // a size of 640 by 360.
    panels.outcomes->onSelect(coordMainScreen, QRectF(740, 460, -640, -360));
    EXPECT_EQ(c.selectedArea()->normalizedRect, QRectF(100.0 / 1440, 100.0 / 900, 640.0 / 1440, 360.0 / 900));
    EXPECT_TRUE(defaults.data(coordKey("lastArea")));
    EXPECT_TRUE(panels.calls.contains("border 41 100,100 640x360"));
    EXPECT_EQ(panels.calls.last(), QStringLiteral("controls key"));

    // Changed after the area was chosen, which is why options_changed follows area_selected in the
    // expected list.
    c.setMicrophoneEnabled(true);
    c.toggle(); // with an area: record
    EXPECT_EQ(c.phase(), CoordPhase::preparing);
    EXPECT_EQ(script.starts, 0); // the overlay and panels settle first
    // One millisecond short of the delay must not start the recorder; the next millisecond does.
    // This fixes the exact boundary.
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs - 1);
    EXPECT_EQ(script.starts, 0);
    clock.advance(1);
    settle();
    EXPECT_EQ(script.starts, 1);
    EXPECT_EQ(c.phase(), CoordPhase::recording);
    // The area stays in points while the output size is in pixels: 640 by 360 at scale 2 gives
    // 1280 by 720.
    EXPECT_EQ(script.region, (ScreenRecordingRegion { 41, QRectF(100, 100, 640, 360), 1280, 720 }));
    EXPECT_TRUE(script.microphone);
    EXPECT_EQ(script.framesPerSecond, 60);

    clock.advance(3700);
    c.toggle(); // stop
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::reviewing);
    EXPECT_EQ(c.lastRecordingURL(), script.stopResult);
    EXPECT_EQ(defaults.string(coordKey("lastFile")), script.stopResult.toLocalFile());
    EXPECT_EQ(defaults.string(coordKey("reviewSource")), script.stopResult.toLocalFile());
    EXPECT_EQ(defaults.boolValue(coordKey("reviewPending")), true);
    // Both the session id and the running task are gone once the review opens, so a later callback
    // has no session to match.
    EXPECT_FALSE(c.activeSessionID());
    EXPECT_FALSE(c.hasLifecycleTask());

    // The first stage_started is the selection. After start_requested come four pairs of started
    // and completed: output_prepare, then the recorder's screen_access, writer_prepare and
    // capture_start. The last stage_started is finalize_mp4, which ends with capture_completed
    // instead of a stage_completed.
    const QStringList expected { "requested", "stage_started", "selection_shown", "area_selected", "options_changed",
        "start_requested", "stage_started", "stage_completed", "stage_started", "stage_completed", "stage_started",
        "stage_completed", "stage_started", "stage_completed", "recording_started", "stop_requested", "stage_started",
        "capture_completed" };
    EXPECT_EQ(eventNames(), expected);
    const CoordEvent* completed = lastEvent("capture_completed");
    EXPECT_EQ(completed->fields.value("source"), QStringLiteral("global_shortcut"));
    EXPECT_EQ(completed->fields.value("stage"), QStringLiteral("finalize_mp4"));
    // 3700 milliseconds are reported as 3 whole seconds, cut off and not rounded.
    EXPECT_EQ(completed->fields.value("duration_seconds"), QStringLiteral("3"));
    EXPECT_EQ(completed->fields.value("fps"), QStringLiteral("60"));
    EXPECT_EQ(completed->fields.value("microphone_enabled"), QStringLiteral("true"));
    EXPECT_EQ(completed->fields.value("output_bytes"), QStringLiteral("2048"));
    EXPECT_EQ(lastEvent("stage_completed")->fields.value("stage"), QStringLiteral("capture_start"));
    // The remembered area is offered next time.
    c.cancelSelection();
    EXPECT_EQ(c.phase(), CoordPhase::idle);
    c.toggle();
    // At the first opening this callback was empty. It exists now because the finished selection
    // left an area to reuse.
    ASSERT_TRUE(panels.outcomes->onUsePreviousArea);
    panels.outcomes->onUsePreviousArea();
    EXPECT_EQ(lastEvent("area_selected")->fields.value("selection_source"), QStringLiteral("remembered"));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, ToggleDoesNothingWhileSavingOrQuittingInAnyPhase)
{
    ScreenAreaRecordingCoordinator& c = make();
    // Quitting: hold the stop so the termination stays under way.
    recordOnMainScreen();
    // Set before the quit begins, because stop() looks at the flag only when it is called.
    script.holdStop = true;
    bool quit = false;
    // Kept as a named local: the coroutine reaches its captures through the lambda object, so that
    // object must live until the coroutine has finished.
    auto wait = [&]() -> QCoro::Task<> {
        co_await c.prepareForTermination();
        quit = true;
    };
    // Runs up to its first wait and returns, so the lines below see the shutdown while it is still
    // in progress.
    wait();
    EXPECT_EQ(c.phase(), CoordPhase::finishing);
    const qsizetype eventCount = events.size();
    c.toggle();
    c.showActiveSession();
    EXPECT_EQ(c.phase(), CoordPhase::finishing);
    EXPECT_EQ(events.size(), eventCount);
    EXPECT_FALSE(quit);
    // Quitting waits for the stop and the capture's completion.
    script.stopGate->resolve();
    settle();
    EXPECT_TRUE(quit);
    // Quitting during a capture keeps the result: the recording is completed and stored for
    // review, not thrown away.
    EXPECT_EQ(c.phase(), CoordPhase::reviewing);
    EXPECT_TRUE(panels.calls.contains("controls close"));
    EXPECT_TRUE(c.lastRecordingURL());
}

TEST_F(ScreenAreaRecordingCoordinatorTest, ToggleDoesNothingWhileTheLastRecordingIsSaved)
{
    // The cast is valid because make() constructs this derived type; the save flag can be set only
    // through it.
    CoordTestCoordinator& c = static_cast<CoordTestCoordinator&>(make());
    const struct {
        const char* name;
        // Each step continues from the phase the row before it reached, so the rows cannot be
        // reordered. Choosing an area, for example, needs the overlay that the "selecting" row
        // opened.
        std::function<void()> reach;
        CoordPhase phase;
    } phases[] = {
        { "idle", [] {}, CoordPhase::idle },
        { "selecting", [this] { coordinator->toggle(); }, CoordPhase::selecting },
        { "with an area", [this] { panels.outcomes->onSelect(coordMainScreen, QRectF(0, 0, 300, 300)); },
            CoordPhase::selecting },
        { "recording",
            [this] {
                coordinator->startRecording();
                clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
                settle();
            },
            CoordPhase::recording },
        { "reviewing",
            [this] {
                coordinator->stopRecording();
                settle();
            },
            CoordPhase::reviewing },
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.name);
        // Lifted so that the step can move the flow on, then set again before the calls that must
        // have no effect.
        c.setSavingLastRecording(false);
        p.reach();
        ASSERT_EQ(c.phase(), p.phase);
        c.setSavingLastRecording(true);
        const qsizetype count = events.size();
        c.toggle();
        c.start(QStringLiteral("dashboard"));
        // Gives a wrongly queued action the chance to run before the phase and the event count are
        // compared.
        settle();
        EXPECT_EQ(c.phase(), p.phase);
        EXPECT_EQ(events.size(), count);
    }
}

TEST_F(ScreenAreaRecordingCoordinatorTest, SelectingCancelsWithoutAnAreaAndIgnoresSlivers)
{
    ScreenAreaRecordingCoordinator& c = make();
    c.toggle();
    // 10 points wide is too narrow. The overlay stays open and no selection is reported, so the
    // user can simply draw again.
    panels.outcomes->onSelect(coordMainScreen, QRectF(100, 100, 10, 300));
    EXPECT_FALSE(c.selectedArea());
    EXPECT_FALSE(panels.calls.contains("overlay dismiss"));
    EXPECT_EQ(eventNames().count("area_selected"), 0);
    // With an area this call would start a recording. Without one it cancels the selection.
    c.toggle();
    EXPECT_EQ(c.phase(), CoordPhase::idle);
    const CoordEvent* cancelled = lastEvent("cancelled");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->fields.value("reason"), QStringLiteral("user_cancel"));
    EXPECT_EQ(cancelled->fields.value("result"), QStringLiteral("cancelled"));
    EXPECT_TRUE(panels.calls.contains("overlay dismiss"));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, CancelWhilePreparingEndsIdleNeverFailed)
{
    ScreenAreaRecordingCoordinator& c = make();
    selectOnMainScreen();
    // The clock is not advanced, so the coordinator is still in its settle delay and has no
    // recorder running when the cancel arrives.
    c.startRecording();
    events.clear();
    c.cancelSelection();
    // Not idle yet: the running start has to unwind first, which happens during settle().
    EXPECT_EQ(c.phase(), CoordPhase::finishing);
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::idle);
    // Cancelling interrupts the start internally, but that must not be reported as a failure.
    EXPECT_EQ(eventNames(), (QStringList { "cancel_requested", "cancelled" }));
    EXPECT_EQ(script.starts, 0);
    EXPECT_FALSE(c.hasLifecycleTask());
    EXPECT_EQ(panels.calls.last(), QStringLiteral("controls out"));

    // Cancelled while the recorder is starting: the start is cancelled after it.
    selectOnMainScreen();
    script.holdStart = true;
    c.startRecording();
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    // Proves that the recorder is waiting inside its start, so the cancel below hits that moment
    // and not the settle delay.
    ASSERT_TRUE(script.startGate);
    // Cancelled first and released afterwards. The start then succeeds, and the coordinator must
    // discard it instead of moving on to recording.
    c.cancelSelection();
    script.startGate->resolve();
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::idle);
    EXPECT_GE(script.cancels, 1);
    EXPECT_EQ(lastEvent("cancelled")->fields.value("stage"), QStringLiteral("capture_start"));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, StaleCallbacksAndLateFailuresChangeNothing)
{
    ScreenAreaRecordingCoordinator& c = make();
    recordOnMainScreen();
    // Stays valid after the session ends because script.made holds the recorder.
    CoordScriptedRecorder* first = script.latest;
    // Copied while the session is running, since the coordinator empties the originals at its end.
    // The copies stand for calls that were already on their way.
    const auto onStage = first->onStageChanged;
    const auto onFailure = first->onFailure;
    // A recorder failure after the user pressed stop is ignored.
    script.holdStop = true;
    c.stopRecording();
    onFailure(std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::captureFailed)));
    EXPECT_EQ(c.phase(), CoordPhase::finishing);
    script.stopGate->resolve();
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::reviewing);
    // The old session's callbacks were cleared; copies of them carry the old id.
    EXPECT_FALSE(first->onFailure);
    // Marks where the second session's events begin, for the count at the end.
    const qsizetype count = events.size();
    c.closeReview();
    selectOnMainScreen();
    c.startRecording();
    onStage("screen_access", false);
    onFailure(std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::captureFailed)));
    EXPECT_EQ(c.phase(), CoordPhase::preparing);
    // A third stage_started would mean that the old session's callback was counted towards the new
    // one.
    EXPECT_EQ(eventNames().mid(count).count("stage_started"), 2); // selection, output_prepare
}

TEST_F(ScreenAreaRecordingCoordinatorTest, FailuresWhileStartingOrRecordingEndInFailed)
{
    ScreenAreaRecordingCoordinator& c = make();
    // The recorder refuses the screen.
    script.startError
        = std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::screenPermissionDenied));
    selectOnMainScreen();
    c.startRecording();
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    // Set for a refused screen only; the encoding failure further down leaves it false. It is what
    // makes the retry available.
    EXPECT_TRUE(c.needsScreenPermission());
    EXPECT_EQ(lastEvent("failed")->fields.value("reason"), QStringLiteral("screen_permission_denied"));
    // A failure the user can resolve brings the island up with keyboard focus. The encoding
    // failure below shows it without taking the focus.
    EXPECT_EQ(panels.calls.last(), QStringLiteral("controls key"));
    EXPECT_TRUE(c.errorMessage());

    // A failure of a running capture cancels it and fails.
    script.startError = nullptr;
    // Leaves the failed phase first. Otherwise the next request would meet a coordinator that is
    // still waiting for a permission retry.
    c.cancelSelection();
    c.start("dashboard");
    panels.outcomes->onSelect(coordMainScreen, QRectF(100, 100, 640, 360));
    c.startRecording();
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    ASSERT_EQ(c.phase(), CoordPhase::recording);
    // Fired as a recorder would do it during a capture. The cancelling of the capture is queued,
    // so the phase is read after settle().
    script.latest->onFailure(
        std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::encodingFailed)));
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    EXPECT_FALSE(c.needsScreenPermission());
    EXPECT_EQ(lastEvent("failed")->fields.value("reason"), QStringLiteral("encoding_failed"));
    EXPECT_EQ(panels.calls.last(), QStringLiteral("controls"));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, AMicrophoneThatStopsEndsTheRecordingNormally)
{
    ScreenAreaRecordingCoordinator& c = make();
    c.setMicrophoneEnabled(true);
    recordOnMainScreen();
    // The video is still good, so the recording is stopped and kept, with a flag that says the
    // sound broke off.
    script.latest->onMicrophoneFailure();
    EXPECT_TRUE(c.microphoneInterrupted());
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::reviewing);
    EXPECT_EQ(script.stops, 1);

    // While starting it ends the start with the microphone's error.
    c.closeReview();
    selectOnMainScreen();
    script.holdStart = true;
    c.startRecording();
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    // Arrives while the start is held. The start itself then succeeds, but the noted failure wins
    // and the session ends as microphone_failed.
    script.latest->onMicrophoneFailure();
    script.startGate->resolve();
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    EXPECT_EQ(lastEvent("failed")->fields.value("reason"), QStringLiteral("microphone_failed"));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, ScreenChangesRestartStopOrFailByPhase)
{
    ScreenAreaRecordingCoordinator& c = make();
    // Selecting: the chosen screen goes, the selection starts again.
    selectOnMainScreen();
    panels.calls.clear();
    // Drops screen 41, the one the area lies on.
    screens = { coordSideScreen };
    c.handleDisplayChange();
    EXPECT_EQ(c.phase(), CoordPhase::selecting);
    EXPECT_FALSE(c.selectedArea());
    EXPECT_EQ(panels.calls.last(), QStringLiteral("overlay ⌃⇧R"));
    // The same list again is no change.
    panels.calls.clear();
    // Compared with the list seen last, so repeated notifications do not disturb a selection in
    // progress.
    c.handleDisplayChange();
    EXPECT_TRUE(panels.calls.isEmpty());

    // Configuration changed between choosing and recording: select again, nothing reported.
    screens = { coordMainScreen, coordSideScreen };
    c.handleDisplayChange();
    panels.outcomes->onSelect(coordMainScreen, QRectF(100, 100, 640, 360));
    // Same id and frame, but scale 1 instead of 2. No change is announced, so startRecording() has
    // to notice by itself that the area was chosen on a different configuration.
    screens = { { 41, QRectF(0, 0, 1440, 900), 1 }, coordSideScreen };
    events.clear();
    c.startRecording();
    EXPECT_EQ(c.phase(), CoordPhase::selecting);
    EXPECT_FALSE(c.selectedArea());
    EXPECT_FALSE(eventNames().contains("failed"));
    EXPECT_EQ(script.starts, 0);

    // Preparing: the screen goes, the start fails.
    screens = { coordMainScreen, coordSideScreen };
    c.handleDisplayChange();
    panels.outcomes->onSelect(coordMainScreen, QRectF(100, 100, 640, 360));
    // Left in the settle delay, so the screen disappears before any capture exists. There is
    // nothing to keep and the start fails.
    c.startRecording();
    screens = { coordSideScreen };
    c.handleDisplayChange();
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    EXPECT_EQ(lastEvent("failed")->fields.value("reason"), QStringLiteral("display_unavailable"));

    // Recording: the screen goes, the recording stops normally.
    screens = { coordMainScreen, coordSideScreen };
    // This failure has no permission flag, so toggle() opens a new selection. After a refused
    // permission the same call would retry.
    c.toggle();
    panels.outcomes->onSelect(coordMainScreen, QRectF(100, 100, 640, 360));
    c.startRecording();
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    ASSERT_EQ(c.phase(), CoordPhase::recording);
    screens = { coordSideScreen };
    c.handleDisplayChange();
    // The border goes in the same call, before the stop has finished, because the screen it was
    // drawn on no longer exists.
    EXPECT_EQ(panels.calls.last(), QStringLiteral("border hide"));
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::reviewing);
}

TEST_F(ScreenAreaRecordingCoordinatorTest, QuittingWhileSelectingCancelsAsAppQuit)
{
    ScreenAreaRecordingCoordinator& c = make();
    selectOnMainScreen();
    // Waits for the whole shutdown, so the checks below see its final result.
    runTask(c.prepareForTermination());
    EXPECT_EQ(c.phase(), CoordPhase::idle);
    // Distinguishes quitting from the user's own cancel, which is reported as user_cancel.
    EXPECT_EQ(lastEvent("cancelled")->fields.value("reason"), QStringLiteral("app_quit"));
    EXPECT_TRUE(panels.calls.contains("controls close"));
    // After the wind-down the coordinator takes requests again.
    c.toggle();
    EXPECT_EQ(c.phase(), CoordPhase::selecting);
}

TEST_F(ScreenAreaRecordingCoordinatorTest, NoScreenFailsAndAMissingReviewFileIsForgotten)
{
    // Emptied before make(), so the coordinator knows no screen from the start.
    screens.clear();
    ScreenAreaRecordingCoordinator& c = make();
    c.toggle();
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    EXPECT_EQ(lastEvent("failed")->fields.value("result"), QStringLiteral("failure"));
    // This failure has no reason code of its own, so the field is left out.
    EXPECT_FALSE(lastEvent("failed")->fields.contains("reason"));

    // A coordinator that failed for lack of a screen recovers by itself: the next toggle reads the
    // list again.
    screens = { coordMainScreen };
    recordOnMainScreen();
    c.stopRecording();
    settle();
    ASSERT_EQ(c.phase(), CoordPhase::reviewing);
    c.closeReview();
    // Closing clears the pending flag but keeps the source, so the review can be opened again from
    // the stored file.
    EXPECT_EQ(defaults.boolValue(coordKey("reviewPending")), false);
    QFile::remove(script.stopResult.toLocalFile());
    c.openReviewEditor();
    // The file is looked for when the editor is opened. If it is missing, the stored source is
    // removed too, so a later start does not offer it again.
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    EXPECT_FALSE(c.reviewSourceURL());
    EXPECT_FALSE(defaults.contains(coordKey("reviewSource")));
}

// ---- through the real recorder ----

// Paints a moving bar into the recorder as a screen would, on its own thread.
class CoordPaintingSource final : public ScreenCaptureSource {
public:
    void open() override { }
    void start(const ScreenCaptureConfiguration& configuration, FrameHandler onFrame, StopHandler) override
    {
        // Set before the thread exists, because the loop ends as soon as it reads false.
        m_running = true;
        // The configuration and the handler are copied into the thread function; the references
        // passed in may be gone once start() has returned.
        m_thread.reset(QThread::create([this, configuration, onFrame] {
            for (int i = 0; m_running; ++i) {
                // A new image for each frame, so one that the recorder still holds is not painted
                // over.
                QImage image(configuration.width, configuration.height, QImage::Format_RGB32);
                image.fill(qRgb(20, 40, 200));
                // One white pixel moves along the top row and wraps at the width, so consecutive
                // frames differ.
                image.setPixel(i % configuration.width, 0, qRgb(255, 255, 255));
                // Stamped with the recorder's own clock, so the frame times fit its timeline.
                onFrame({ image, ScreenAreaRecorder::steadyNowNs(), nullptr, 0, std::nullopt });
                // Paces the frames: at 30 per second the pause is 1000 / 30 = 33 milliseconds.
                QThread::msleep(1000 / configuration.framesPerSecond);
            }
        }));
        m_thread->start();
    }
    // Clears the flag and then waits for the loop to end, so no frame is delivered after it
    // returns. Calling it again, or without a start, does no harm.
    void stop() override
    {
        m_running = false;
        if (m_thread)
            m_thread->wait();
    }
    // The thread uses this object, so it must have ended before the fields go away.
    ~CoordPaintingSource() override { stop(); }

private:
    // Atomic because the painting thread reads it while another thread clears it.
    std::atomic<bool> m_running { false };
    std::unique_ptr<QThread> m_thread;
};

TEST_F(ScreenAreaRecordingCoordinatorTest, DrivesTheRealRecorderToAnMP4OfTheChosenArea)
{
    // Built by hand and not through make(), because no fake clock is set here. The delays pass in
    // real time, so the test waits for phases instead of advancing.
    ScreenAreaRecordingCoordinator::Dependencies d;
    d.defaults = &defaults;
    d.devices = std::make_unique<CoordNoDevices>();
    ScreenRecordingCameraController::Dependencies camera;
    camera.backend = [] { return std::unique_ptr<ScreenRecordingCameraBackend>(new CoordNoCamera); };
    camera.lookup = [](const QString&) { return std::optional<CaptureDevice>(); };
    d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
    d.displays = [this] { return screens; };
    // A real ScreenAreaRecorder with only its inputs replaced: frames from the painting source,
    // the fixture's screens and no devices. Encoding and file writing are the real ones.
    d.makeRecorder = [this] {
        ScreenAreaRecorder::Dependencies recorder;
        recorder.capture = [] { return std::make_unique<CoordPaintingSource>(); };
        recorder.displays = [this] { return screens; };
        recorder.devices = std::make_shared<CoordNoDevices>();
        return std::make_shared<ScreenAreaRecorder>(recorder);
    };
    d.watchScreens = false;
    d.shortcutText = [] { return QString(); };
    const QString output = dir.filePath(QStringLiteral("Corvane-real.mp4"));
    d.makeOutputURL = [output] { return QUrl::fromLocalFile(output); };
    // The border and the island are left out; the overlay is needed because its callbacks are the
    // way to hand over an area.
    d.panels.selection = [this](ScreenAreaSelectionOverlayHost::Outcomes outcomes) {
        panels.outcomes = outcomes;
        return std::make_unique<CoordSelection>(panels);
    };
    d.log.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
                    const RemoteLogger::Metadata& fields) { events.append({ message, level, fields }); };
    d.hostedByTestRunner = false;
    ScreenAreaRecordingCoordinator c(std::move(d));

    c.toggle();
    // The side screen starts at x 1440, so this area lies 100 points inside it. At scale 1 its 320
    // by 180 points are also the pixel size expected in the file.
    panels.outcomes->onSelect(coordSideScreen, QRectF(1540, 100, 320, 180));
    c.startRecording();
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CoordPhase::recording; }, 5000));
    QTest::qWait(600);
    c.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return c.phase() == CoordPhase::reviewing; }, 10000));

    ASSERT_EQ(c.lastRecordingURL(), QUrl::fromLocalFile(output));
    const RecordingProbe probe = probeRecording(output);
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 180);
    // The capture runs for about 600 milliseconds. The lower bound leaves room for frames lost
    // while it starts and stops.
    EXPECT_GT(probe.videoDuration, 0.4);
    // The microphone is off by default, so the file must have no audio stream at all, not a silent
    // one.
    EXPECT_EQ(probe.audioStreams, 0);
    const CoordEvent* completed = lastEvent("capture_completed");
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->fields.value("output_bytes"), QString::number(QFileInfo(output).size()));
    const QStringList names = eventNames();
    EXPECT_TRUE(names.contains("recording_started"));
    EXPECT_FALSE(names.contains("failed"));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// ---- the controls island binding ----

// The application's devices start with the first recording, not with the
// launch: Qt's real devices on a sound server of the test's own, unstarted
// until the selection opens, which lists them before the island shows.
TEST_F(ScreenAreaRecordingCoordinatorTest, TheFirstSelectionStartsTheDevicesAndTheIslandListsThem)
{
    PulseDaemon sound({ { "mic", "Pipe Microphone", {} } });
    // Skipped, not failed, on machines where the sound server cannot run.
    if (!sound.skipReason().isEmpty())
        GTEST_SKIP() << sound.skipReason().toStdString();
    auto deferred = std::make_unique<DeferredCaptureDeviceSource>();
    // Ownership moves to the coordinator through make(), so the raw pointer is kept to look at the
    // source afterwards.
    DeferredCaptureDeviceSource* source = deferred.get();
    devices = std::move(deferred);
    // As the application makes it.
    make();
    // Permits a later start on demand; by itself it starts nothing, as the check below shows.
    source->startWhenAsked();
    // Turning the microphone on is only a choice and must not wake the devices.
    coordinator->setMicrophoneEnabled(true);
    settle();
    EXPECT_FALSE(source->isStarted()) << "nothing but a recording may start the media devices";
    const ScreenRecordingDeviceOption pipe { QStringLiteral("mic"), QStringLiteral("Pipe Microphone") };
    EXPECT_FALSE(coordinator->deviceCatalog()->microphoneOptions().contains(pipe));

    coordinator->toggle();
    ASSERT_EQ(coordinator->phase(), CoordPhase::selecting);
    EXPECT_TRUE(source->isStarted());
    // Qt's device monitor may answer on a later turn; the catalog follows it.
    EXPECT_TRUE(
        waitUntil([&] { return coordinator->deviceCatalog()->resolvedMicrophoneDeviceID() == pipe.id; }, 10000));
    ASSERT_TRUE(panels.outcomes);
    // Done after the catalog has settled, because choosing an area shows the island and fixes the
    // state that is checked next.
    panels.outcomes->onSelect(coordMainScreen, QRectF(100, 100, 640, 360));
    ASSERT_TRUE(panels.shownState);
    EXPECT_TRUE(panels.shownState->microphoneDeviceOptions.contains(pipe));
    // The first entry is the automatic choice, and its label names the device it currently
    // resolves to.
    EXPECT_EQ(panels.shownState->microphoneDeviceOptions.value(0).name, QStringLiteral("Auto \u2014 Pipe Microphone"));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, IslandShowsLiveChoicesWhileSelectingAndGIFTurnsVoiceOff)
{
    make();
    coordinator->setMicrophoneEnabled(true);
    coordinator->setRecordingFormat(CoordFormat::gif);
    selectOnMainScreen();
    const ScreenRecordingControlsView view = coordinator->makeControlsView();
    EXPECT_EQ(view.state.phase, CoordPhase::selecting);
    EXPECT_EQ(view.state.format, CoordFormat::gif);
    // The stored choice is still on. Both the state and the binding show it as off because a GIF
    // carries no sound.
    EXPECT_FALSE(view.state.microphoneEnabled);
    EXPECT_FALSE(view.microphone.get());
    EXPECT_EQ(view.state.shortcut, QStringLiteral("⌃⇧R"));
    EXPECT_EQ(view.state.regionSize, QStringLiteral("1280 \u00D7 720")); // 640 × 360 points at scale 2

    // Setting the voice binding under GIF writes nothing and reports nothing.
    coordinator->setMicrophoneEnabled(false);
    // Goes through MP4 and back to show that the microphone choice, now off, is not altered by
    // changing the format.
    coordinator->setRecordingFormat(CoordFormat::mp4);
    coordinator->setRecordingFormat(CoordFormat::gif);
    events.clear();
    const ScreenRecordingControlsView gif = coordinator->makeControlsView();
    // Ignored under GIF: the stored value remains false and no event is sent, so the choice made
    // for MP4 survives.
    gif.microphone.set(true);
    EXPECT_FALSE(coordinator->microphoneEnabled());
    EXPECT_EQ(defaults.boolValue(coordKey("microphoneEnabled")), std::optional<bool>(false));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(panels.shownState->regionSize, QStringLiteral("1280 \u00D7 720"));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, IslandKeepsTheSessionSnapshotWhileTheBindingFollowsTheLiveChoice)
{
    make();
    coordinator->setFramesPerSecond(60);
    recordOnMainScreen();
    // Changed during the recording. The running session keeps the format it was started with; the
    // new choice applies to the next one.
    coordinator->setRecordingFormat(CoordFormat::gif);
    const ScreenRecordingControlsView view = coordinator->makeControlsView();
    EXPECT_EQ(view.state.format, CoordFormat::mp4);
    EXPECT_EQ(view.state.framesPerSecond, 60);
    // The state describes the session while the binding reads the live setting, so the two differ
    // here on purpose.
    EXPECT_EQ(view.format.get(), CoordFormat::gif);
    EXPECT_TRUE(view.state.startedAt.has_value());
    // Applies to the live format, GIF, where 10 is a valid rate. The session's 60 is not touched.
    view.framesPerSecond.set(10);
    EXPECT_EQ(coordinator->framesPerSecond(), 10);
}

TEST_F(ScreenAreaRecordingCoordinatorTest, IslandRegionSizeIsTheCapturesCappedPixels)
{
    screens << ScreenRecordingDisplayConfiguration { 43, QRectF(3360, 0, 4000, 2000), 1 };
    make();
    coordinator->toggle();
    panels.outcomes->onSelect(screens.last(), QRectF(3360, 0, 4000, 2000));
    // The long side is capped at 3840 and the other follows in proportion: 3840 / 4000 = 0.96 and
    // 2000 × 0.96 = 1920.
    EXPECT_EQ(coordinator->makeControlsView().state.regionSize, QStringLiteral("3840 \u00D7 1920"));

    // The screen went away: no size, no anchor.
    screens.removeLast();
    // No change was announced. The size and the anchor are worked out from the current screens on
    // each call, so they disappear with the screen.
    EXPECT_FALSE(coordinator->makeControlsView().state.regionSize);
    EXPECT_FALSE(coordinator->controlsAnchor());
}

TEST_F(ScreenAreaRecordingCoordinatorTest, IslandLastRecordingFormatAndOptionalActions)
{
    make();
    // An action that is not available is an empty function, which lets the island tell that there
    // is nothing to offer.
    EXPECT_FALSE(coordinator->makeControlsView().actions.save);
    EXPECT_FALSE(coordinator->makeControlsView().actions.editRecording);
    struct Case {
        const char* file;
        CoordFormat expected;
    };
    // The suffix decides, whatever its case. Anything other than gif, including no suffix at all,
    // counts as MP4.
    for (const Case& c : { Case { "clip.GIF", CoordFormat::gif }, Case { "clip.gif", CoordFormat::gif },
             Case { "clip.mov", CoordFormat::mp4 }, Case { "clip", CoordFormat::mp4 },
             Case { "clip.mp4", CoordFormat::mp4 } }) {
        SCOPED_TRACE(c.file);
        // Never written: a deleted last recording still counts.
        coordinator->setLastRecordingURL(QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(c.file))));
        const ScreenRecordingControlsView view = coordinator->makeControlsView();
        EXPECT_EQ(view.state.lastRecordingFormat, c.expected);
        EXPECT_TRUE(view.state.hasLastRecording);
        EXPECT_TRUE(view.actions.save);
        EXPECT_FALSE(view.actions.editRecording); // no review source
    }
}

TEST_F(ScreenAreaRecordingCoordinatorTest, IslandBindingsAndActionsOutliveTheCoordinatorHarmlessly)
{
    make();
    coordinator->setMicrophoneEnabled(true);
    coordinator->setFramesPerSecond(60);
    coordinator->setCameraSize(ScreenRecordingCameraSize::large);
    // Kept past the coordinator's end, as an island still on screen might do.
    const ScreenRecordingControlsView view = coordinator->makeControlsView();
    EXPECT_TRUE(view.microphone.get());
    EXPECT_EQ(view.framesPerSecond.get(), 60);

    events.clear();
    view.actions.openScreenSettings();
    EXPECT_EQ(openedSettings, QStringList { "Privacy_ScreenCapture" });
    ASSERT_TRUE(lastEvent("permission_settings_opened"));
    EXPECT_EQ(lastEvent("permission_settings_opened")->fields.value(QStringLiteral("permission")), QStringLiteral("screen"));

    coordinator.reset();
    events.clear();
    openedSettings.clear();
    // With the coordinator gone, the getters give fixed defaults and not the last choices, which
    // were microphone on, 60 frames and a large camera.
    EXPECT_FALSE(view.microphone.get());
    EXPECT_EQ(view.format.get(), CoordFormat::mp4);
    EXPECT_EQ(view.framesPerSecond.get(), 30);
    EXPECT_FALSE(view.camera.get());
    EXPECT_EQ(view.cameraSize.get(), ScreenRecordingCameraSize::medium);
    EXPECT_EQ(view.microphoneDeviceID.get(), QString());
    EXPECT_EQ(view.cameraDeviceID.get(), QString());
    // The setters and most of the actions become calls without effect instead of touching a
    // destroyed object.
    view.microphone.set(false);
    view.framesPerSecond.set(15);
    view.actions.record();
    view.actions.dismiss();
    view.actions.selectAgain();
    view.actions.openMicrophoneSettings();
    // Opening the settings still works because it does not depend on the coordinator. Reporting it
    // does, so the event list stays empty.
    EXPECT_EQ(openedSettings, QStringList { "Privacy_Microphone" });
    EXPECT_TRUE(events.isEmpty());
    // The 15 set through the old binding was not stored.
    EXPECT_EQ(defaults.integer(coordKey("framesPerSecond.mp4")), std::optional<qint64>(60));
}

TEST_F(ScreenAreaRecordingCoordinatorTest, IslandSelectAgainByPhaseAndDismissKeepsTheResult)
{
    make();
    selectOnMainScreen();
    panels.calls.clear();
    // While a selection is open this drops the area and shows the overlay again without ending the
    // flow.
    coordinator->makeControlsView().actions.selectAgain();
    EXPECT_TRUE(eventNames().contains("area_reselection_requested"));
    EXPECT_TRUE(panels.calls.contains("controls out"));
    EXPECT_EQ(panels.calls.last(), QStringLiteral("overlay ⌃⇧R"));
    EXPECT_EQ(coordinator->phase(), CoordPhase::selecting);
    EXPECT_FALSE(coordinator->selectedArea());

    coordinator->cancelSelection();
    coordinator->setLastRecordingURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("done.gif"))));
    // Set directly, because no copying takes place in this test.
    coordinator->setPhase(CoordPhase::copied);
    coordinator->showActiveSession();
    const ScreenRecordingControlsState shown = *panels.shownState;
    events.clear();
    panels.calls.clear();
    // Hides the island only. The phase and the result stay, which is why showing it again gives an
    // identical state.
    coordinator->makeControlsView().actions.dismiss();
    EXPECT_EQ(eventNames(), QStringList { "controls_dismissed" });
    EXPECT_EQ(panels.calls, QStringList { "controls out" });
    EXPECT_EQ(coordinator->phase(), CoordPhase::copied);
    coordinator->showActiveSession();
    EXPECT_EQ(panels.calls.last(), QStringLiteral("controls key"));
    EXPECT_EQ(*panels.shownState, shown);

    // From a finished phase the same action begins a new flow, marked with its own source,
    // record_again.
    coordinator->makeControlsView().actions.selectAgain();
    EXPECT_EQ(coordinator->phase(), CoordPhase::selecting);
    EXPECT_EQ(coordinator->usageSource(), QStringLiteral("record_again"));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// ---- permission recovery ----

// Through a start the recorder refuses with `error` to phase failed.
void coordFailStart(ScreenAreaRecordingCoordinatorTest& t, ScreenAreaRecordingError::Case error)
{
    // Takes effect for one start and is cleared at the end, so the retry a test makes next can
    // succeed. The coordinator must be in a phase where toggle() opens a selection.
    t.script.startError = std::make_exception_ptr(ScreenAreaRecordingError(error));
    t.selectOnMainScreen();
    t.coordinator->startRecording();
    t.clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    t.settle();
    t.script.startError = nullptr;
}

TEST_F(ScreenAreaRecordingCoordinatorTest, ARetryAfterTheScreenWasRefusedStartsTheCaptureAgain)
{
    ScreenAreaRecordingCoordinator& c = make();
    c.setMicrophoneEnabled(true);
    microphoneAuthorized = false; // only the screen is asked about
    coordFailStart(*this, ScreenAreaRecordingError::Case::screenPermissionDenied);
    ASSERT_EQ(c.phase(), CoordPhase::failed);
    ASSERT_TRUE(c.needsScreenPermission());
    ASSERT_EQ(script.starts, 1);
    microphoneAuthorized = true;

    // Only from failed with a flag and nothing running.
    c.retryWithoutMicrophone();
    EXPECT_EQ(c.phase(), CoordPhase::failed) << "without-microphone needs the microphone flag";
    EXPECT_EQ(script.starts, 1);

    events.clear();
    panels.calls.clear();
    c.retryPermission();
    // The retry is reported before the start it causes.
    EXPECT_EQ(eventNames().first(), QStringLiteral("permission_retry_requested"));
    EXPECT_EQ(events.first().fields.value("permission"), QStringLiteral("screen"));
    EXPECT_FALSE(c.needsScreenPermission());
    EXPECT_FALSE(c.errorMessage());
    // The area chosen before the failure is used again, so the user does not have to draw it
    // twice.
    EXPECT_TRUE(panels.calls.contains(QStringLiteral("border 41 100,100 640x360")));
    EXPECT_EQ(c.phase(), CoordPhase::preparing);
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::recording);
    // The count runs on in the shared script: one refused start and one from the retry.
    EXPECT_EQ(script.starts, 2);
    EXPECT_TRUE(script.microphone);

    // Not in any other phase.
    events.clear();
    c.retryPermission();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(ScreenAreaRecordingCoordinatorTest, AMicrophoneStillRefusedBlocksTheRetryUntilRecordedWithoutIt)
{
    ScreenAreaRecordingCoordinator& c = make();
    c.setMicrophoneEnabled(true);
    coordFailStart(*this, ScreenAreaRecordingError::Case::microphonePermissionDenied);
    ASSERT_TRUE(c.needsMicrophonePermission());

    // Decides the retry's outcome: the authorization is checked before the capture, so the
    // recorder is not asked a second time.
    microphoneAuthorized = false;
    events.clear();
    panels.calls.clear();
    c.retryPermission();
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    EXPECT_TRUE(c.permissionCheckFailed());
    EXPECT_TRUE(c.needsMicrophonePermission());
    EXPECT_FALSE(c.needsScreenPermission());
    EXPECT_EQ(eventNames(), (QStringList { "permission_retry_requested", "permission_retry_blocked" }));
    EXPECT_EQ(events.first().fields.value("permission"), QStringLiteral("microphone"));
    const CoordEvent* blocked = lastEvent("permission_retry_blocked");
    EXPECT_EQ(blocked->fields.value("result"), QStringLiteral("blocked"));
    EXPECT_EQ(blocked->fields.value("permission"), QStringLiteral("microphone"));
    // A blocked retry shows the island again and nothing else; no border is drawn for a capture
    // that will not start.
    EXPECT_EQ(panels.calls, QStringList { QStringLiteral("controls key") });
    EXPECT_TRUE(panels.shownState->permissionCheckFailed);
    EXPECT_EQ(script.starts, 1);

    // The toggle asks the same way.
    c.toggle();
    EXPECT_EQ(c.phase(), CoordPhase::failed);
    EXPECT_EQ(script.starts, 1);

    // Without the microphone: the choice is stored off and the capture starts.
    events.clear();
    c.retryWithoutMicrophone();
    EXPECT_EQ(eventNames().first(), QStringLiteral("retry_without_microphone"));
    EXPECT_FALSE(c.microphoneEnabled());
    // Stored, so recordings made later also go without a microphone until the user turns it on
    // again.
    EXPECT_EQ(defaults.boolValue(coordKey("microphoneEnabled")), std::optional(false));
    EXPECT_FALSE(c.permissionCheckFailed());
    EXPECT_FALSE(c.needsMicrophonePermission());
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    EXPECT_EQ(c.phase(), CoordPhase::recording);
    EXPECT_FALSE(script.microphone);
}

TEST_F(ScreenAreaRecordingCoordinatorTest, ARetryAsksForTheMicrophoneOnlyWhenTheRecordingUsesIt)
{
    struct Case {
        const char* name;
        ScreenRecordingFormat format;
        bool microphone;
    };
    // Two ways not to need the microphone: a GIF, although the choice is on, and an MP4 with the
    // choice off. Each case sets both values because the defaults are shared.
    for (const Case& k : { Case { "gif", ScreenRecordingFormat::gif, true },
             Case { "microphone off", ScreenRecordingFormat::mp4, false } }) {
        SCOPED_TRACE(k.name);
        coordinator.reset();
        ScreenAreaRecordingCoordinator& c = make();
        c.setRecordingFormat(k.format);
        c.setMicrophoneEnabled(k.microphone);
        // The recorder names the microphone as the reason, which sets its flag. The retry must
        // look at what the recording uses and not at that flag alone.
        coordFailStart(*this, ScreenAreaRecordingError::Case::microphonePermissionDenied);
        ASSERT_EQ(c.phase(), CoordPhase::failed);
        // Refused, but not asked: the retry goes straight to the capture.
        microphoneAuthorized = false;
        c.retryPermission();
        EXPECT_FALSE(lastEvent("permission_retry_blocked"));
        EXPECT_EQ(c.phase(), CoordPhase::preparing);
        EXPECT_FALSE(c.permissionCheckFailed());
        // Ends the start that is under way, so the next case does not destroy a coordinator in the
        // middle of it.
        c.cancelSelection();
        settle();
        microphoneAuthorized = true;
    }
}

TEST_F(ScreenAreaRecordingCoordinatorTest, ARetryAfterTheScreenWentAwayAsksForANewArea)
{
    ScreenAreaRecordingCoordinator& c = make();
    script.startError
        = std::make_exception_ptr(ScreenAreaRecordingError(ScreenAreaRecordingError::Case::screenPermissionDenied));
    coordinator->toggle();
    panels.outcomes->onSelect(coordSideScreen, QRectF(1600, 100, 640, 360));
    c.startRecording();
    clock.advance(ScreenAreaRecordingCoordinator::captureSettleMs);
    settle();
    script.startError = nullptr;
    ASSERT_TRUE(c.needsScreenPermission());

    // The side screen that holds the area is gone and no change was announced, so the retry itself
    // has to find out.
    screens = { coordMainScreen };
    panels.calls.clear();
    c.retryPermission();
    EXPECT_EQ(c.phase(), CoordPhase::selecting);
    EXPECT_FALSE(c.selectedArea());
    EXPECT_TRUE(panels.calls.contains(QStringLiteral("overlay ⌃⇧R")));
    // Still the one refused start: without a screen the retry goes back to the selection and no
    // capture is tried.
    EXPECT_EQ(script.starts, 1);
}

TEST_F(ScreenAreaRecordingCoordinatorTest, TheRememberedAreaIsReusedOnlyWhileSelectingAndNeverRewritten)
{
    ScreenAreaRecordingCoordinator& c = make();
    selectOnMainScreen(QRectF(200, 150, 640, 360));
    c.cancelSelection();
    // Cancelling a selection keeps its area, so there is something to reuse.
    const std::optional<QByteArray> stored = defaults.data(coordKey("lastArea"));
    ASSERT_TRUE(stored);

    // Not while idle.
    c.reuseRememberedArea();
    EXPECT_EQ(c.phase(), CoordPhase::idle);
    EXPECT_FALSE(c.selectedArea());

    c.toggle();
    ASSERT_TRUE(panels.outcomes->onUsePreviousArea);
    defaults.setData(coordKey("lastArea"), QByteArray("{}")); // a write would put the area back
    events.clear();
    panels.calls.clear();
    panels.outcomes->onUsePreviousArea();
    EXPECT_EQ(c.phase(), CoordPhase::selecting);
    ASSERT_TRUE(c.selectedArea());
    // Taken from the coordinator's memory, which still holds the area although the stored value
    // was replaced above.
    EXPECT_EQ(c.selectedArea(), c.rememberedArea());
    EXPECT_EQ(defaults.data(coordKey("lastArea")), std::optional(QByteArray("{}")));
    const CoordEvent* selected = lastEvent("area_selected");
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->fields.value("selection_source"), QStringLiteral("remembered"));
    EXPECT_EQ(panels.calls.last(), QStringLiteral("controls key"));
}

} // namespace
} // namespace corvane::test
