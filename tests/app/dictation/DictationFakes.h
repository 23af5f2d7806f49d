/*
 * Lets tests steer the microphone, focus, insertion, speech, hotkey and window interfaces that
 * dictation works through. Public fields set beforehand decide what a call answers, and other
 * fields record what was asked, so a test reads both sides without real devices. Starting the
 * microphone and transcribing can also be held on a promise the test releases, which opens the
 * states in between. Times come from the injected clock, so a recording is as long as the test
 * moves that clock.
 */
#pragma once

#include "app/dictation/DictationCoordinator.h"
#include "app/dictation/DictationHotkeys.h"
#include "app/dictation/DictationInserter.h"
#include "app/dictation/DictationMicrophone.h"
#include "app/dictation/DictationSpeechEngine.h"
#include "core/async/Clock.h"
#include "core/async/Promise.h"
#include "platform/autostart/LoginItemService.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Stand-ins for what dictation drives, shared by its tests and benchmarks.
namespace corvane::test {

// A microphone whose start, stop and file the test decides.
class FakeMicrophone final : public DictationMicrophone {
public:
    // The clock is kept by reference and must outlive the microphone; the folder need not exist
    // yet, since the default writeFile creates it.
    explicit FakeMicrophone(Clock& clock, QString folder)
        : m_clock(clock)
        , m_folder(std::move(folder))
    {
    }

    bool isRecording() const override { return recording; }
    bool isTransitioning() const override { return transitioning; }
    bool hasReceivedFirstBuffer() const override { return firstBuffer; }
    double recordingDuration() const override { return elapsedRecordingTime({}); }
    QList<double> audioLevels() const override { return levels; }
    std::optional<QString> errorMessage() const override { return error; }
    void clearErrorMessage() override { error.reset(); }
    std::optional<RecorderError> lastStartupError() const override { return startupError; }
    std::optional<QString> recordingURL() const override { return url; }
    CaptureEnergyReport lastCaptureEnergy() const override { return energy; }
    QString lastRecordingDeviceName() const override { return QStringLiteral("Pipe Microphone"); }
    unsigned recordingChannelCount() const override { return 1; }
    // While recording, the time runs with the clock; after a stop it stays frozen at stoppedAtMs.
    // Started at 500 and stopped at 1500, it reads 1.0 however far the clock moves on. A
    // stoppedAtMs of 0 means no finished take, so the answer is then 0. The date argument is
    // ignored.
    double elapsedRecordingTime(const QDateTime&) const override
    {
        return recording || stoppedAtMs
            ? double((recording ? m_clock.monotonicMs() : stoppedAtMs) - startedAtMs) / 1000.0
            : 0;
    }

    // Failure is reported through errorMessage(), not by an exception, and leaves url and
    // recording as they were. Attempts are counted before the outcome is known, so after one
    // failed start the next file is dictation_2.m4a.
    QCoro::Task<> startRecording() override
    {
        ++starts;
        if (holdStart) {
            Promise<> release;
            // Stored before the wait, so the test can reach the promise while this coroutine is
            // suspended.
            pendingStart = release;
            transitioning = true;
            co_await release;
            transitioning = false;
        }
        // Checked after the hold, so a test can still choose failure while the start is pending.
        if (failStart) {
            error = QStringLiteral("The microphone is not available.");
            co_return;
        }
        url = QDir(m_folder).filePath(QStringLiteral("dictation_%1.m4a").arg(starts));
        // The file is written before recording turns true, so whoever sees a running recording
        // also finds its file.
        writeFile(*url);
        recording = true;
        startedAtMs = m_clock.monotonicMs();
        stoppedAtMs = 0;
    }
    // A second stop returns nothing and keeps the first stop time; url stays set either way.
    std::optional<QString> stopRecording() override
    {
        if (!recording)
            return std::nullopt;
        recording = false;
        stoppedAtMs = m_clock.monotonicMs();
        return url;
    }
    // Unlike stopRecording, this sets no stop time and hands back no path. Cleaning up a running
    // recording therefore drops the elapsed time to 0, while url and the file stay.
    void forceCleanup() override
    {
        ++cleanups;
        recording = false;
    }

