#pragma once

#include "app/dictation/DictationOperation.h"
#include "app/dictation/DictationOverlayController.h"
#include "app/dictation/DictationRoutes.h"
#include "app/dictation/FocusedField.h"
#include "core/async/CancellationToken.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "platform/desktop/FrontmostApps.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AnalyticEvent;
class Clock;
class DictationHotkeys;
class DictationMicrophone;
class DictationReplacementService;
class DictationService;
class DictationSpeechEngine;
class DictationTextInserter;
class SleepInhibitor;
class SleepWatcher;

// The one owner of system-wide dictation: it starts a dictation on the
// hotkey, the pill or the menu, notes the application and field in front,
// runs the microphone, and at the stop refuses unusable audio, turns the
// rest into text, applies the user's rules, keeps the history, hands the
// text to the inserter and finishes the dictation's operation with one
// outcome. Each dictation's operation is handed to every stage, so a new
// dictation can start while the previous one is still being transcribed.
// Main thread.
class DictationCoordinator final : public QObject {
    Q_OBJECT
public:
    // The microphone alert's answer.
    enum class MicrophoneAlertChoice { openSoundSettings, retryRecording, cancel };

    struct Dependencies {
        DictationHotkeys* hotkeys = nullptr;
        DictationMicrophone* microphone = nullptr;
        FrontmostApps* frontmost = nullptr;
        FocusedField* focusedField = nullptr; // none: no field is captured
        DictationService* history = nullptr;
        DictationReplacementService* rules = nullptr;
        DictationSpeechEngine* speech = nullptr;
        DictationTextInserter* inserter = nullptr;
        DictationCloudRoute* cloudRoute = nullptr; // none: cloud dictation fails
        DictationEnhancer* enhancer = nullptr; // none: the raw text is delivered
        SleepWatcher* sleepWatcher = nullptr; // none: sleep goes unnoticed
        // Held while the microphone records, so a sleep stops it cleanly.
        SleepInhibitor* sleepInhibitor = nullptr;
        RemoteLogger* remoteLogger = nullptr; // default: the shared logger
        Clock* clock = nullptr; // default: the system clock
        DictationOverlayController::Dependencies overlay;

        std::function<TranscriptionProviderType()> dictationProvider;
        std::function<bool()> llmEnhancement;
        std::function<void(const AnalyticEvent&)> track;
        // This application's key window has a text or web view focused.
        std::function<bool()> ownTextFocus;
        // Read-aloud is not idle / stop it.
        std::function<bool()> isReadingAloud;
        std::function<void()> stopReadAloud;
        // The signed-in session.
        std::function<std::optional<QString>()> accessToken;
        std::function<QCoro::Task<>()> refreshToken;
        std::function<bool()> isAuthenticated;
        // Shows the microphone alert; `canOpenSoundSettings` offers that button.
        std::function<MicrophoneAlertChoice(bool canOpenSoundSettings)> microphoneAlert;
        // Opens the sound settings; none when there is nothing to open.
        std::function<void()> openSoundSettings;
    };

    static constexpr double minimumRecordingSeconds = 0.3;
    static constexpr qint64 readabilityPollMs = 50;
    static constexpr double readabilityLimitSeconds = 1.0;
    static constexpr qint64 delayedFinalizeMs = 100;
    static constexpr double onDeviceEnhancementBudgetSeconds = 1.5;
    static constexpr int focusedTextLimit = 500;
    static constexpr const char* ownerPasteboardType = "io.velbor.corvane.dictation-owner";

    explicit DictationCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationCoordinator() override;

    // Hotkey callbacks, frontmost tracking, the listener check and the idle pill.
    void setupHotkeys();
    void startDictation(const QString& trigger);
    QCoro::Task<> stopDictation();
    QCoro::Task<> toggleDictation(QString trigger);
    void cancelDictation();
    void handleWatchdogRecovery(const QString& episodeId, const QString& outcome);
    QCoro::Task<> handleSystemWillSleep();

    // Telemetry; a null operation falls back to the active one.
    void finishOperation(const std::shared_ptr<DictationOperation>& operation, const QString& outcome);
    void logOperationEvent(const DictationOperation* operation, const QString& message, RemoteLogger::Level level,
        RemoteLogger::Category category, RemoteLogger::Metadata properties = {});
    void logDeliveryResult(const DictationOperation* operation, const DictationEnhancementDelivery& delivery,
        RemoteLogger::Metadata properties);
    void logDictationSuccess(const DictationOperation* operation, RemoteLogger::Metadata properties);

    // The field captured when a dictation started, taken at its stop so a
    // dictation started meanwhile cannot replace it.
    struct CapturedField {
        std::optional<QString> text;
        std::optional<QString> role;
        std::optional<StartFieldCapture> element;
    };

