/*
 * Drives OnboardingModel with scripted permission probes and a local HTTP server, from the single
 * rule on required grants up to the analytics event sent through the root content. A typical test
 * sets what the probes will answer, triggers a step or a grant, and waits with settle until the
 * asynchronous result shows. A drain follows where something must not happen, so that a late
 * effect gets its chance to appear before the check. Fixture tests share probes, completions and
 * model, while the table tests that vary the probes build their own per case, so call counts start
 * afresh.
 */
#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/entry/CorvaneApp.h"
#include "app/entry/RootContentModel.h"
#include "app/entry/SceneServices.h"
#include "app/readaloud/TTSCoordinator.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/ui/onboarding/OnboardingFixture.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingAnalytics.h"

#include <QThread>
#include <QTimer>

namespace corvane::test {
namespace {

using Row = OnboardingModel::PermissionRowKind;

// Converted once, because both the defaults calls and the comparison inside the change signal need
// the key as a QString.
const QString kVoiceKey = QString::fromLatin1(TTSCoordinator::voiceIdKey);
// One entry has labels, one a preview URL and one neither, so a list that shows all three names
// proves those fields are optional. Nova is first and is also the id expected when nothing is
// stored.
constexpr auto kThreeVoices = R"([{"id": "nova", "name": "Nova", "labels": {"accent": "american"}},
    {"id": "onyx", "name": "Onyx", "previewUrl": "https://example.com/onyx.mp3"},
    {"id": "sage", "name": "Sage"}])";

// The microphone is needed in every granted case. The second grant depends on the monitor flag:
// the audio tap counts with a monitor and screen capture counts without one, and neither replaces
// the other.
TEST(OnboardingRequiredGrants, MicrophoneAndTheCaptureGateDecide)
{
    using G = OnboardingModel::Grants;
    struct Case {
        const char* name;
        // The braces fill this by position and every value is a bool, so reordering the members of
        // Grants would still compile while changing what the cases mean. For example, { true,
        // false, true, false, false, false } is microphone and tap without screen capture.
        G grants; // microphone, screen capture, audio tap, calendar, accessibility, input
        // Chooses which grant stands for system audio: the tap when true, screen capture when
        // false.
        bool monitor;
        bool required;
    };
    const Case cases[] = {
        { "nothing", G {}, true, false },
        { "microphone and tap", G { true, false, true, false, false, false }, true, true },
        { "screen capture alone never counts with a monitor", G { true, true, false, true, true, true }, true, false },
        { "tap without microphone", G { false, true, true, true, true, true }, true, false },
        { "without a monitor only screen capture counts", G { true, false, true, false, false, false }, false, false },
        { "screen capture without a monitor", G { true, true, false, false, false, false }, false, true },
        { "calendar and input are never required", G { true, false, true, false, false, false }, true, true },
        { "everything but the microphone", G { false, true, true, true, true, true }, false, false },
    };
    // The function is static and takes plain values, so no model or probe is needed. EXPECT keeps
    // the loop going after a failure, and the name tells which case it was.
    for (const Case& c : cases)
        EXPECT_EQ(OnboardingModel::requiredPermissionsGranted(c.grants, c.monitor), c.required) << c.name;
}

TEST_F(OnboardingTest, TheSystemAudioRowFollowsTheCaptureGate)
{
    // Both passes expect the first row to be granted, but for different reasons: with a monitor
    // the tap decides, without one the screen check does. Only the title tells the two apart.
    for (const bool monitor : { true, false }) {
        SCOPED_TRACE(monitor);
        OnboardingProbes gateProbes;
        gateProbes.monitor = monitor;
        // Needed for the pass without a monitor, where the first row depends on the screen check
        // succeeding.
        gateProbes.grab = true;
        // The probes come first, then the permissions, then the onboarding model, because each is
        // given a pointer to the one before. Destruction in reverse order keeps those pointers
        // valid to the end.
        PermissionsModel gated(&gateProbes);
        OnboardingModel::Dependencies deps;
        deps.permissions = &gated;
        OnboardingModel onboarding(std::move(deps));
        // Rows show the last known state, so the refresh has to complete before they are read.
        runTask(gated.refreshAllPermissions());
        const auto rows = onboarding.permissionRows();
        // An assertion, because the rows are indexed next and a shorter list would be read out of
        // range.
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows[0].title, monitor ? QStringLiteral("System Audio") : QStringLiteral("Screen & System Audio"));
        EXPECT_TRUE(rows[0].isGranted);
        // Only the two recording rows are required.
        QList<bool> required;
        for (const auto& row : rows)
            required << row.isRequired;
        EXPECT_EQ(required, (QList<bool> { true, true, false, false }));
        EXPECT_EQ(rows[2].title, QStringLiteral("onboarding.label_voice_dictation_access"));
    }
}