    // The recorded file: a second of tone unless told otherwise.
    std::function<void(const QString&)> writeFile = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeToneWav(path, 16000, 1, 1.0, 440);
    };

    bool recording = false;
    bool transitioning = false;
    // True by default, so a plain recording does not look like one still waiting for sound.
    bool firstBuffer = true;
    bool holdStart = false;
    bool failStart = false;
    // Stays set after the release; transitioning tells whether a start is still held.
    std::optional<Promise<>> pendingStart;
    QList<double> levels;
    std::optional<QString> error;
    std::optional<RecorderError> startupError;
    std::optional<QString> url;
    CaptureEnergyReport energy { 0.2f, 0.2f };
    qint64 startedAtMs = 0;
    qint64 stoppedAtMs = 0;
    int starts = 0;
    int cleanups = 0;

private:
    Clock& m_clock;
    QString m_folder;
};

// The frontmost app changes when the test says so, either silently through front or with a
// notification through activate().
class FakeFrontmost final : public FrontmostApps {
public:
    std::optional<RunningApplication> frontmostApplication() override { return front; }
    // Matches by pid alone, so the bundle and name of the app do not matter here.
    bool isTerminated(const RunningApplication& app) override { return terminated.contains(app.pid); }
    QString ownBundleIdentifier() const override { return QStringLiteral("corvane"); }
    void activate(std::optional<RunningApplication> app)
    {
        // Set before the signal, so a slot that asks frontmostApplication() gets the app it was
        // just told about. An empty optional means no app is in front.
        front = app;
        Q_EMIT applicationActivated(app);
    }
    std::optional<RunningApplication> front;
    QList<qint64> terminated;
};

// The bundle and name are read as Latin-1, so pass plain ASCII literals.
inline RunningApplication app(qint64 pid, const char* bundle, const char* name)
{
    RunningApplication application;
    application.pid = pid;
    application.bundleIdentifier = QString::fromLatin1(bundle);
    application.localizedName = QString::fromLatin1(name);
    return application;
}

class FakeFocusedField final : public FocusedField {
public:
    QCoro::Task<std::optional<StartFieldCapture>> focusedTextElement() override
    {
        // Answers from a local copy, so co_return cannot empty element, which later calls read
        // again.
        std::optional<StartFieldCapture> found = element;
        co_return found;
    }
    std::optional<StartFieldCapture> element;
};

// Records what it was asked to type; the outcome is the test's.
class FakeInserter final : public DictationTextInserter {
public:
    QCoro::Task<> restoreTargetFocus(
        std::optional<RunningApplication> target, std::shared_ptr<DictationOperation>) override
    {
        restoredTo = target;
        co_return;
    }
    // Succeeds exactly when an element was passed; the target and the operation have no influence.
    QCoro::Task<bool> refocusStartElement(std::optional<RunningApplication>, std::optional<StartFieldCapture> element,
        std::shared_ptr<DictationOperation>) override
    {
        refocusedElement = element.has_value();
        co_return element.has_value();
    }
    // An operation can insert once. The first call claims it and records the text; a second call
    // with the same operation, or one already finished, gets duplicateSuppressed and leaves
    // inserted alone. With a null operation there is nothing to claim, so repeated calls are all
    // recorded.
    QCoro::Task<InsertionResult> insertText(QString text, bool, std::shared_ptr<DictationOperation> operation) override
    {
        if (operation && (operation->insertionClaimed || operation->finished))
            co_return InsertionResult { InsertionOutcome::duplicateSuppressed, QStringLiteral("none"),
                QStringLiteral("operation_already_claimed") };
        // Claimed before onInsert runs, so an insert made from inside that callback with the same
        // operation is suppressed.
        if (operation)
            operation->insertionClaimed = true;
        inserted << text;
        if (onInsert)
            onInsert(text);
        // A named copy: GCC 12 moves from a member in co_return.
        InsertionResult answer = result;
        co_return answer;
    }
    // Runs after the text is recorded but before result is read, so it can still change the answer
    // of the insert under way.
    std::function<void(const QString&)> onInsert;
    std::optional<RunningApplication> restoredTo;
    bool refocusedElement = false;
    QStringList inserted;
    InsertionResult result { InsertionOutcome::verified, QStringLiteral("ax_selected_text"),
        QStringLiteral("verified") };
};

