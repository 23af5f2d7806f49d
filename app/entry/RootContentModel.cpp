/*
 * Works out which screen the root window shows from sign-in, tour, launch and onboarding state,
 * and starts the main view's work when that screen appears. Setters and changes to the persisted
 * keys lead to one evaluation, which compares the new choice with the current screen and signals
 * only a difference. The main view's work also needs the window to be active, so a main screen
 * chosen earlier is caught up on activation. Dialogs are built on request as plain data whose
 * buttons carry their actions.
 */
#include "app/entry/RootContentModel.h"

#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/entry/CorvaneApp.h"
#include "app/entry/FirstLaunchService.h"
#include "app/entry/SceneServices.h"
#include "app/hotkeys/HotkeyManaging.h"
#include "app/look/Theme.h"
#include "app/settings/AppearanceSettings.h"
#include "app/settings/SettingsEnums.h"
#include "core/async/Clock.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/LocalizedText.h"
#include "platform/defaults/UserDefaults.h"

namespace corvane {

// The order is the rule: tests and screenshots win over sign-in, and nothing after sign-in is
// reached without it. A signed-in user with no flags set gets the tour; one who has launched
// before but not finished onboarding skips the tour and gets onboarding.
RootContentModel::Screen RootContentModel::choose(const Inputs& in)
{
    if (in.runningUnderTests)
        return Screen::empty;
    if (in.screenshotMode)
        return Screen::screenshotMain;
    if (!in.signedIn)
        return Screen::signIn;
    if (!in.hasSeenTour && !in.hasLaunchedBefore)
        return Screen::tour;
    if (!in.hasCompletedOnboarding)
        return Screen::onboarding;
    return Screen::main;
}

RootContentModel::ColorScheme RootContentModel::colorScheme(const QString& themeRawValue)
{
    // An empty or unknown text fails the conversion and ends up as the system scheme.
    switch (fromRaw<AppTheme>(themeRawValue).value_or(AppTheme::system)) {
    case AppTheme::light:
        return ColorScheme::light;
    case AppTheme::dark:
        return ColorScheme::dark;
    case AppTheme::system:
        break;
    }
    return ColorScheme::system;
}

QColor RootContentModel::accentColor(const QString& accentRawValue)
{
    return Theme::accentColor(fromRaw<AppAccentColor>(accentRawValue).value_or(AppAccentColor::blue));
}

// The initialisers read m_deps, and the hotkey check also takes m_clock, so the members must stay
// declared in this order. The hotkeys and the scene are dereferenced here and must not be null.
// The check gets two callbacks: the first raises the conflict alert, the second toggles reading
// aloud.
RootContentModel::RootContentModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_defaults(m_deps.defaults ? *m_deps.defaults : UserDefaults::standard())
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
    , m_analytics(m_deps.analytics ? *m_deps.analytics : AnalyticsService::shared())
    , m_hotkeyValidation(*m_deps.hotkeys, m_clock, this,
          { [this] { setShowHotkeyConflictAlert(true); }, [scene = m_deps.scene] { scene->toggleReadAloud(); } })
{
    if (!m_deps.log.log)
        m_deps.log = RemoteLogSink::shared();
    // Theme and accent only need a repaint signal, while the onboarding and first-launch keys can
    // change the screen. The tour key is not watched, so whoever writes it must also call
    // setHasSeenTour.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == CorvaneApp::themeKey || key == CorvaneApp::accentColorKey)
            Q_EMIT appearanceChanged();
        else if (key == CorvaneApp::hasCompletedOnboardingKey || key == FirstLaunchService::hasLaunchedKey)
            evaluate();
    });
    connect(
        m_deps.scene, &SceneServices::youTubeTranscribingChanged, this, &RootContentModel::youTubeTranscribingChanged);
    // A hotkey another program holds reaches that program too.
    connect(m_deps.hotkeys, &HotkeyManaging::hotkeyGrabRefused, this, [this] { setShowHotkeyConflictAlert(true); });
    // The model is neither signed in nor active yet, so this gives the sign-in screen, or the
    // empty or screenshot one in those modes, and the main view's work cannot start.
    evaluate();
}

RootContentModel::~RootContentModel() = default;

