/*
 * Drives the onboarding widgets through their buttons and checks what the user would see, then
 * checks the same steps inside the root content, against a real sound server and X display, as
 * gallery pictures, and by keyboard from a second process. Most tests set the inherited fake
 * probes, build a view with makeView(), press buttons found by object name, and poll with
 * settle(), because voices, grants and fades arrive through the event loop. Probes and stored
 * defaults are set before the step that reads them. The keyboard test starts the
 * OnboardingDesktopChild test as a child process and steers it with one-line commands.
 */
#include "app/ui/onboarding/OnboardingView.h"
#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/entry/CorvaneApp.h"
#include "app/entry/RootContentModel.h"
#include "app/entry/RootContentView.h"
#include "app/entry/SceneServices.h"
#include "app/look/Theme.h"
#include "app/readaloud/TTSCoordinator.h"
#include "app/ui/onboarding/PermissionRow.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/ui/onboarding/OnboardingFixture.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/TabWalk.h"
#include "tests/support/XvfbDisplay.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace corvane::test {
namespace {

// The order and the number of entries matter: tests wait for a count of 4, expect Nova at index 0,
// and pick index 2 to get "sage". An added or moved voice needs those numbers changed too.
constexpr auto kGalleryVoices = R"([{"id": "nova", "name": "Nova"}, {"id": "onyx", "name": "Onyx"},
    {"id": "sage", "name": "Sage"}, {"id": "shimmer", "name": "Shimmer"}])";

class OnboardingViewTest : public OnboardingTest {
protected:
    // The reply is registered at construction, so it is in place before makeView() can build a
    // picker that asks for the voices.
    OnboardingViewTest()
    {
        server.on(
            "GET", "/tts/voices", [](const auto&) { return FakeHttpServer::Response::json(200, kGalleryVoices); });
    }

    // Builds a fresh view over the fixture's permissions model and shows it, since Qt reports
    // isVisible() as false for children of a window that isn't shown. A second call constructs the
    // new view before the assignment destroys the old one, so callers that want only one alive
    // reset view first. The returned reference lasts until view is replaced or reset.
    OnboardingView& makeView()
    {
        OnboardingModel::Dependencies deps;
        deps.permissions = &permissions;
        deps.dictationHotkey = [] { return QStringLiteral("⌃⌥Space"); };
        deps.readAloudHotkey = [] { return QStringLiteral("⌥R"); };
        deps.onComplete = [this] { ++completions; };
        view = std::make_unique<OnboardingView>(std::move(deps));
        view->resize(760, 760);
        view->show();
        return *view;
    }

    // Needs makeView() first. findChild returns null when the name or the type doesn't match, and
    // callers dereference the result directly, so object names in the view and here must change
    // together.
    template <typename T> T* child(const char* name) const { return view->findChild<T*>(QString::fromLatin1(name)); }

    // Until the features card has gone: its fade runs on the wall clock, which
    // a loaded machine stretches.
    void waitForTransition()
    {
        // The fixed wait covers the nominal length of the fade and settle() covers the rest. The
        // result of settle() is dropped, so a test that depends on the card being gone has to
        // check that itself.
        QTest::qWait(OnboardingView::fadeDelayMs + OnboardingView::transitionMs);
        settle([this] { return !child<QWidget>("onboarding.features")->isVisible(); });
    }

    // Declared in the derived fixture, so it is destroyed before the inherited permissions model
    // that its dependencies point to.
    std::unique_ptr<OnboardingView> view;
};