    // The stop pipeline and the hand-over to transcription; a null operation
    // is a retry of a stored recording.
    QCoro::Task<> stopAndTranscribe(std::shared_ptr<DictationOperation> operation);
    QCoro::Task<bool> waitForReadableAudio(QString path, double limitSeconds);
    QCoro::Task<> beginTranscription(QString path, std::optional<RunningApplication> pasteTarget, QString trigger,
        std::shared_ptr<DictationOperation> operation = nullptr, CapturedField field = {});
    QCoro::Task<> transcribe(QString path, std::optional<RunningApplication> target, QString trigger,
        std::shared_ptr<DictationOperation> operation, CapturedField field);
    // "\n[User is typing in a <kind>. Already typed: \"<text>\"]", or nothing
    // without field text.
    static std::optional<QString> screenContext(const CapturedField& field);
    QCoro::Task<QString> transcribeOnDevice(DictationRouteInputs inputs);
    // Whether the JSON Web Token expires within `marginSeconds` of `nowSecs`
    // (seconds since 1970); an unreadable token counts as expiring.
    static bool tokenExpiresSoon(const QString& token, double marginSeconds, qint64 nowSecs);

    void noteActivatedApplication(const std::optional<RunningApplication>& application);
    void captureFocusedField();
    // On the device, the words are recognised while they are spoken.
    void startLiveRecognition(DictationOperation& operation);

    DictationOverlayController& overlayController() { return *m_overlay; }
    DictationHotkeys& hotkeyManager() { return *m_deps.hotkeys; }
    std::shared_ptr<DictationOperation> activeOperation() const { return m_activeOperation; }
    const QString& activeRecordingTrigger() const { return m_activeRecordingTrigger; }
    bool isStartPending() const { return m_recordingStartToken.has_value(); }
    const std::optional<QString>& focusedFieldText() const { return m_focusedFieldText; }
    const std::optional<QString>& focusedFieldRole() const { return m_focusedFieldRole; }
    const std::optional<RunningApplication>& startTargetApp() const { return m_startTargetApp; }
    bool hasStartFocusedElement() const { return m_startFocusedElement.has_value(); }
    const std::optional<RunningApplication>& previousFrontmostApp() const { return m_previousFrontmostApp; }
    const std::optional<RunningApplication>& currentFrontmostApp() const { return m_currentFrontmostApp; }

private:
    struct PasteTarget {
        std::optional<RunningApplication> application;
        QString source;
    };

    void startFrontmostTracking();
    QCoro::Task<> readFocusedField(quint64 generation);
    QCoro::Task<> startRecorder(
        std::shared_ptr<DictationOperation> operation, QString trigger, CancellationToken token);
    void showMicrophoneRecoveryAlert();
    PasteTarget resolvePasteTarget(const QString& trigger, const DictationOperation* operation);
    void handleRecordingCutShort(const QString& path, const QString& message);
    QString providerWord() const;
    bool isOwn(const std::optional<RunningApplication>& application) const;
    QString applicationName(const std::optional<RunningApplication>& application) const;
    std::optional<QString> targetName(const std::optional<RunningApplication>& target);
    void removeFile(const QString& path, const char* failureFormat) const;
    void track(const AnalyticEvent& event) const;
    void resetHold(bool awaitingRelease);
    void releaseSleepLock();
    QCoro::Task<> deliverText(QString finalText, QString path, std::optional<RunningApplication> target,
        QString trigger, std::shared_ptr<DictationOperation> operation, std::optional<StartFieldCapture> element,
        qint64 startMs, qint64 rawCompletionMs, std::optional<double> audioDuration, bool enhancement,
        CancellationToken token);
    void handleEmptyResult(const QString& path, const std::shared_ptr<DictationOperation>& operation);
    void handleTranscriptionFailure(std::exception_ptr error, const QString& path,
        const std::optional<RunningApplication>& target, const QString& trigger,
        const std::shared_ptr<DictationOperation>& operation);

    Dependencies m_deps;
    RemoteLogger& m_remote;
    Clock& m_clock;
    std::unique_ptr<DictationOverlayController> m_overlay;

    std::optional<QString> m_focusedFieldText;
    std::optional<QString> m_focusedFieldRole;
    std::optional<CancellationToken> m_recordingStartToken;
    QString m_activeRecordingTrigger = QStringLiteral("hotkey");
    std::shared_ptr<DictationOperation> m_activeOperation;
    std::optional<RunningApplication> m_startTargetApp;
    std::optional<StartFieldCapture> m_startFocusedElement;
    // Bumped by every capture, so a slow field read cannot fill a later one.
    quint64 m_captureGeneration = 0;
    std::optional<RunningApplication> m_previousFrontmostApp;
    std::optional<RunningApplication> m_currentFrontmostApp;
    bool m_trackingFrontmost = false;
};

} // namespace corvane