TEST_F(OnboardingTest, AppearingWithTheRequiredGrantsFinishesOnceWithoutInput)
{
    // Only the microphone has to be set: the fixture's probes already satisfy the system audio
    // side.
    probes.mic = true;
    OnboardingModel& onboarding = makeModel();
    onboarding.continueToPermissions();
    EXPECT_TRUE(onboarding.showPermissionsStep());
    // Moving to the step completes nothing. The check that can finish starts when the step reports
    // that it appeared.
    EXPECT_EQ(completions, 0);
    onboarding.permissionsStepAppeared();
    EXPECT_TRUE(onboarding.appeared());
    // The grants are checked asynchronously, so completion comes some time after the appearance.
    ASSERT_TRUE(settle([&] { return completions > 0; }));
    // Another appearance or the button: still once.
    onboarding.permissionsStepAppeared();
    onboarding.finish();
    // Without this a second completion still on its way would arrive after the count was checked.
    drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(onboarding.finishTitleKey(), QStringLiteral("onboarding.get_started"));
    EXPECT_FALSE(onboarding.showsRequiredHint());
}

TEST_F(OnboardingTest, AppearingWithoutThemLeavesTheFinishButtonOff)
{
    probes.monitor = false; // the screen check stands in, and fails
    // Microphone, calendar and input all answer yes, so system audio is the one required grant
    // missing, and the disabled button must come from it.
    probes.mic = true;
    probes.calendarSource = true;
    probes.xinput = true;
    OnboardingModel& onboarding = makeModel();
    onboarding.continueToPermissions();
    onboarding.permissionsStepAppeared();
    // Waiting for the screen check to run matters: before it, zero completions would prove
    // nothing.
    ASSERT_TRUE(settle([&] { return probes.grabs > 0; }));
    drain();
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(onboarding.finishEnabled());
    EXPECT_TRUE(onboarding.showsRequiredHint());
    EXPECT_EQ(onboarding.finishTitleKey(), QStringLiteral("onboarding.continue"));
    // The model itself has to ignore this call. It must not rely on a view that disables the
    // button.
    onboarding.finish();
    EXPECT_EQ(completions, 0);
    // The grant comes through: the button finishes, the step never does so by itself.
    probes.grab = true;
    onboarding.grant(Row::systemAudio);
    // The drain after this wait gives an unwanted automatic finish time to show. Only an
    // appearance may finish by itself, so a grant made later just enables the button.
    ASSERT_TRUE(settle([&] { return onboarding.finishEnabled(); }));
    drain();
    EXPECT_EQ(completions, 0);
    onboarding.finish();
    // Read without waiting, so finish() has to call the completion before it returns.
    EXPECT_EQ(completions, 1);
}

