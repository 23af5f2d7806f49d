/*
 * Builds a dictation coordinator over the fakes, with the history, rules, settings and logger
 * being the real classes on a test home and a fake clock. A test sets the fields it cares about,
 * calls make(), then drives the coordinator through startRecording() and stop() or with its own
 * tasks. Time moves in step with the event loop, so timers and coroutines take turns as they would
 * in real use. Results are read from the fakes, the tracked event names, or the log through
 * entries() and outcome().
 */
#pragma once

#include "app/dictation/DictationCoordinator.h"
#include "app/dictation/DictationHotkeys.h"
#include "app/dictation/DictationInserter.h"
#include "app/dictation/DictationMicrophone.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationService.h"
#include "app/dictation/DictationSpeechEngine.h"
#include "app/hotkeys/HotkeyConfig.h"
#include "app/settings/UISettings.h"
#include "core/async/Promise.h"
#include "core/telemetry/AnalyticEvent.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/autostart/LoginItemService.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/dictation/DictationFakes.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvane::test {

// One coordinator over fakes, a real history and rules in a test home.
class DictationFixture : public ::testing::Test {
protected:
    // Members are built before this body runs, so home, clock and defaults are usable here. The
    // logger has to come before the history, which is handed its raw pointer.
    DictationFixture()
    {
        UserDefaults::resetForTesting();
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(QString(), info), std::nullopt, o);
        DictationService::Dependencies h;
        h.defaults = &defaults;
        h.clock = &clock;
        h.remoteLogger = logger.get();
        h.recoveryDirectory = recoveryFolder();
        history = std::make_unique<DictationService>(h);
        rules = std::make_unique<DictationReplacementService>(defaults);
    }

    // Just a path, like tempFolder(); neither function creates its folder.
    QString recoveryFolder() const { return QDir(home.path()).filePath(QStringLiteral("Recovery")); }
    QString tempFolder() const { return QDir(home.path()).filePath(QStringLiteral("tmp")); }

    // The pointers, such as useField, useInserter, cloudRoute and enhancer, are read here once, so
    // set them before calling. What the lambdas return, such as provider, llm, token and
    // authenticated, is read at call time and can be changed later. A second call builds the new
    // coordinator before the old one is destroyed, so both exist for a moment over the same fakes.
    DictationCoordinator& make()
    {
        DictationCoordinator::Dependencies d;
        d.hotkeys = &hotkeys;
        d.microphone = &microphone;
        d.frontmost = &frontmost;
        d.focusedField = useField ? useField : &field;
        d.history = history.get();
        d.rules = rules.get();
        d.speech = &speech;
        d.inserter = useInserter ? useInserter : &inserter;
        d.cloudRoute = cloudRoute;
        d.enhancer = enhancer;
        d.sleepInhibitor = sleepInhibitor;
        d.remoteLogger = logger.get();
        d.clock = &clock;
        d.overlay.showDictationHint = &ui.showDictationHint;
        d.overlay.defaults = &defaults;
        d.overlay.makeWindow = [this] { return std::make_unique<FakePillWindow>(windowLog); };
        d.dictationProvider = [this] { return provider; };
        d.llmEnhancement = [this] { return llm; };
        d.track = [this](const AnalyticEvent& event) { tracked << event.name(); };
        d.ownTextFocus = [this] { return ownTextFocus; };
        d.accessToken = [this] { return token; };
        // Counts the request but leaves token as it is; a test that wants a fresh token has to set
        // one.
        d.refreshToken = [this]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        d.isAuthenticated = [this] { return authenticated; };
        // Answers cancel without showing a dialog, whatever the argument.
        d.microphoneAlert = [this](bool) {
            ++alerts;
            return DictationCoordinator::MicrophoneAlertChoice::cancel;
        };
        coordinator = std::make_unique<DictationCoordinator>(std::move(d));
        return *coordinator;
    }

    // Until the workers the coordinator started (measuring, key posts) and
    // what they queued have run.
    void settle() { EXPECT_TRUE(settleEvents()); }
    // Moves the fake clock in small steps, letting waiting tasks run.
    void advance(qint64 ms)
    {
        // Moving 25 ms takes steps of 10, 10 and 5. One big jump would let a task that wakes early
        // start its next wait from the end of the jump instead of close to its own time. With 0 or
        // less nothing runs, not even settle().
        for (qint64 done = 0; done < ms; done += 10) {
            clock.advance(std::min<qint64>(10, ms - done));
            settle();
        }
    }
    // Starts a dictation and lets the microphone start.
    void startRecording(qint64 recordMs = 1000)
    {
        coordinator->startDictation(QStringLiteral("hotkey"));
        // Settling before the clock moves lets the microphone note its start time first, so the
        // default 1000 ms gives a recording of 1.0 second. With holdStart set, the start is still
        // pending after this.
        settle();
        advance(recordMs);
    }
    // Runs `task` to its end, moving the fake clock for the waits inside it.
    void drive(QCoro::Task<> task)
    {
        bool done = false;
        // The task and the flag are parameters, not captures: parameters live in the coroutine's
        // frame, while this temporary lambda and its captures would be gone by the first
        // resumption.
        auto watching = [](QCoro::Task<> inner, bool& finished) -> QCoro::Task<> {
            co_await inner;
            finished = true;
        }(std::move(task), done);
        // Ten seconds of real time, not fake time, so a task that hangs fails the test instead of
        // blocking the run.
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired()) {
            // Fake time moves only while something waits on it. During work on another thread the
            // clock stands still, so slow machines do not add to measured durations.
            if (clock.pendingTimers() > 0)
                clock.advance(10);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // A failed ASSERT leaves just this function; the calling test carries on.
        ASSERT_TRUE(done);
    }
    void stop() { drive(coordinator->stopDictation()); }

    // Settles first, so lines still queued are included, then keeps exact matches of the message
    // in the order the logger returns them.
    QList<RemoteLogger::LogEntry> entries(const QString& message)
    {
        settle();
        QList<RemoteLogger::LogEntry> found;
        for (const auto& e : runTask(logger->recentEntries())) {
            if (e.message == message)
                found.append(e);
        }
        return found;
    }
    // Takes the last finished operation, since entries come oldest first; the string is empty if
    // none has finished.
    QString outcome()
    {
        const auto finished = entries(QStringLiteral("Dictation operation finished"));
        return finished.isEmpty() ? QString() : finished.back().metadata.value(QStringLiteral("outcome"));
    }

    // Declaration order matters from here on. The home comes first because defaults and the
    // microphone's folder are built from its path, and ui needs defaults and loginItem.
    // Destruction runs in reverse, so the coordinator, declared last, goes while the things it
    // points to are still there.
    TestHome home;
    FakeClock clock;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    NoLoginItem loginItem;
    UISettings ui { defaults, loginItem };
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<DictationService> history;
    std::unique_ptr<DictationReplacementService> rules;
    FakeMicrophone microphone { clock, tempFolder() };
    FakeFrontmost frontmost;
    FakeFocusedField field;
    FakeInserter inserter;
    FakeSpeech speech;
    FakeHotkeys hotkeys;
    DictationCloudRoute* cloudRoute = nullptr;
    DictationEnhancer* enhancer = nullptr;
    // Real stages in place of the fakes, when a test sets them.
    FocusedField* useField = nullptr;
    // Not owned: a test that sets one of these must keep the object alive as long as the
    // coordinator.
    DictationTextInserter* useInserter = nullptr;
    SleepInhibitor* sleepInhibitor = nullptr;
    QStringList windowLog;
    QStringList tracked;
    TranscriptionProviderType provider = TranscriptionProviderType::local;
    bool llm = false;
    bool ownTextFocus = false;
    bool authenticated = false;
    std::optional<QString> token;
    int refreshes = 0;
    int alerts = 0;
    std::unique_ptr<DictationCoordinator> coordinator;
};

} // namespace corvane::test