TEST_F(OnboardingViewTest, TheFeaturesCardShowsHotkeysAndTheVoicePicker)
{
    // Stored before the view exists, so the picker has to open on the saved voice, Onyx, rather
    // than on the first entry, Nova.
    UserDefaults::standard().setString(QString::fromLatin1(TTSCoordinator::voiceIdKey), QStringLiteral("onyx"));
    makeView();
    EXPECT_EQ(child<QLabel>("onboarding.dictationHotkey")->text(), QStringLiteral("⌃⌥Space"));
    EXPECT_EQ(child<QLabel>("onboarding.readAloudHotkey")->text(), QStringLiteral("⌥R"));
    auto* picker = child<QComboBox>("onboarding.voicePicker");
    ASSERT_TRUE(settle([&] { return picker->count() == 4; }));
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Nova"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Onyx"));

    // A pick in the picker is stored at once.
    picker->setCurrentIndex(2);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the test
    // emits it by hand to stand for the pick. The stored value is the voice's id, "sage", not its
    // shown name.
    Q_EMIT picker->activated(2);
    EXPECT_EQ(UserDefaults::standard().string(QString::fromLatin1(TTSCoordinator::voiceIdKey)), QStringLiteral("sage"));

    // The Accessibility button gives way to the check mark once granted.
    auto* allow = child<QPushButton>("onboarding.allowAccessibility");
    EXPECT_TRUE(allow->isVisible());
    // The probe changes before the click, so the check that follows the press finds access granted
    // and the label can replace the button.
    probes.atspi = true;
    allow->click();
    ASSERT_TRUE(settle([&] { return child<QLabel>("onboarding.accessibilityGranted")->isVisible(); }));
    EXPECT_FALSE(allow->isVisible());
    // Seeing the grant does not end the wait: the model still expects the user to come back from
    // the settings.
    EXPECT_TRUE(view->model().awaitingSettingsReturn());
}