// A grant arms one refresh for the next time the application becomes active, and that refresh uses
// it up. Activations before a grant, during the refresh or after it must not probe again.
TEST_F(OnboardingTest, AReturnRefreshesOnceAfterAGrantAndNeverFinishes)
{
    OnboardingModel& onboarding = makeModel();
    onboarding.continueToPermissions();
    int changes = 0;
    QObject::connect(&onboarding, &OnboardingModel::changed, [&] { ++changes; });

    onboarding.applicationBecameActive();
    drain();
    EXPECT_EQ(probes.microphoneCalls, 0) << "no grant pressed: no refresh";

    // The microphone comes on while the user is away.
    onboarding.grant(Row::microphone);
    // Set as soon as the grant is pressed, before the probe has answered, so a quick trip to the
    // settings and back is counted too.
    EXPECT_TRUE(onboarding.awaitingSettingsReturn());
    // The grant itself asks the microphone once. This is the first of the two calls counted below.
    ASSERT_TRUE(settle([&] { return probes.microphoneCalls == 1; }));
    drain();
    EXPECT_FALSE(onboarding.permissionRows()[1].isGranted);
    probes.mic = true;
    probes.monitorCaptures = true;
    // Reset so that only signals sent from the return onwards are counted, not those from the
    // grant.
    changes = 0;
    onboarding.applicationBecameActive();
    onboarding.applicationBecameActive(); // while the refresh runs
    // The flag may drop only when the new state is in place, since the row is read right after
    // this wait.
    ASSERT_TRUE(settle([&] { return !onboarding.awaitingSettingsReturn(); }));
    // One call from the grant and one from the refresh. If the second activation had started its
    // own refresh, the count would be 3.
    EXPECT_EQ(probes.microphoneCalls, 2);
    EXPECT_TRUE(onboarding.permissionRows()[1].isGranted) << "Allow Access gives way to the check mark";
    EXPECT_GT(changes, 0);

    onboarding.applicationBecameActive();
    drain();
    EXPECT_EQ(probes.microphoneCalls, 2) << "later returns refresh nothing";
    EXPECT_EQ(completions, 0) << "a return never finishes";
}