RootContentModel::ColorScheme RootContentModel::colorScheme() const
{
    return colorScheme(m_defaults.string(CorvaneApp::themeKey).value_or(QString()));
}

QColor RootContentModel::accentColor() const
{
    return accentColor(m_defaults.string(CorvaneApp::accentColorKey).value_or(QString()));
}

void RootContentModel::activate()
{
    if (m_active)
        return;
    m_active = true;
    // The main screen may have been chosen before the window was up; its work was held back then
    // and runs now. Later changes to that screen go through evaluate.
    if (m_screen == Screen::main)
        mainViewAppeared();
}

void RootContentModel::setSignedIn(bool signedIn)
{
    if (m_signedIn == signedIn)
        return;
    m_signedIn = signedIn;
    evaluate();
}

void RootContentModel::setHasSeenTour(bool seen)
{
    if (m_hasSeenTour == seen)
        return;
    m_hasSeenTour = seen;
    evaluate();
}

void RootContentModel::setShowHotkeyConflictAlert(bool show)
{
    if (m_showHotkeyConflictAlert == show)
        return;
    m_showHotkeyConflictAlert = show;
    Q_EMIT showHotkeyConflictAlertChanged(show);
}

void RootContentModel::refresh()
{
    Q_EMIT appearanceChanged();
    evaluate();
}

void RootContentModel::evaluate()
{
    Inputs inputs;
    inputs.runningUnderTests = m_deps.runningUnderTests;
    inputs.screenshotMode = m_deps.screenshotMode;
    inputs.signedIn = m_signedIn;
    inputs.hasSeenTour = m_hasSeenTour;
    inputs.hasLaunchedBefore = m_defaults.boolValue(FirstLaunchService::hasLaunchedKey).value_or(false);
    inputs.hasCompletedOnboarding = m_defaults.boolValue(CorvaneApp::hasCompletedOnboardingKey).value_or(false);
    const Screen next = choose(inputs);
    if (next == m_screen)
        return;
    // Stored before the signal, so that handlers see the new screen and a nested evaluation
    // compares against it.
    m_screen = next;
    Q_EMIT screenChanged(next);
    // This can evaluate again from within: if the tour was finished in an earlier run but
    // onboarding was not, listeners get the tour and then onboarding. The branches use the local
    // value, so the outer call does not act on the nested result.
    if (next == Screen::tour)
        tourAppeared();
    else if (next == Screen::main && m_active)
        mainViewAppeared();
}

// Runs each time the main screen is entered while active, and once on activation if it was already
// chosen. Signing out and in again therefore starts the launch task a second time.
void RootContentModel::mainViewAppeared()
{
    if (m_deps.launchTask)
        m_deps.launchTask();
    if (m_needsHotkeyValidation) {
        // Cleared before the check, so one completed onboarding leads to one check however often
        // the main view returns.
        m_needsHotkeyValidation = false;
        m_hotkeyValidation.validateHotkeyAfterOnboarding();
    }
    m_deps.scene->bindRecordingState();
    Q_EMIT mainViewShown();
}

void RootContentModel::completeTour()
{
    // The stored value serves later runs; the setter below updates this one and moves the screen
    // on.
    m_defaults.setBool(FirstLaunchService::hasSeenTourKey, true);
    setHasSeenTour(true);
}

void RootContentModel::tourAppeared()
{
    // A tour finished in an earlier run is not shown again.
    if (m_defaults.boolValue(FirstLaunchService::hasSeenTourKey).value_or(false))
        setHasSeenTour(true);
}

void RootContentModel::completeOnboarding()
{
    // Raised first, so the main view this completion brings up runs the check.
    m_needsHotkeyValidation = true;
    // Read at the moment of completion, so the event reports the permissions as they stand when
    // onboarding ends.
    const PermissionGrants grants = m_deps.scene->permissionGrants();
    m_analytics.track(
        OnboardingEvents::OnboardPermissionsComplete(grants.microphone, grants.systemAudio, grants.calendar));
    // Written last: the change signal for this key triggers the evaluation that leaves onboarding,
    // so no direct call is needed here.
    m_defaults.setBool(CorvaneApp::hasCompletedOnboardingKey, true);
}

void RootContentModel::applicationBecameActive()
{
    // Nothing is logged on the other screens, in screenshot mode, or before activation.
    if (!isMainViewDecorated())
        return;
    m_deps.log.write(QStringLiteral("Window focused"), RemoteLogger::Level::info, RemoteLogger::Category::general, {});
}