TEST_F(OnboardingViewTest, ThePermissionsCardHoldsTheFinishUntilTheRequiredGrants)
{
    // Only the monitor probe passes, which leaves the microphone as the one required grant
    // missing. Row 1 follows probes.monitor and row 2 follows probes.mic, so one check mark
    // appears while the finish button stays disabled.
    probes.monitor = true;
    makeView();
    child<QPushButton>("onboarding.continue")->click();
    waitForTransition();
    EXPECT_FALSE(child<QWidget>("onboarding.features")->isVisible());
    ASSERT_TRUE(child<QWidget>("onboarding.permissions")->isVisible());
    auto* finish = child<QPushButton>("onboarding.finish");
    auto* hint = child<QLabel>("onboarding.hint");
    ASSERT_TRUE(settle([&] { return view->findChild<PermissionRow*>("onboarding.permission.1")->isGranted(); }));
    auto* microphone = view->findChild<PermissionRow*>("onboarding.permission.2");
    EXPECT_FALSE(microphone->isGranted());
    EXPECT_TRUE(microphone->grantButton()->isVisible());
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(finish->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(completions, 0);

    // A refused microphone: its advice under the card, the button stays.
    microphone->grantButton()->click();
    auto* guidance = child<QLabel>("onboarding.guidance");
    ASSERT_TRUE(settle([&] { return guidance->isVisible(); }));
    // The expected advice is looked up by its anchor, so this checks which advice is shown and
    // leaves its wording to PermissionsModel.
    EXPECT_EQ(guidance->text(), PermissionsModel::guidanceText(QStringLiteral("Privacy_Microphone")));
    // Inside the card, which grows to hold it under the finish button's hint.
    QWidget* permissionsCard = child<QWidget>("onboarding.permissions");
    // geometry() is relative to the parent widget, so this comparison only means something while
    // the card and the guidance label share a parent.
    EXPECT_TRUE(permissionsCard->geometry().contains(guidance->geometry()))
        << guidance->geometry().y() << " in " << permissionsCard->geometry().y() << "+" << permissionsCard->height();
    // The hint sits deeper in the tree, so its bottom edge, the point (0, height), is mapped to
    // the view's coordinates before it is compared with the top of the guidance.
    EXPECT_GE(guidance->geometry().top(), hint->mapTo(view.get(), QPoint(0, hint->height())).y());

    // Back in the application after plugging one in: the check mark, the
    // finish button, and no advice; finishing is still the user's press.
    probes.mic = true;
    // Stands for the user returning to the application. The changed probe alone updates nothing on
    // screen; this call makes the model look at the grants again.
    view->model().applicationBecameActive();
    ASSERT_TRUE(settle([&] { return microphone->isGranted(); }));
    EXPECT_FALSE(microphone->grantButton()->isVisible());
    EXPECT_TRUE(finish->isEnabled());
    EXPECT_EQ(finish->text(), QStringLiteral("Get Started"));
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(guidance->isVisible());
    EXPECT_EQ(completions, 0);
    finish->click();
    EXPECT_EQ(completions, 1);
}

// On GNOME's Wayland session the card says, under its rows, what each
// capability needs of the user there; no row claims what cannot work.
TEST_F(OnboardingViewTest, ThePermissionsCardSaysWhatThisDesktopSessionNeeds)
{
    probes.monitor = true;
    probes.desktop
        = sessionFacts(QStringLiteral("wayland"), QStringLiteral("wayland-0"), QStringLiteral(":0"), { 4, 2, 0, 1 });
    makeView();
    auto* guidance = child<QLabel>("onboarding.guidance");
    EXPECT_FALSE(guidance->isVisible()); // not on the features card
    child<QPushButton>("onboarding.continue")->click();
    waitForTransition();
    // No grant button was pressed here, so the guidance comes from the facts of the session and
    // not from a refusal as in the test above.
    ASSERT_TRUE(settle([&] { return guidance->isVisible(); }));
    EXPECT_EQ(guidance->text(),
        QStringLiteral("Global hotkeys: add the desktop shortcuts in Settings \u2192 Keyboard Shortcuts; they toggle.\n"
                       "Typing into other apps: X11 apps only; elsewhere the text is left on the clipboard to paste.\n"
                       "Reading the focused field: X11 apps only.\n"
                       "Screen recording: not in this session.\n"
                       "For all of it, choose the X11 session at login."));
    QWidget* permissionsCard = child<QWidget>("onboarding.permissions");
    EXPECT_TRUE(permissionsCard->geometry().contains(guidance->geometry()));
    // Keyboard access cannot be granted by the X server here.
    EXPECT_FALSE(view->findChild<PermissionRow*>("onboarding.permission.3")->isGranted());
}

// The root content builds the steps when they come up and drops them once
// their completion has brought the main view.
TEST_F(OnboardingViewTest, TheRootContentShowsTheStepsUntilTheyFinish)
{
    // The flag lives in the shared defaults, so it is cleared before the root model is built; a
    // value left there would count the onboarding as done.
    UserDefaults::standard().remove(CorvaneApp::hasCompletedOnboardingKey);
    SceneServices scene;
    scene.setPermissionsSource([this] { return &permissions; });
    QStringList sent;
    auto analytics = makeRecordingAnalytics(sent);
    // The dependencies take plain pointers to these locals. They are declared before root, and
    // root before content, so destruction runs the other way and nothing outlives what it points
    // to.
    FakeClock clock;
    OnboardingHotkeys hotkeys;
    ProviderSelectionCoordinator selection;
    RootContentModel::Dependencies deps;
    deps.clock = &clock;
    deps.analytics = analytics.get();
    deps.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
    deps.hotkeys = &hotkeys;
    deps.scene = &scene;
    deps.providerSelection = &selection;
    RootContentModel root(std::move(deps));
    RootContentView content(root, hotkeys, selection);
    content.resize(800, 760);
    content.show();
    // With sign-in and the tour already settled, the onboarding is the one step left before the
    // main screen.
    root.setSignedIn(true);
    root.setHasSeenTour(true);
    // Without a permissions model the placeholder stays.
    content.setOnboardingFactory([](QWidget*) -> QWidget* { return nullptr; });
    // The cast gives null for a page of another type, which is how the test tells the placeholder
    // from the real steps.
    EXPECT_FALSE(qobject_cast<OnboardingView*>(content.currentPage()));
    // Setting a factory replaces the page at once, without a change of screen: the next statement
    // already expects an OnboardingView as the current page.
    content.setOnboardingFactory([&](QWidget* parent) -> QWidget* {
        OnboardingModel::Dependencies onboarding;
        onboarding.permissions = scene.permissionsModel();
        // This callback is what carries the end of the steps to the root model, which then moves
        // on to the main screen.
        onboarding.onComplete = [&root] { root.completeOnboarding(); };
        return new OnboardingView(std::move(onboarding), parent);
    });
    // QPointer turns null when the view is deleted, so the test can later prove that the steps
    // were dropped and not merely hidden.
    QPointer<OnboardingView> steps = qobject_cast<OnboardingView*>(content.currentPage());
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->objectName(), QStringLiteral("root.onboarding"));

    probes.mic = true;
    steps->findChild<QPushButton*>(QStringLiteral("onboarding.continue"))->click();
    // The finish button is never pressed here. When the required grants are already there as the
    // permissions card comes up, the step completes by itself; a grant that arrives later waits
    // for the press, as the permissions card test shows.
    ASSERT_TRUE(settle([&] { return root.screen() == RootContentModel::Screen::main; }));
    EXPECT_EQ(content.currentPage()->objectName(), QStringLiteral("root.main"));
    // The main page can be current before the old steps are deleted, so the deletion gets its own
    // wait.
    ASSERT_TRUE(settle([&] { return steps.isNull(); }));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
        QStringLiteral("track Onboard Permissions Screen - Complete "
                       "{calendar_granted=false,mic_granted=true,platform=linux,system_audio_granted=true}"));
}