class FakeSpeech final : public DictationSpeechEngine {
public:
    bool isModelReady() const override { return modelReady; }
    bool isRuntimeReady() const override { return runtimeReady; }
    // The order is fixed: note the path, report the model ready, wait if held, then check for
    // cancellation, then fail or answer. A cancelled or failing call therefore still shows up in
    // paths and has still reported readiness.
    QCoro::Task<LocalTranscriptionResult> transcribe(
        QString path, std::function<void()> onModelReady, CancellationToken token) override
    {
        paths << path;
        if (onModelReady)
            onModelReady();
        if (hold) {
            Promise<> release;
            pending = release;
            co_await release;
        }
        // Placed after the hold, so a token cancelled while the call was waiting takes effect, and
        // it wins over a configured failure.
        token.throwIfCancelled();
        if (failure)
            std::rethrow_exception(failure);
        LocalTranscriptionResult answer = result;
        co_return answer;
    }
    bool modelReady = true;
    bool runtimeReady = true;
    bool hold = false;
    std::optional<Promise<>> pending;
    // Null means no failure. Once set, it is thrown again on later calls until the test clears it.
    std::exception_ptr failure;
    LocalTranscriptionResult result { QStringLiteral("hello world"), std::nullopt, {}, std::nullopt, 1.0 };
    QStringList paths;
};

// Refreshes, listen requests and resets share one list, so a test can check their order against
// each other; needsReset keeps just the latest value.
class FakeHotkeys final : public DictationHotkeys {
public:
    void refreshPermissionStatus() override { calls << QStringLiteral("refresh"); }
    void installCallbacks(Callbacks c) override { callbacks = std::move(c); }
    bool checkCodeSignatureChange() override { return signatureChanged; }
    void ensureListening(const QString& reason) override { calls << QStringLiteral("listen:") + reason; }
    bool isTapHealthy() const override { return tapHealthy; }
    bool hasAccessibilityPermission() const override { return permission; }
    void setNeedsPermissionReset(bool value) override { needsReset = value; }
    void resetHoldState(bool awaitingRelease) override
    {
        calls << (awaitingRelease ? QStringLiteral("reset:awaiting") : QStringLiteral("reset:idle"));
    }
    // The test calls these itself to play the part of the keyboard; they are empty until
    // installCallbacks has run.
    Callbacks callbacks;
    QStringList calls;
    bool signatureChanged = false;
    bool tapHealthy = true;
    bool permission = true;
    bool needsReset = false;
};

// The log belongs to the test and must outlive the window, which lets it be read after the window
// is gone. Content changes are not logged; last holds the newest.
class FakePillWindow final : public DictationPillWindow {
public:
    explicit FakePillWindow(QStringList& log)
        : m_log(log)
    {
    }
    void setContent(const UnifiedDictationPill& pill) override { last = pill; }
    void setAlpha(double alpha) override { m_log << QStringLiteral("alpha:%1").arg(alpha); }
    // An alpha of 0 over 150 ms is logged as "fade:0/150".
    void animateAlpha(double alpha, int ms) override { m_log << QStringLiteral("fade:%1/%2").arg(alpha).arg(ms); }
    void orderFront() override { m_log << QStringLiteral("front"); }
    void orderOut() override { m_log << QStringLiteral("out"); }
    UnifiedDictationPill last;

private:
    QStringList& m_log;
};

// Reports no registration and ignores requests to change it, so settings can be built without
// touching the machine's real login items.
class NoLoginItem final : public LoginItemService {
public:
    Status status() const override { return Status::notRegistered; }
    std::optional<QString> registerItem() override { return std::nullopt; }
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};

} // namespace corvane::test
