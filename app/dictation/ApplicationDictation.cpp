/*
 * Builds the process's one dictation object by filling a Dependencies struct with adapters, shared
 * services and callbacks and handing it to a DictationCoordinator. The adapters belong to this
 * object and are lent to the coordinator as raw pointers, while settings, session and analytics
 * are reached through lambdas that run at each call. The focus test and the microphone alert are
 * passed on as plain functions. Once the coordinator exists, the object is published through a
 * single static pointer, which the destructor clears.
 */
#include "app/dictation/ApplicationDictation.h"

#include "app/dictation/DictationCoordinator.h"
#include "app/dictation/DictationHotkeys.h"
#include "app/dictation/DictationMicrophone.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationService.h"
#include "app/dictation/DictationSpeechEngine.h"
#include "app/entry/SettingsModel.h"
#include "app/entry/TranscriptionSettings.h"
#include "app/entry/UISettings.h"
#include "app/server/APIService.h"
#include "app/server/AuthService.h"
#include "app/server/HTTPClient.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Localized.h"
#include "platform/bundle/Bundle.h"
#include "platform/power/SleepWatcher.h"
#include "platform/x11/X11FrontmostApps.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>

namespace corvane {

namespace {

// Hands out the pointer by reference, so the constructor and destructor can assign through the
// call. It is null until the first assignment.
ApplicationDictation*& current()
{
    static ApplicationDictation* dictation = nullptr;
    return dictation;
}

// A text field or a web view of ours has the keyboard focus.
bool ownTextFocus()
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // The web views are matched by class name, which needs no WebEngine headers here; inherits()
    // also accepts subclasses of the named class.
    return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
        || qobject_cast<const QPlainTextEdit*>(focus) || focus->inherits("QWebEngineView")
        || focus->inherits("QtWebEngineCore::RenderWidgetHostViewQtDelegateWidget");
}

// Runs a nested event loop until the user answers, so timers and queued calls still fire while the
// box is open. An answer other than the two action buttons ends as cancel.
DictationCoordinator::MicrophoneAlertChoice showMicrophoneAlert(bool canOpenSoundSettings)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(localized("dictation.microphone_recovery_title", "The microphone could not be opened"));
    box.setInformativeText(localized("dictation.microphone_recovery_message",
        "The sound server refused the microphone. Check your input device, then try again."));
    QPushButton* settings = nullptr;
    if (canOpenSoundSettings)
        settings
            = box.addButton(localized("dictation.open_sound_settings", "Open Sound Settings"), QMessageBox::ActionRole);
    QPushButton* retry = box.addButton(localized("dictation.retry_recording", "Try Again"), QMessageBox::AcceptRole);
    box.addButton(localized("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // The null test matters when no settings button was added: without it, a box closed with no
    // clicked button would compare equal to the absent one.
    if (settings && box.clickedButton() == settings)
        return DictationCoordinator::MicrophoneAlertChoice::openSoundSettings;
    if (box.clickedButton() == retry)
        return DictationCoordinator::MicrophoneAlertChoice::retryRecording;
    return DictationCoordinator::MicrophoneAlertChoice::cancel;
}

} // namespace

ApplicationDictation::ApplicationDictation(GlobalHotkeyManager& hotkeys, QObject* parent)
    : QObject(parent)
    , m_hotkeys(std::make_unique<GlobalHotkeyDictation>(hotkeys))
    , m_microphone(std::make_unique<MicrophoneRecorderDictation>(MicrophoneRecorder::shared()))
    , m_frontmost(std::make_unique<X11FrontmostApps>(Bundle::main().identifier().value_or(QString())))
    , m_speech(std::make_unique<OnDeviceDictationEngine>(OnDeviceSpeechService::shared()))
{
    SettingsModel& settings = SettingsModel::shared();
    DictationCoordinator::Dependencies d;
    d.hotkeys = m_hotkeys.get();
    d.microphone = m_microphone.get();
    d.frontmost = m_frontmost.get();
    d.history = &DictationService::shared();
    d.rules = &DictationReplacementService::shared();
    d.speech = m_speech.get();
    d.sleepWatcher = &SleepWatcher::shared();
    d.overlay.showDictationHint = &settings.ui().showDictationHint;
    // Read at each call, so a changed setting counts without rebuilding the coordinator. The
    // captured reference requires the settings model to outlive it.
    d.dictationProvider = [&settings] { return settings.transcription().dictationProvider.value(); };
    d.llmEnhancement = [&settings] { return settings.transcription().dictationLLMEnhancement.value(); };
    d.track = [](const AnalyticEvent& event) { AnalyticsService::shared().track(event); };
    d.ownTextFocus = &ownTextFocus;
    d.accessToken = [] { return HTTPClient::shared().accessToken(); };
    d.refreshToken = []() -> QCoro::Task<> {
        QCoro::Task<> refreshing = APIService::shared().auth().refreshToken();
        co_await refreshing;
    };
    d.isAuthenticated = [] { return APIService::shared().isAuthenticated(); };
    d.microphoneAlert = &showMicrophoneAlert;
    // The sound settings are PulseAudio's volume control, when installed.
    const QString volumeControl = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
    // Without the program the callback stays empty; the coordinator tests it to decide whether the
    // alert may offer the settings button.
    if (!volumeControl.isEmpty())
        d.openSoundSettings
            = [volumeControl] { QProcess::startDetached(volumeControl, { QStringLiteral("--tab=4") }); };
    // The coordinator is the last member declared in the class, so it is destroyed first, while
    // the adapters it points to still exist.
    m_coordinator = std::make_unique<DictationCoordinator>(std::move(d));
    current() = this;
}

ApplicationDictation::~ApplicationDictation()
{
    // The test keeps the destruction of one object from erasing the registration of another made
    // after it.
    if (current() == this)
        current() = nullptr;
}

ApplicationDictation* ApplicationDictation::instance() { return current(); }

} // namespace corvane
