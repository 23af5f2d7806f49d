/*
 * Checks the store together with the permission, probe and playback classes around it. Store tests
 * count change notifications and compare flags after a preparation run; permission tests set the
 * fake's answers, run a refresh or request, then read flags and guidance. The probe test reads a
 * log that fake audio streams write about their own life. Asynchronous model work is driven to its
 * end with runTask() before results are read, while the playback test waits for a callback that
 * crosses threads.
 */
#include "app/audio/PermissionsModel.h"
#include "app/audio/PlaybackCoordinator.h"
#include "app/models/ErrorAlertState.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/TranscriptionSettings.h"
#include "tests/app/session/RootStoreFixture.h"
#include "tests/app/settings/SettingsFixture.h"

#include <QThread>

namespace corvane::test {
namespace {

TEST_F(RootStoreTest, BuildsItsCoordinatorsOnceAndLeavesTheUnusedSlotsEmpty)
{
    AudioRecordingCoordinator* audio = &store->audioCoordinator();
    YouTubeImportCoordinator* youtubeImport = &store->youtubeImport();
    // Comparing addresses shows that a second call hands back the same coordinator and does not
    // build a new one.
    EXPECT_EQ(&store->audioCoordinator(), audio);
    EXPECT_EQ(&store->youtubeImport(), youtubeImport);
    // The audio coordinator has to work on the store's own models; with copies, a change made by
    // one would be missing from the other.
    EXPECT_EQ(&audio->recording(), &store->recording());
    EXPECT_EQ(&audio->liveAudio(), &store->liveAudio());
    EXPECT_EQ(&audio->transcription(), &store->transcription());
    EXPECT_FALSE(store->hasPlayback());
    EXPECT_FALSE(store->hasCloudTranscription());
    EXPECT_FALSE(store->pendingMeetingRecording());
    EXPECT_FALSE(store->isMeetingRecording());
    EXPECT_FALSE(store->pendingNavigationNoteId());
    EXPECT_FALSE(store->youtubeImport().isTranscribingYouTube());
    EXPECT_FALSE(store->errorAlert().isPresented());
    // The store has an alert state of its own, so an alert raised here does not appear in the
    // shared one.
    EXPECT_NE(&store->errorAlert(), &ErrorAlertState::shared());
}

TEST_F(RootStoreTest, ForwardsEachChildChangeOnceAndNeverLiveAudio)
{
    // Each entry pairs a label for the failure trace with one change, made either in a child model
    // or in the store's own state.
    const std::vector<std::pair<const char*, std::function<void()>>> forwarded {
        { "recording", [&] { store->recording().setIsPaused(true); } },
        { "transcription", [&] { store->transcription().setMeetingTitle(QStringLiteral("Standup")); } },
        { "permissions", [&] { store->permissions().requestAccessibilityPermission(); } },
        { "youtube import", [&] { Q_EMIT store->youtubeImport().isTranscribingYouTubeChanged(true); } },
        { "meeting request",
            [&] {
                store->setPendingMeetingRecording(MeetingRecordingRequest { "A", std::nullopt, QIcon() });
            } },
        { "meeting flag", [&] { store->setIsMeetingRecording(true); } },
        { "navigation", [&] { store->setPendingNavigationNoteId(QUuid::createUuid()); } },
    };
    for (const auto& [name, change] : forwarded) {
        SCOPED_TRACE(name);
        const int before = willChanges;
        change();
        // The loop asks for at least one notification per change; the exact count of one is
        // checked on setIsRecording() below.
        EXPECT_GE(willChanges, before + 1);
    }
    // One event per child change, never more.
    willChanges = 0;
    store->recording().setIsRecording(true);
    EXPECT_EQ(willChanges, 1);

    willChanges = 0;
    // Levels, duration and a running timer all touch live audio, yet the count has to stay at
    // zero, so listeners to the store are not woken for each meter update.
    store->liveAudio().setAudioLevels(QList<double>(20, 0.5));
    store->liveAudio().setRecordingDuration(12);
    store->liveAudio().startDurationTimer();
    clock.advance(3000);
    EXPECT_GT(store->liveAudio().recordingDuration(), 0);
    EXPECT_EQ(willChanges, 0);
}

TEST_F(RootStoreTest, RequestsCompareWithoutTheirIcons)
{
    QPixmap red(4, 4);
    red.fill(Qt::red);
    const MeetingRecordingRequest plain { QStringLiteral("Sync"), QStringLiteral("5A6F..."), QIcon() };
    // Each row differs from the plain request in one part. A different icon alone keeps the two
    // equal; another identifier, a missing one or another title makes them unequal.
    struct Case {
        MeetingRecordingRequest other;
        bool equal;
    } cases[] = {
        { { QStringLiteral("Sync"), QStringLiteral("5A6F..."), QIcon(red) }, true },
        { { QStringLiteral("Sync"), QStringLiteral("other"), QIcon() }, false },
        { { QStringLiteral("Sync"), std::nullopt, QIcon() }, false },
        { { QStringLiteral("Standup"), QStringLiteral("5A6F..."), QIcon() }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(plain == c.other, c.equal) << qPrintable(c.other.title);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    EXPECT_FALSE((MeetingRecordingRequest { "A", std::nullopt, QIcon() }
        == MeetingRecordingRequest { "B", std::nullopt, QIcon() }));
}

TEST_F(RootStoreTest, PreparationCompletesWithEveryProbeFailing)
{
    runTask(store->prepareForRecording());
    // Every probe still answers false and the warm-up is set to fail. The task has to finish all
    // the same, and the single warm-up shows that denied permissions did not cut the preparation
    // short.
    EXPECT_EQ(flagsOf(store->permissions()), (Flags { false, false, false, false, false, false }));
    EXPECT_EQ(capture->warmUps, 1);
    EXPECT_FALSE(store->audioCoordinator().isAudioTapWarmedUp());

    // The second run uses the same store, so an earlier refusal or failed warm-up must not stick.
    // Screen capture stays false in the expected flags, as its probe was not switched on.
    probes.mic = probes.monitor = probes.calendarSource = true;
    capture->failWarmUp = false;
    runTask(store->prepareForRecording());
    EXPECT_EQ(flagsOf(store->permissions()), (Flags { true, true, false, true, false, false }));
    EXPECT_TRUE(store->audioCoordinator().isAudioTapWarmedUp());
}

// The language setter is static and takes the settings as an argument, so these tests need the
// settings fixture but no store.
class RootStoreLanguageTest : public SettingsTest { };

TEST_F(RootStoreLanguageTest, StoresTheLanguageThroughTheSettingsRule)
{
    SettingsModel& settings = start();
    int groupChanges = 0;
    QObject::connect(&settings.transcription(), &SettingsGroup::changed, [&] { ++groupChanges; });
    RootStore::setTranscriptionLanguage(SpeechLanguage::german, settings);
    EXPECT_EQ(defaults().string(QStringLiteral("settings.defaultLanguage")), QStringLiteral("de"));
    // Picking the language already set stores and reports it again.
    RootStore::setTranscriptionLanguage(SpeechLanguage::german, settings);
    EXPECT_EQ(analytics.calls.count(QStringLiteral("Settings - Speech Language Changed de->de")), 1);

    settings.transcription().provider.set(TranscriptionProviderType::local);
    // Cleared so that the entry looked for below can come from the next call alone.
    analytics.calls.clear();
    // With the local provider, Japanese is not kept: the setting reads automatic, the stored
    // string is "auto", and the logged pair is ja->auto.
    RootStore::setTranscriptionLanguage(SpeechLanguage::japanese, settings);
    EXPECT_EQ(settings.transcription().defaultLanguage.value(), SpeechLanguage::automatic);
    EXPECT_EQ(defaults().string(QStringLiteral("settings.defaultLanguage")), QStringLiteral("auto"));
    EXPECT_TRUE(analytics.calls.contains(QStringLiteral("Settings - Speech Language Changed ja->auto")));
    EXPECT_GT(groupChanges, 0);
}

// ---- Permissions

class PermissionsModelTest : public ::testing::Test {
protected:
    // Declared before the model, which is built with a pointer to it. Tests change these fields
    // later and the model sees the new answers on its next check.
    FakeProbes probes;
    PermissionsModel model { &probes };
};

TEST_F(PermissionsModelTest, EachProbeSetsOnlyItsOwnFlag)
{
    struct Case {
        const char* name;
        std::function<void(FakeProbes&)> grant;
        Flags expected;
    } cases[] = {
        { "microphone", [](FakeProbes& p) { p.mic = true; }, { true, false, false, false, false, false } },
        { "system audio", [](FakeProbes& p) { p.monitor = true; }, { false, true, false, false, false, false } },
        { "calendar", [](FakeProbes& p) { p.calendarSource = true; }, { false, false, false, true, false, false } },
        { "accessibility", [](FakeProbes& p) { p.atspi = true; }, { false, false, false, false, true, false } },
        { "input", [](FakeProbes& p) { p.xinput = true; }, { false, false, false, false, false, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh probes and a fresh model per row keep a flag granted in one row from showing up in
        // the next.
        FakeProbes granted;
        granted.grab = true; // the screen check runs only without system audio
        c.grant(granted);
        PermissionsModel recordingOnly(&granted);
        // As the grab would succeed, a screen check during this refresh would turn the screen flag
        // on. The false in every expected row shows that none was made.
        runTask(recordingOnly.refreshRecordingPermissions());
        EXPECT_EQ(flagsOf(recordingOnly), c.expected);
    }
}

TEST_F(PermissionsModelTest, WithoutSystemAudioTheFullRefreshChecksTheScreen)
{
    probes.grab = true;
    // Five entries come down to two: the repeated Firefox, the one with an empty name and
    // Corvane's own are dropped, which leaves Firefox and Zoom Meeting.
    probes.apps = { { 10, "firefox", "Firefox", {}, 1 }, { 10, "firefox", "Firefox", {}, 2 }, { 11, "x", "", {}, 3 },
        { 12, "corvane", "Corvane", {}, 4 }, { 13, "zoom", "Zoom Meeting", {}, 5 } };
    runTask(model.refreshAllPermissions());
    EXPECT_TRUE(model.hasScreenCapturePermission());
    EXPECT_FALSE(model.hasAudioTapPermission());
    QStringList names;
    for (const RunningApplication& app : model.availableApps())
        names << app.localizedName;
    EXPECT_EQ(names, QStringList({ "Firefox", "Zoom Meeting" }));

    // A refused grab empties the list that was there.
    probes.grab = false;
    // Runs the screen check alone, so the emptied list is the work of this check and not of a full
    // refresh.
    runTask(model.checkScreenCapturePermission());
    EXPECT_FALSE(model.hasScreenCapturePermission());
    EXPECT_TRUE(model.availableApps().isEmpty());

    // With a monitor the refresh of recording never looks at the screen.
    probes.grab = true;
    // The screen flag is false from the step before and the grab is allowed again, so any look at
    // the screen would show as true.
    probes.monitor = true;
    runTask(model.refreshRecordingPermissions());
    EXPECT_TRUE(model.hasAudioTapPermission());
    EXPECT_FALSE(model.hasScreenCapturePermission());
}

TEST_F(PermissionsModelTest, RequestsShowGuidanceInsteadOfAPromptAndKeepTheFlag)
{
    probes.mic = true;
    runTask(model.requestMicrophonePermission());
    EXPECT_TRUE(model.hasMicrophonePermission());
    // A granted request leaves no guidance behind, so the guidance found in the next step must
    // come from the refusal.
    EXPECT_FALSE(model.guidance());

    // The microphone went away: the flag stays as it was, the advice shows.
    probes.mic = false;
    runTask(model.requestMicrophonePermission());
    EXPECT_TRUE(model.hasMicrophonePermission());
    ASSERT_TRUE(model.guidance());
    EXPECT_EQ(model.guidance()->anchor, QStringLiteral("Privacy_Microphone"));
    EXPECT_FALSE(model.guidance()->text.isEmpty());

    const std::vector<std::pair<QString, std::function<void()>>> requests {
        { "Privacy_Calendars", [&] { runTask(model.requestCalendarPermission()); } },
        { "Privacy_ListenEvent", [&] { model.requestInputMonitoringPermission(); } },
        { "Privacy_Accessibility", [&] { model.requestAccessibilityPermission(); } },
    };
    // The requests run on one model, so each has to replace the guidance of the one before. The
    // calendar request runs as a task, the other two take effect within the call.
    for (const auto& [anchor, request] : requests) {
        request();
        ASSERT_TRUE(model.guidance());
        EXPECT_EQ(model.guidance()->anchor, anchor);
        EXPECT_EQ(model.guidance()->text, PermissionsModel::guidanceText(anchor));
    }

    // The plain availability answer is false throughout this test, so the flag can only have come
    // from the capture test. It follows the result both ways, and the count of two shows one full
    // test per call.
    probes.monitorCaptures = true;
    runTask(model.verifySystemAudioPermission());
    EXPECT_TRUE(model.hasAudioTapPermission());
    probes.monitorCaptures = false;
    runTask(model.verifySystemAudioPermission());
    EXPECT_FALSE(model.hasAudioTapPermission());
    EXPECT_EQ(probes.fullTests, 2);
}

// A sound server whose streams log what happens to them.
class LoggingAudioSystem final : public AudioSystem {
public:
    enum class Script { throwsAtStart, failsAfterStart, delivers };
    struct Stream final : AudioCaptureStream {
        // A reference to the audio system that made the stream. The destructor still writes to its
        // log, so the system has to outlive its streams.
        LoggingAudioSystem& owner;
        explicit Stream(LoggingAudioSystem& owner)
            : owner(owner)
        {
        }
        ~Stream() override { owner.log << QStringLiteral("released"); }
        AudioStreamFormat inputFormat() override { return { 48000, 2 }; }
        // Covers three ways a start can go: an exception, a normal return after a failure event,
        // or one delivered buffer. The callbacks run inside this call, so a caller must be ready
        // for them before start() returns.
        void start(BufferHandler onBuffer, EventHandler onEvent) override
        {
            owner.log << QStringLiteral("start");
            if (owner.script == Script::throwsAtStart)
                throw AudioSystemError(AudioSystemError::Kind::failed, 3, QStringLiteral("no monitor"));
            if (owner.script == Script::failsAfterStart) {
                onEvent(Event::failed);
                return;
            }
            // Eight zero samples make four frames of two channels. The block is silent, and the
            // test below still expects it to count as a working capture.
            const float block[8] {};
            onBuffer(block, 4, inputFormat());
        }
        void stop() override { owner.log << QStringLiteral("stop"); }
        bool isRunning() const override { return false; }
    };

    Script script = Script::delivers;
    QStringList log;

    std::optional<AudioDeviceID> defaultInputDeviceID() override { return 1; }
    std::optional<QString> audioDeviceName(AudioDeviceID) override { return std::nullopt; }
    bool isBluetoothDevice(AudioDeviceID) override { return false; }
    std::optional<double> nominalSampleRate(AudioDeviceID) override { return 48000; }
    std::optional<AudioDeviceID> findBuiltInMicrophone() override { return std::nullopt; }
    std::optional<bool> isDefaultOutputBluetooth() override { return false; }
    std::optional<float> currentOutputVolume() override { return 1; }
    void setOutputVolume(float) override { }
    bool isSystemAudioCaptureAvailable() override { return true; }
    // Microphone and system audio get the same kind of stream, so one script and one log serve
    // both probes.
    std::unique_ptr<AudioCaptureStream> createCaptureStream() override { return std::make_unique<Stream>(*this); }
    std::unique_ptr<AudioCaptureStream> createSystemAudioStream() override { return std::make_unique<Stream>(*this); }
};

TEST(DesktopPermissionProbesTest, TheFullSystemAudioTestAlwaysReleasesItsStream)
{
    const struct {
        LoggingAudioSystem::Script script;
        bool granted;
    } cases[] = {
        { LoggingAudioSystem::Script::throwsAtStart, false },
        { LoggingAudioSystem::Script::failsAfterStart, false },
        { LoggingAudioSystem::Script::delivers, true },
    };
    for (const auto& c : cases) {
        LoggingAudioSystem audio;
        audio.script = c.script;
        DesktopPermissionProbes probes({ &audio, nullptr, [] { return false; }, 50 });
        EXPECT_EQ(probes.systemAudioCaptures(), c.granted);
        // The same three entries are expected even when start() throws: the stream has to be
        // stopped and then destroyed on the failing paths too, or it would keep hold of the sound
        // server.
        EXPECT_EQ(audio.log, QStringList({ "start", "stop", "released" })) << int(c.script);
        audio.log.clear();
        // The microphone check is more lenient than the system audio one. With failsAfterStart the
        // system test gives false while the microphone gives true; only a start that throws counts
        // as a refusal here.
        EXPECT_EQ(probes.microphone(), c.script != LoggingAudioSystem::Script::throwsAtStart);
        EXPECT_EQ(audio.log, QStringList({ "start", "stop", "released" }));
    }
}

TEST(PlaybackCoordinatorTest, APlayerEndOnAnyThreadCallsBackOnTheMainThread)
{
    RecordingModel recording;
    PlaybackCoordinator playback(recording);
    EXPECT_EQ(playback.audioPlayer(), nullptr);
    // Asking twice has to give the same delegate, since a new one for each call would leave an
    // earlier player with another object.
    EXPECT_EQ(&playback.audioPlayerDelegate(), &playback.audioPlayerDelegate());

    QThread* calledOn = nullptr;
    AudioPlayerDelegate delegate([&] { calledOn = QThread::currentThread(); });
    // The end is reported from a second thread and with false, so the callback must come even
    // then. Had it run directly on that thread, calledOn would hold the player's thread and the
    // last check would fail.
    std::thread player([&] { delegate.audioPlayerDidFinishPlaying(false); });
    player.join();
    // The player thread has already ended here, so the callback is waiting in this thread's event
    // queue and runs while waitUntil() processes events.
    ASSERT_TRUE(waitUntil([&] { return calledOn != nullptr; }));
    EXPECT_EQ(calledOn, QThread::currentThread());
}

} // namespace
} // namespace corvane::test