TEST_F(OnboardingTest, EachGrantRunsItsRowsOperation)
{
    struct Case {
        const char* name;
        bool monitor;
        std::optional<Row> row; // none: the Accessibility button
        // Picks the counter of the probe that this grant should reach. The two system audio cases
        // share an anchor, so the counter is what separates the full test from the screen check.
        std::function<int(const OnboardingProbes&)> calls;
        const char* anchor;
    };
    const Case cases[] = {
        { "system audio, full test", true, Row::systemAudio, [](const auto& p) { return int(p.fullTests); },
            "Privacy_ScreenCapture" },
        { "screen check without a monitor", false, Row::systemAudio, [](const auto& p) { return p.grabs; },
            "Privacy_ScreenCapture" },
        { "microphone", true, Row::microphone, [](const auto& p) { return int(p.microphoneCalls); },
            "Privacy_Microphone" },
        { "input listening", true, Row::inputMonitoring, [](const auto& p) { return p.inputCalls; },
            "Privacy_ListenEvent" },
        { "calendar", true, Row::calendar, [](const auto& p) { return p.calendarCalls; }, "Privacy_Calendars" },
        { "accessibility", true, std::nullopt, [](const auto& p) { return p.accessibilityCalls; },
            "Privacy_Accessibility" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New probes for each case, so the expected count of exactly 1 cannot include calls from
        // an earlier row.
        OnboardingProbes rowProbes;
        rowProbes.monitor = c.monitor;
        PermissionsModel rowPermissions(&rowProbes);
        OnboardingModel::Dependencies deps;
        deps.permissions = &rowPermissions;
        OnboardingModel onboarding(std::move(deps));
        // Accessibility has no row kind, so it is granted through its own method.
        if (c.row)
            onboarding.grant(*c.row);
        else
            onboarding.grantAccessibility();
        EXPECT_TRUE(onboarding.awaitingSettingsReturn());
        // Guidance appears after the operation ends without a grant. Waiting for it therefore also
        // covers the probe call counted next.
        ASSERT_TRUE(settle([&] { return onboarding.guidanceAnchor().has_value(); }));
        EXPECT_EQ(c.calls(rowProbes), 1);
        EXPECT_EQ(*onboarding.guidanceAnchor(), QString::fromLatin1(c.anchor));
        EXPECT_EQ(onboarding.guidanceLine(), PermissionsModel::guidanceText(QString::fromLatin1(c.anchor)));
        // The line above compares two results of the same lookup, which would also match if both
        // were empty. This rules that out.
        EXPECT_FALSE(onboarding.guidanceLine().isEmpty());
    }
}

TEST_F(OnboardingTest, TheScreenCaptureAdviceShowsOnlyWhileRowOneStaysMissing)
{
    // The first press fails because the capture probe does not succeed yet, which sets the anchor.
    // The second press succeeds and has to clear both the anchor and the line.
    OnboardingModel& onboarding = makeModel();
    onboarding.continueToPermissions();
    onboarding.grant(Row::systemAudio);
    ASSERT_TRUE(settle([&] { return onboarding.guidanceAnchor().has_value(); }));
    EXPECT_EQ(*onboarding.guidanceAnchor(), QStringLiteral("Privacy_ScreenCapture"));

    // Granted on a second try: no advice, and none left from the first.
    probes.monitorCaptures = true;
    onboarding.grant(Row::systemAudio);
    ASSERT_TRUE(settle([&] { return !onboarding.guidanceAnchor().has_value(); }));
    EXPECT_TRUE(onboarding.guidanceLine().isEmpty());
    // One full test per press: the earlier failure must not be reused as the answer to the second
    // press.
    EXPECT_EQ(probes.fullTests, 2);
    EXPECT_TRUE(onboarding.permissionRows()[0].isGranted);
}

// A successful answer decides the selection: a listed id stays, an unlisted one gives way to nova,
// and an empty list clears it. A failed request leaves both the selection and the stored value as
// they were.
TEST_F(OnboardingTest, TheVoiceListKeepsReplacesOrEmptiesTheSelection)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        // Served in order, one per request, so the size is also the number of requests to expect:
        // two for the 401 case and one for the others.
        std::vector<FakeHttpServer::Response> answers;
        bool refreshes; // a token refresh after a 401
        QStringList names;
        QString selected;
        // No value means the key is still absent, which is different from a key holding an empty
        // string, as after an empty list.
        std::optional<QString> written; // what the defaults hold afterwards
    };
    using R = FakeHttpServer::Response;
    const Case cases[] = {
        { "stored id listed", QStringLiteral("onyx"), { R::json(200, kThreeVoices) }, false, { "Nova", "Onyx", "Sage" },
            "onyx", QStringLiteral("onyx") },
        { "default listed, nothing written", std::nullopt, { R::json(200, kThreeVoices) }, false,
            { "Nova", "Onyx", "Sage" }, "nova", std::nullopt },
        { "stored id gone", QStringLiteral("alloy"), { R::json(200, kThreeVoices) }, false, { "Nova", "Onyx", "Sage" },
            "nova", QStringLiteral("nova") },
        { "empty list", QStringLiteral("onyx"), { R::json(200, "[]") }, false, {}, "", QString() },
        { "server error", QStringLiteral("onyx"), { R::json(500, R"({"message": "down"})") }, false, {}, "onyx",
            QStringLiteral("onyx") },
        { "server error, nothing stored", std::nullopt, { R::json(500, "{}") }, false, {}, "nova", std::nullopt },
        { "401, refreshed and resent", QStringLiteral("sage"), { R::json(401, "{}"), R::json(200, kThreeVoices) }, true,
            { "Nova", "Onyx", "Sage" }, "sage", QStringLiteral("sage") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults& defaults = UserDefaults::standard();
        if (c.stored)
            defaults.setString(kVoiceKey, *c.stored);
        else
            defaults.remove(kVoiceKey);
        FakeHttpServer fake;
        // The resolver refers to this pass's server, so it has to be set again for each case.
        API::setBaseURLResolver([&fake](APIEnvironment) { return fake.baseUrl(); });
        API::setClient(nullptr);
        fake.onSequence("GET", "/tts/voices", c.answers);
        AuthDelegate::shared().accessToken = QStringLiteral("stale");
        // The refresh swaps the token and then reports success from the event loop instead of from
        // inside the call. The header of the last request shows which token was used.
        AuthDelegate::shared().onTokenRefreshNeeded = [](auto completion) {
            AuthDelegate::shared().accessToken = QStringLiteral("fresh");
            QTimer::singleShot(0, [completion] { completion(true); });
        };
        QStringList writes;
        // The signals are recorded as well as the final value, because a change that was made and
        // then undone would leave that value looking right.
        auto watching = QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) {
            if (key == kVoiceKey)
                writes << defaults.string(kVoiceKey).value_or(QStringLiteral("<absent>"));
        });

        OnboardingModel& onboarding = makeModel();
        // Before any request the model already shows the stored id, or nova when there is none.
        EXPECT_EQ(onboarding.selectedVoiceId(), c.stored.value_or(QStringLiteral("nova")));
        onboarding.featuresStepAppeared();
        ASSERT_TRUE(settle([&] { return fake.requests().size() == c.answers.size(); }));
        // The answer is applied a moment after it is sent; a loaded machine
        // stretches that moment.
        auto voiceNames = [&] {
            QStringList out;
            for (const APIVoiceDto& voice : onboarding.availableVoices())
                out << voice.name;
            return out;
        };
        // The result is ignored on purpose: on a timeout the checks below still run and print the
        // values that differ.
        settle([&] { return voiceNames() == c.names && onboarding.selectedVoiceId() == c.selected; });
        // In the server error cases the expected state already holds before the answer arrives, so
        // the wait above can end at once. The drain lets a wrong late change appear.
        drain();
        const QStringList names = voiceNames();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(onboarding.selectedVoiceId(), c.selected);
        EXPECT_EQ(defaults.string(kVoiceKey), c.written);
        // With alloy stored and nova selected the ids differ, so one write is expected. With
        // nothing stored the fallback is nova, equal to the selection, so none is.
        const bool changedSelection = c.selected != c.stored.value_or(QStringLiteral("nova"));
        EXPECT_EQ(writes.size(), changedSelection ? 1 : 0) << writes.join(u',').toStdString();
        EXPECT_EQ(fake.requests().back().header("Authorization"), c.refreshes ? "Bearer fresh" : "Bearer stale");

        // The user's pick is written at once; the same pick again writes nothing.
        if (!onboarding.availableVoices().isEmpty()) {
            writes.clear();
            onboarding.setSelectedVoiceId(QStringLiteral("sage"));
            onboarding.setSelectedVoiceId(QStringLiteral("sage"));
            EXPECT_EQ(defaults.string(kVoiceKey), QStringLiteral("sage"));
            // In the 401 case sage is already selected, so neither call writes. In the others the
            // first call writes once and the second adds nothing.
            EXPECT_EQ(writes.size(), c.selected == QStringLiteral("sage") ? 0 : 1);
        }
        // The defaults object is shared and outlives this pass, while the slot refers to the local
        // list, so the connection must end here.
        QObject::disconnect(watching);
        // The model goes before the server it talks to leaves scope. Clearing the cache keeps the
        // next pass from reusing a connection to that server.
        model.reset();
        API::network().clearConnectionCache();
    }
}