void RootContentModel::youTubeTranscribingChanged(bool transcribing)
{
    // The overlay is left alone unless the active main view is showing, both when an import starts
    // and when it ends.
    if (!isMainViewDecorated())
        return;
    if (transcribing) {
        m_deps.scene->markYouTubeOverlayTranscribing();
        return;
    }
    // Whatever happens in between: the overlay closes 1.5 s after the import.
    SceneServices* scene = m_deps.scene;
    // The delayed call holds the scene and not this model, which it does not need.
    m_clock.schedule(1500, scene, [scene] { scene->dismissYouTubeOverlay(); });
}

// The button actions capture the coordinator's pointer rather than this model, so the coordinator
// has to outlive the dialog.
RootContentModel::Dialog RootContentModel::transcriptionMethodDialog() const
{
    using Role = DialogButton::Role;
    ProviderSelectionCoordinator* selection = m_deps.providerSelection;
    Dialog dialog;
    dialog.title = QStringLiteral("Choose Transcription Method");
    dialog.message = QStringLiteral("Cloud sends audio to servers. Local processes on-device privately.");
    dialog.buttons.append({ QStringLiteral("Cloud (Fast, Online)"), Role::defaultAction, true,
        [selection] { selection->select(TranscriptionProviderType::cloud); } });
    // Asked anew for each dialog, so a model downloaded in the meantime turns the disabled entry
    // into a working one the next time.
    if (m_deps.scene->hasLocalModel()) {
        dialog.buttons.append({ QStringLiteral("Local (Private, Offline)"), Role::defaultAction, true,
            [selection] { selection->select(TranscriptionProviderType::local); } });
    } else {
        // Shown but disabled, with an empty action; calling an empty std::function throws, so the
        // view must not invoke it.
        dialog.buttons.append({ QStringLiteral("Local (Download Required)"), Role::destructive, false, {} });
    }
    dialog.buttons.append({ QStringLiteral("Cancel"), Role::cancel, true, [selection] { selection->cancel(); } });
    return dialog;
}

RootContentModel::Dialog RootContentModel::shortcutConflictAlert() const
{
    using Role = DialogButton::Role;
    HotkeyManaging* hotkeys = m_deps.hotkeys;
    SceneServices* scene = m_deps.scene;
    Dialog dialog;
    dialog.title = QStringLiteral("Shortcut Conflict");
    // The shortcut's text is fixed when the dialog is built; a later change of hotkey does not
    // alter it.
    dialog.message = hotkeys->currentHotkeyDisplayString()
        + QStringLiteral(" may be used by another app. You can change it in Settings → Keyboard Shortcuts.");
    dialog.buttons.append(
        { QStringLiteral("Change Shortcut"), Role::defaultAction, true, [scene] { scene->requestHotkeySettings(); } });
    // The cancel button has an effect here: it keeps the shortcut and asks the hotkeys to listen
    // regardless of the conflict.
    dialog.buttons.append({ QStringLiteral("Try Anyway"), Role::cancel, true,
        [hotkeys] { hotkeys->ensureListening(QStringLiteral("shortcut conflict override")); } });
    return dialog;
}

RootContentModel::Dialog RootContentModel::accessibilityResetAlert() const
{
    using Role = DialogButton::Role;
    HotkeyManaging* hotkeys = m_deps.hotkeys;
    Dialog dialog;
    dialog.title = localizedKey("permissions.alert_title_accessibility_reset", "Keyboard Access Needs a Reset");
    dialog.message = localizedKey("permissions.alert_message_accessibility_reset",
        "Corvane has permission to listen for its hotkey but still cannot. Remove Corvane from the allowed "
        "applications, then grant the permission again.");
    dialog.buttons.append({ localizedKey("permissions.button_open_settings", "Open Settings"), Role::normal, true,
        [hotkeys] { hotkeys->openPermissionSettings(); } });
    // Enabled but without an action, unlike the other cancel buttons, so the view has to test the
    // function before calling it.
    dialog.buttons.append({ localizedKey("common.button_cancel", "Cancel"), Role::cancel, true, {} });
    return dialog;
}

} // namespace corvane