// The desktop's own probes on a private sound server and X display: the
// two required rows pass, and the step finishes by itself.
TEST_F(OnboardingTest, TheDesktopsProbesPassTheRequiredRows)
{
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    XvfbDisplay display;
    if (!display.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(display.skipReason());
    // DISPLAY belongs to the whole process, so the old value is kept, and the private display is
    // set before the probes are constructed.
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.name());
    PulseAudioSystem audio;
    DesktopPermissionProbes desktop({ &audio, nullptr, [] { return false; }, 200 });
    PermissionsModel real(&desktop);
    SceneServices scene;
    scene.setPermissionsSource([&real] { return &real; });
    OnboardingModel::Dependencies deps;
    deps.permissions = &real;
    deps.onComplete = [this] { ++completions; };
    OnboardingModel onboarding(std::move(deps));
    // There is no view in this test, so the two calls a view would cause, moving on and then the
    // card appearing, are made by hand in that order.
    onboarding.continueToPermissions();
    onboarding.permissionsStepAppeared();
    // The result is held in a variable so that DISPLAY is put back before ASSERT_TRUE, which
    // returns from the test on failure and would otherwise leave the private display set for later
    // tests. The limit is 10 seconds, since real servers answer in their own time.
    const bool finished = settle([&] { return completions == 1; }, 10000);
    qputenv("DISPLAY", savedDisplay);
    ASSERT_TRUE(finished);
    const auto rows = onboarding.permissionRows();
    EXPECT_EQ(rows[0].title, QStringLiteral("System Audio"));
    EXPECT_TRUE(rows[0].isGranted);
    EXPECT_TRUE(rows[1].isGranted);
    // This row is still not granted although the step has finished, so it is not one of those that
    // hold the finish back.
    EXPECT_FALSE(rows[3].isGranted);
    const PermissionGrants grants = scene.permissionGrants();
    EXPECT_TRUE(grants.microphone);
    EXPECT_TRUE(grants.systemAudio);
    EXPECT_FALSE(grants.calendar);

    // The full test of row 1 reads the null sink's monitor.
    int changes = 0;
    // Connected only after the step has finished, so the count starts at zero for the grant and
    // earlier updates can't satisfy the wait.
    QObject::connect(&onboarding, &OnboardingModel::changed, [&] { ++changes; });
    onboarding.grant(OnboardingModel::PermissionRowKind::systemAudio);
    finishProbes();
    ASSERT_TRUE(settle([&] { return changes > 0; }));
    EXPECT_TRUE(real.hasAudioTapPermission());
    EXPECT_FALSE(onboarding.guidanceAnchor());
}

TEST_F(OnboardingViewTest, RendersLightAndDarkForReview)
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    probes.monitor = true;
    probes.xinput = true;
    for (auto [theme, name] : { std::pair { AppTheme::light, "light" }, std::pair { AppTheme::dark, "dark" } }) {
        SCOPED_TRACE(name);
        Theme::shared().setPreference(theme);
        // The microphone has to stay refused, because the last picture shows the guidance that
        // appears after its grant button is pressed.
        probes.mic = false;
        makeView();
        ASSERT_TRUE(settle([&] { return child<QComboBox>("onboarding.voicePicker")->count() == 4; }));
        QTest::qWait(50);
        EXPECT_TRUE(view->grab().save(QDir(folder).filePath(QStringLiteral("onboarding-features-%1.png").arg(name))));

        child<QPushButton>("onboarding.continue")->click();
        // Halfway in: the card fading in and still short of its full size.
        QTest::qWait(OnboardingView::fadeDelayMs + OnboardingView::transitionMs / 3);
        EXPECT_TRUE(view->grab().save(QDir(folder).filePath(QStringLiteral("onboarding-entrance-%1.png").arg(name))));
        waitForTransition();
        view->findChild<PermissionRow*>("onboarding.permission.2")->grantButton()->click();
        ASSERT_TRUE(settle([&] { return child<QLabel>("onboarding.guidance")->isVisible(); }));
        QTest::qWait(50);
        EXPECT_TRUE(
            view->grab().save(QDir(folder).filePath(QStringLiteral("onboarding-permissions-%1.png").arg(name))));
        // The offscreen platform has no desktop to capture. Elsewhere, grabWindow(0) takes the
        // whole screen, so this picture also shows what surrounds the view.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            EXPECT_TRUE(screen.save(QDir(folder).filePath(QStringLiteral("onboarding-screen-%1.png").arg(name))));
        }
        // Dropped here so that the next theme's view is not built while this one is still open.
        view.reset();
    }
    // The theme is shared by the whole process, so the preference is put back for the tests that
    // run afterwards.
    Theme::shared().setPreference(AppTheme::system);
}