TEST_F(OnboardingTest, ALoadCancelledWithTheCardChangesNothing)
{
    // This id is not in the list served below, so an answer that was applied would switch the
    // selection to nova and make the failure visible.
    UserDefaults::standard().setString(kVoiceKey, QStringLiteral("alloy"));
    server.on("GET", "/tts/voices", [](const auto&) {
        // Holds the answer back long enough for the card to disappear while the request is still
        // open.
        QThread::msleep(300);
        return FakeHttpServer::Response::json(200, kThreeVoices);
    });
    OnboardingModel& onboarding = makeModel();
    onboarding.featuresStepAppeared();
    // The request must have reached the server first. Otherwise the test would cancel a load that
    // had not really begun.
    ASSERT_TRUE(settle([&] { return server.requests().size() == 1; }));
    onboarding.featuresStepDisappeared();
    // Longer than the 300 ms delay, so the answer has been sent by the time the state is checked.
    QTest::qWait(500);
    EXPECT_TRUE(onboarding.availableVoices().isEmpty());
    EXPECT_EQ(onboarding.selectedVoiceId(), QStringLiteral("alloy"));
    EXPECT_EQ(UserDefaults::standard().string(kVoiceKey), QStringLiteral("alloy"));
}

// Finishing through the root content reports the flags the probes gave.
TEST_F(OnboardingTest, TheCompletionEventCarriesTheProbesFlags)
{
    struct Case {
        bool monitor, grab, calendar;
        bool micLate; // the microphone comes on after the step appeared
        // The expected text lists its keys in alphabetical order. The microphone and system audio
        // are true in every case because finishing requires them; calendar is optional and varies.
        const char* properties;
    };
    const Case cases[] = {
        { true, false, false, false,
            "calendar_granted=false,mic_granted=true,platform=linux,system_audio_granted=true" },
        { false, true, true, false, "calendar_granted=true,mic_granted=true,platform=linux,system_audio_granted=true" },
        { true, false, true, true, "calendar_granted=true,mic_granted=true,platform=linux,system_audio_granted=true" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        // Each pass completes onboarding, so the key is cleared to let the next one start at the
        // onboarding screen again.
        UserDefaults::standard().remove(CorvaneApp::hasCompletedOnboardingKey);
        OnboardingProbes flagProbes;
        flagProbes.mic = !c.micLate;
        flagProbes.monitor = c.monitor;
        flagProbes.grab = c.grab;
        flagProbes.calendarSource = c.calendar;
        PermissionsModel flagPermissions(&flagProbes);
        SceneServices scene;
        // The scene hands out the same permissions object that the onboarding model uses, so the
        // reported flags and the finish decision come from the same probes.
        scene.setPermissionsSource([&flagPermissions] { return &flagPermissions; });

        QStringList sent;
        auto analytics = makeRecordingAnalytics(sent);
        FakeClock clock;
        OnboardingHotkeys hotkeys;
        ProviderSelectionCoordinator selection;
        RootContentModel::Dependencies rootDeps;
        rootDeps.clock = &clock;
        rootDeps.analytics = analytics.get();
        rootDeps.log.log
            = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        rootDeps.hotkeys = &hotkeys;
        rootDeps.scene = &scene;
        rootDeps.providerSelection = &selection;
        RootContentModel root(std::move(rootDeps));
        // Onboarding is reached only by a signed-in user who has seen the tour, so both are set
        // before the screen is checked.
        root.setSignedIn(true);
        root.setHasSeenTour(true);
        ASSERT_EQ(root.screen(), RootContentModel::Screen::onboarding);

        OnboardingModel::Dependencies deps;
        deps.permissions = &flagPermissions;
        // Links the two models: finishing onboarding completes it on the root, which sends the
        // event and moves to the main screen.
        deps.onComplete = [&root] { root.completeOnboarding(); };
        OnboardingModel onboarding(std::move(deps));
        onboarding.continueToPermissions();
        onboarding.permissionsStepAppeared();
        if (c.micLate) {
            // The first check has to run while the microphone is still off. The event must then
            // report the later grant and not this first answer.
            ASSERT_TRUE(settle([&] { return flagProbes.microphoneCalls == 1; }));
            drain();
            EXPECT_EQ(root.screen(), RootContentModel::Screen::onboarding);
            flagProbes.mic = true;
            onboarding.grant(OnboardingModel::PermissionRowKind::microphone);
            ASSERT_TRUE(settle([&] { return onboarding.finishEnabled(); }));
            // The step finishes by itself only on appearing, so a late grant needs the button.
            onboarding.finish();
        }
        ASSERT_TRUE(settle([&] { return root.screen() == RootContentModel::Screen::main; }));
        // Exactly one event may be sent, and sent[0] is read next.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0], QStringLiteral("track Onboard Permissions Screen - Complete {%1}").arg(c.properties));
    }
}

} // namespace
} // namespace corvane::test