// Set only for the child process. In an ordinary run it is empty and the child test skips itself.
const char* featuresChildVariable = "CORVANE_ONBOARDING_DESKTOP_CHILD";

// An empty subclass gives the child test a suite name of its own, so the parent can select exactly
// OnboardingDesktopChild.Run, while the voice reply and makeView() are inherited.
class OnboardingDesktopChild : public OnboardingViewTest { };

// The child: the onboarding's Accessibility Features card, then one command
// per line ("theme dark", "theme light"), each answered, until "quit".
TEST_F(OnboardingDesktopChild, Run)
{
    if (qEnvironmentVariable(featuresChildVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    OnboardingView& shown = makeView();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    serveCommands([](const QByteArray& line) {
        // Six characters are skipped, so "theme dark" leaves "dark"; any other word after "theme "
        // selects light.
        if (line.startsWith("theme "))
            Theme::shared().setPreference(line.mid(6) == "dark" ? AppTheme::dark : AppTheme::light);
        // Pending events are handled before the answer goes out, so the parent doesn't start its
        // walk while the theme change is still queued.
        QCoreApplication::processEvents();
        printJsonLine({ { "theme", Theme::shared().isDark() ? "dark" : "light" } });
    });
}

// Keyboard alone on the Accessibility Features card, in both themes: every
// stop a named control with a ring that stands out by 3:1
// ("tab-onboarding-features-*.png" in the gallery folder).
TEST(OnboardingDesktop, EveryStopOfTheFeaturesCardIsNamedAndRinged)
{
    DesktopSession session("1280x800x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild window(session, featuresChildVariable, QStringLiteral("OnboardingDesktopChild.Run"));
    ASSERT_GT(window.pid, 0);
    const AtspiNode app = window.app;
    ASSERT_FALSE(app.isNull());
    for (const char* theme : { "light", "dark" }) {
        SCOPED_TRACE(theme);
        window.json().send(QByteArray("theme ") + theme);
        // Waiting for the answer keeps the two processes in step: the tab walk starts only after
        // the child reports the theme that was asked for.
        EXPECT_EQ(window.json().next(QStringLiteral("theme")).value("theme").toString(), QLatin1String(theme));
        const QList<TabStop> stops
            = walkTabStops(session, app, QStringLiteral("tab-onboarding-features-") + QLatin1String(theme), 20);
        QStringList seen;
        for (const TabStop& stop : stops)
            seen << stop.describe();
        // Without a minimum, an empty walk would pass every check in the loop below. The
        // descriptions are joined into the message so that a failure shows which stops were
        // reached.
        ASSERT_GE(stops.size(), 3) << seen.join(QStringLiteral(" | ")).toStdString();
        for (const TabStop& stop : stops) {
            SCOPED_TRACE(stop.describe().toStdString() + " " + stop.file.toStdString());
            ASSERT_FALSE(stop.node.isNull()) << seen.join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(stop.showing);
            EXPECT_FALSE(stop.name.isEmpty());
        }
        // Comparing the joined list with an empty string makes a failure print the stops that lack
        // a visible ring, where a plain count would not name them.
        EXPECT_EQ(stopsWithoutMark(stops).join(QStringLiteral("\n")).toStdString(), "");
    }
    window.json().send("quit");
}

} // namespace
} // namespace corvane::test
