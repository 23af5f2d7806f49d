#include "tests/app/dictation/DictationFixture.h"

#include "core/transcription-types/APIError.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using namespace corvane::test;

namespace {

class DictationCoordinatorTest : public DictationFixture { };

QString jwt(qint64 exp)
{
    const QByteArray payload = QJsonDocument(QJsonObject { { "exp", double(exp) } }).toJson(QJsonDocument::Compact);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".c2ln");
}

} // namespace

TEST_F(DictationCoordinatorTest, SetupInstallsTheHotkeysAndAsksForARegrantWhenTheTapFails)
{
    hotkeys.tapHealthy = false;
    hotkeys.signatureChanged = true;
    make().setupHotkeys();
    EXPECT_EQ(hotkeys.calls, QStringList({ "refresh", "listen:dictation setup" }));
    EXPECT_TRUE(hotkeys.needsReset);
    ASSERT_TRUE(hotkeys.callbacks.start && hotkeys.callbacks.stop && hotkeys.callbacks.cancel);
    const auto warning = entries("Hotkey: tap failed with AX=true, signatureChanged=true — prompting re-grant");
    ASSERT_EQ(warning.size(), 1);
    EXPECT_EQ(warning[0].category, RemoteLogger::Category::hotkey);
    // The idle pill rests on screen while the hint setting is on.
    EXPECT_TRUE(coordinator->overlayController().isVisible());
}

TEST_F(DictationCoordinatorTest, ADictationOnDeviceReachesTheInserterWithTheRulesApplied)
{
    DictationReplacementRule r;
    r.from = "world";
    r.to = "there";
    rules->setRules({ r });
    rules->saveRules();
    frontmost.front = app(42, "org.gnome.TextEditor", "Text Editor");
    field.element = StartFieldCapture { {}, "AXTextArea", "Dear team,", false };
    make().setupHotkeys();
    startRecording(1500);
    EXPECT_TRUE(microphone.recording);
    EXPECT_EQ(coordinator->focusedFieldText(), QString("Dear team,"));
    const QString file = *microphone.url;
    // The text comes before the history's writes to disk.
    std::optional<qsizetype> recordsAtInsertion;
    inserter.onInsert = [&](const QString&) { recordsAtInsertion = history->history().size(); };
    stop();

    EXPECT_EQ(inserter.inserted, QStringList { "hello there" });
    EXPECT_EQ(recordsAtInsertion, 0);
    EXPECT_EQ(inserter.restoredTo, frontmost.front);
    EXPECT_TRUE(inserter.refocusedElement);
    EXPECT_EQ(outcome(), "success");
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(history->history().size(), 1);
    EXPECT_EQ(history->history()[0].text, "hello there");
    EXPECT_TRUE(history->history()[0].wasInjected);
    EXPECT_EQ(history->history()[0].targetApp, QString("Text Editor"));
    EXPECT_EQ(history->history()[0].provider, QString("local"));
    EXPECT_NEAR(*history->history()[0].audioDurationSec, 1.0, 0.01);
    EXPECT_EQ(history->successfulDictationCount(), 1);
    // Stored as well: a new start reads the record and the count back.
    UserDefaults stored(defaults.filePath());
    DictationService::Dependencies reread;
    reread.defaults = &stored;
    reread.clock = &clock;
    reread.remoteLogger = logger.get();
    reread.recoveryDirectory = recoveryFolder();
    const DictationService reloaded(reread);
    ASSERT_EQ(reloaded.history().size(), 1);
    EXPECT_TRUE(reloaded.history()[0].wasInjected);
    EXPECT_EQ(reloaded.successfulDictationCount(), 1);
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::success);
    EXPECT_EQ(tracked, QStringList({ "Dictation - Started", "Dictation - Completed" }));

    const auto finished = entries("Dictation operation finished");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].metadata.value("route"), "local");
    EXPECT_EQ(finished[0].metadata.value("insertion_outcome"), "verified");
    EXPECT_EQ(finished[0].metadata.value("enhancement_result_source"), "llm_disabled");
    EXPECT_EQ(finished[0].metadata.value("delivery_outcome"), "delivered_raw");
    const auto success = entries("Dictation success");
    ASSERT_EQ(success.size(), 1);
    EXPECT_EQ(success[0].metadata.value("operation_id"), finished[0].metadata.value("operation_id"));
    EXPECT_EQ(success[0].metadata.value("audio_duration"), "1.0");
    // No dictated or field text in any log line.
    for (const auto& e : runTask(logger->recentEntries())) {
        for (const QString& value : e.metadata)
            EXPECT_FALSE(value.contains("hello") || value.contains("Dear team")) << qPrintable(e.message);
    }
}

TEST_F(DictationCoordinatorTest, AStopWhileTheMicrophoneStartsEndsWithoutTranscription)
{
    microphone.holdStart = true;
    make().setupHotkeys();
    coordinator->startDictation("hotkey");
    settle();
    EXPECT_TRUE(coordinator->isStartPending());
    stop();
    EXPECT_EQ(outcome(), "recording_stopped_without_transcription");
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::idle);
    microphone.pendingStart->resolve();
    settle();
    EXPECT_EQ(microphone.cleanups, 1);
    EXPECT_FALSE(coordinator->isStartPending());
    EXPECT_EQ(entries("Dictation operation finished").size(), 1);
    EXPECT_TRUE(inserter.inserted.isEmpty());
}

TEST_F(DictationCoordinatorTest, CancelDeletesTheAudioAndReportsCancelled)
{
    make().setupHotkeys();
    startRecording();
    const QString file = *microphone.url;
    hotkeys.callbacks.cancel();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(outcome(), "cancelled");
    EXPECT_EQ(entries("Dictation operation finished")[0].metadata.value("delivery_outcome"), "not_delivered");
    EXPECT_EQ(hotkeys.calls.back(), "reset:awaiting");
    EXPECT_EQ(coordinator->activeRecordingTrigger(), "hotkey");
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::idle);
}

TEST_F(DictationCoordinatorTest, SleepStopsAndTranscribesTheRecording)
{
    make().setupHotkeys();
    startRecording();
    drive(coordinator->handleSystemWillSleep());
    EXPECT_TRUE(hotkeys.calls.contains("reset:idle"));
    EXPECT_EQ(inserter.inserted.size(), 1);
    EXPECT_EQ(outcome(), "success");
    EXPECT_EQ(entries("Dictation: stopped by system sleep").size(), 1);
}

TEST_F(DictationCoordinatorTest, EachWatchdogEpisodeGetsItsOwnOutcomeLine)
{
    make().setupHotkeys();
    startRecording();
    hotkeys.callbacks.watchdogRecovery("E1", "stop_requested");
    hotkeys.callbacks.watchdogRecovery("E2", "stop_requested");
    hotkeys.callbacks.watchdogRecovery("E3", "already_stopped_by_toggle");
    stop();
    const auto lines = entries("Hotkey watchdog outcome");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].metadata.value("outcome"), "already_stopped_by_toggle");
    EXPECT_EQ(lines[1].metadata.value("episode_id"), "E1");
    EXPECT_EQ(lines[2].metadata.value("episode_id"), "E2");
    EXPECT_EQ(lines[2].metadata.value("outcome"), "success");
    EXPECT_EQ(lines[2].metadata.value("recording_stopped"), "true");
    EXPECT_EQ(entries("Hotkey watchdog stop requested").size(), 2);
}

TEST_F(DictationCoordinatorTest, PasteTargetFollowsTheFocusAtStopOrTheCaptureAtStart)
{
    const RunningApplication editor = app(10, "editor", "Editor");
    const RunningApplication own = app(20, "corvane", "Corvane");
    const RunningApplication browser = app(30, "firefox", "Firefox");
    struct Case {
        const char* name;
        std::optional<RunningApplication> atStart; // frontmost at the start
        std::optional<RunningApplication> atStop;
        bool ownTextFocusAtStop;
        std::optional<qint64> expectedPid;
        const char* source;
    };
    const Case cases[] = {
        { "no capture: the front at the stop", std::nullopt, browser, false, 30, "stop_frontmost" },
        { "another application in front", editor, browser, false, 30, "stop_frontmost" },
        { "own text view focused", editor, own, true, 20, "stop_frontmost" },
        { "own window, started in own window", own, own, false, 20, "stop_frontmost" },
        { "own window, started in the editor", editor, own, false, 10, "start_capture" },
        { "nothing in front, started in own window", own, std::nullopt, false, std::nullopt, "stop_frontmost" },
        { "nothing in front, started in the editor", editor, std::nullopt, false, 10, "start_capture" },
    };
    for (const Case& c : cases) {
        inserter.restoredTo.reset();
        coordinator.reset();
        frontmost.front = c.atStart;
        ownTextFocus = c.atStart && c.atStart->pid == 20;
        make();
        startRecording();
        frontmost.front = c.atStop;
        ownTextFocus = c.ownTextFocusAtStop;
        stop();
        EXPECT_EQ(inserter.restoredTo ? std::optional<qint64>(inserter.restoredTo->pid) : std::nullopt, c.expectedPid)
            << c.name;
        const auto resolved = entries("Dictation paste target resolved");
        ASSERT_FALSE(resolved.isEmpty()) << c.name;
        EXPECT_EQ(resolved.back().metadata.value("paste_target_source"), c.source) << c.name;
    }

    // An editor that quit meanwhile gives way to the front at the stop.
    coordinator.reset();
    frontmost.front = editor;
    make();
    startRecording();
    frontmost.front = own;
    frontmost.terminated = { 10 };
    stop();
    EXPECT_EQ(inserter.restoredTo, own);
}

TEST_F(DictationCoordinatorTest, OwnWindowWithoutTextFocusTargetsThePreviousApplication)
{
    frontmost.front = app(10, "editor", "Editor");
    make().setupHotkeys();
    frontmost.activate(app(20, "corvane", "Corvane"));
    field.element = StartFieldCapture { {}, "AXTextField", "own field", false };
    coordinator->startDictation("hotkey");
    EXPECT_EQ(coordinator->startTargetApp()->pid, 10);
    // That application is not in front: no field is captured.
    EXPECT_FALSE(coordinator->focusedFieldRole());
    coordinator->cancelDictation();

    ownTextFocus = true;
    coordinator->startDictation("hotkey");
    EXPECT_EQ(coordinator->startTargetApp()->pid, 20);
    EXPECT_EQ(coordinator->focusedFieldRole(), QString("AXTextField"));
    coordinator->cancelDictation();
}

TEST_F(DictationCoordinatorTest, APasswordFieldIsNeverCapturedAndLongTextIsCut)
{
    frontmost.front = app(10, "editor", "Editor");
    make();
    field.element = StartFieldCapture { {}, "AXTextField", "hunter2", true };
    coordinator->captureFocusedField();
    EXPECT_FALSE(coordinator->focusedFieldText());
    field.element = StartFieldCapture { {}, "AXTextArea", QString(600, 'x'), false };
    coordinator->captureFocusedField();
    EXPECT_EQ(coordinator->focusedFieldText()->size(), 500);
}

TEST_F(DictationCoordinatorTest, UnusableAudioIsRefusedInItsFixedOrder)
{
    make();
    // A 0-byte file of a 0.1 s recording is empty, not too short.
    microphone.writeFile = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile(path).open(QIODevice::WriteOnly);
    };
    startRecording(100);
    QString file = *microphone.url;
    stop();
    EXPECT_EQ(entries("Dictation 0-byte recording").size(), 1);
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::error);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(outcome(), "recording_stopped_without_transcription");

    // Too short: no error shown, a cancelled event.
    microphone.writeFile = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeToneWav(path, 16000, 1, 0.2, 440);
    };
    startRecording(200);
    file = *microphone.url;
    stop();
    EXPECT_EQ(entries("Dictation skipped: too short").back().metadata.value("duration"), "0.20");
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::idle);
    EXPECT_TRUE(tracked.contains("Dictation - Cancelled"));
    EXPECT_FALSE(QFile::exists(file));

    // Never readable: deleted and reported after a second.
    microphone.writeFile = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not audio yet");
    };
    startRecording(1000);
    file = *microphone.url;
    stop();
    const auto notFinalized = entries("Dictation file not finalized");
    ASSERT_EQ(notFinalized.size(), 1);
    EXPECT_GE(notFinalized[0].metadata.value("probe_ms").toInt(), 1000);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(inserter.inserted.isEmpty());
}

TEST_F(DictationCoordinatorTest, AFileReadableAfterAWhileIsTranscribedAndReportedAsDelayed)
{
    make();
    microphone.writeFile = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not audio yet");
    };
    startRecording(1000);
    const QString file = *microphone.url;
    clock.schedule(150, coordinator.get(), [file] { writeToneWav(file, 16000, 1, 1.0, 440); });
    stop();
    const auto delayed = entries("Dictation file finalize delayed");
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_GT(delayed[0].metadata.value("probe_ms").toInt(), 100);
    EXPECT_EQ(inserter.inserted.size(), 1);

    // Readable at the first test: no such event.
    microphone.writeFile = [](const QString& path) { writeToneWav(path, 16000, 1, 1.0, 440); };
    startRecording(1000);
    stop();
    EXPECT_EQ(entries("Dictation file finalize delayed").size(), 1);
    EXPECT_EQ(inserter.inserted.size(), 2);
}

TEST_F(DictationCoordinatorTest, EmptyTextTellsACaptureDefectFromSilence)
{
    struct Case {
        float input;
        float written;
        const char* outcome;
    };
    const Case cases[] = {
        { 0.005f, 0.0049f, "failed" },
        { 0.0049f, 0.0f, "no_speech" },
        { 0.005f, 0.005f, "no_speech" },
        { 0.005f, std::nanf(""), "failed" },
    };
    speech.result.text = "  ";
    make();
    for (const Case& c : cases) {
        microphone.energy = { c.input, c.written };
        startRecording();
        const QString file = *microphone.url;
        stop();
        EXPECT_EQ(outcome(), c.outcome) << c.input << " " << c.written;
        EXPECT_FALSE(QFile::exists(file));
    }
    EXPECT_EQ(entries("Dictation captured silence").size(), 2);
    EXPECT_TRUE(history->history().isEmpty());
}

TEST_F(DictationCoordinatorTest, FailuresKeepTheAudioForARetryAndTooShortDeletesIt)
{
    make();
    speech.failure = std::make_exception_ptr(std::runtime_error("Audio must be at least 1 second long"));
    startRecording();
    QString file = *microphone.url;
    stop();
    EXPECT_EQ(outcome(), "audio_too_short");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::idle);

    speech.modelReady = false;
    startRecording();
    file = *microphone.url;
    stop();
    EXPECT_EQ(outcome(), "failed");
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(history->history().size(), 1);
    const QString kept = *history->history()[0].audioFilePath;
    EXPECT_TRUE(history->isInRecoveryFolder(kept));
    EXPECT_TRUE(history->history()[0].errorMessage);
    EXPECT_TRUE(tracked.contains("Dictation - Error"));

    // A failing retry of that file records it again and leaves it where it is.
    runTask(coordinator->beginTranscription(kept, std::nullopt, "retry"));
    EXPECT_TRUE(QFile::exists(kept));
    ASSERT_EQ(history->history().size(), 2);
    EXPECT_EQ(history->history()[0].audioFilePath, kept);
    const auto started = entries("Dictation operation started");
    EXPECT_EQ(started.back().metadata.value("route"), "history_retry");
    EXPECT_EQ(started.back().metadata.value("trigger"), "retry");
}

TEST_F(DictationCoordinatorTest, ARecordingCutShortByTheRecorderIsKeptForARetry)
{
    make();
    startRecording();
    const QString file = *microphone.url;
    microphone.recording = false;
    microphone.error = "Recording stopped because the audio device changed.";
    Q_EMIT microphone.recordingCutShort(file, *microphone.error);
    settle();
    EXPECT_EQ(outcome(), "failed");
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(history->history().size(), 1);
    EXPECT_EQ(history->history()[0].errorMessage, microphone.error);
    EXPECT_EQ(coordinator->overlayController().pillState(), DictationPillState::error(*microphone.error));
    EXPECT_FALSE(coordinator->activeOperation());
}

TEST_F(DictationCoordinatorTest, AFailedStartShowsTheErrorAndOffersTheMicrophoneAlertWhenRefused)
{
    microphone.failStart = true;
    microphone.startupError = RecorderError { RecorderError::soundServerDomain, 1, "Access denied" };
    make();
    coordinator->startDictation("pill");
    settle();
    EXPECT_EQ(outcome(), "recording_start_failed");
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(coordinator->activeRecordingTrigger(), "hotkey");
    EXPECT_EQ(
        coordinator->overlayController().pillState(), DictationPillState::error("The microphone is not available."));
    EXPECT_FALSE(coordinator->isStartPending());
}

TEST_F(DictationCoordinatorTest, TranscribeTwiceForOneOperationRunsOnce)
{
    make();
    startRecording();
    const QString file = *microphone.url;
    microphone.recording = false;
    auto operation = std::make_shared<DictationOperation>();
    runTask(coordinator->beginTranscription(file, std::nullopt, "hotkey", operation));
    writeToneWav(file, 16000, 1, 1.0, 440);
    runTask(coordinator->beginTranscription(file, std::nullopt, "hotkey", operation));
    EXPECT_EQ(speech.paths.size(), 1);
}

TEST_F(DictationCoordinatorTest, RefreshesOnlyATokenNearItsExpiry)
{
    const qint64 now = 1'800'000'000;
    struct Case {
        QString token;
        bool expiring;
    };
    const Case cases[] = {
        { "two.pieces", true },
        { "a.!!!.c", true },
        { "a." + QString::fromLatin1(QByteArray("{\"exp\":\"soon\"}").toBase64()) + ".c", true },
        { jwt(now + 299), true },
        { jwt(now + 301), false },
        { jwt(now - 10), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationCoordinator::tokenExpiresSoon(c.token, 300, now), c.expiring) << qPrintable(c.token);

    // Local without enhancement never looks at the token.
    token = jwt(0);
    make();
    startRecording();
    stop();
    EXPECT_EQ(refreshes, 0);
    llm = true;
    startRecording();
    stop();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(entries("Dictation operation finished").back().metadata.value("enhancement_result_source"),
        "not_authenticated");
}

TEST_F(DictationCoordinatorTest, CloudWithoutARouteFailsAndAskCountsAsCloud)
{
    provider = TranscriptionProviderType::ask;
    make();
    startRecording();
    stop();
    const auto finished = entries("Dictation operation finished");
    EXPECT_EQ(finished.back().metadata.value("route"), "cloud");
    EXPECT_EQ(finished.back().metadata.value("outcome"), "failed");
}

// A delivery a guard refused (the field moved before the write) keeps the
// dictation in the history, not marked as typed, and the pill says where the
// text went instead of a success; the operation says it was blocked.
TEST_F(DictationCoordinatorTest, ABlockedDeliveryStaysInTheHistory)
{
    make();
    inserter.result = { InsertionOutcome::blocked, "clipboard", "field_changed_before_write", true };
    startRecording();
    stop();
    EXPECT_EQ(outcome(), "delivery_blocked");
    ASSERT_FALSE(history->history().isEmpty());
    EXPECT_FALSE(history->history()[0].text.isEmpty());
    EXPECT_FALSE(history->history()[0].wasInjected);
    const DictationPillState shown = coordinator->overlayController().pillState();
    EXPECT_EQ(shown.kind, DictationPillState::Kind::notice);
    EXPECT_EQ(shown.message,
        QString(
            "The text field changed before the text could be typed; your text is on the clipboard — press Ctrl+V."));
    EXPECT_EQ(entries("Dictation operation finished").back().metadata.value("insertion_reason"),
        "field_changed_before_write");
}

TEST_F(DictationCoordinatorTest, ADuplicateInsertionShowsNoSuccess)
{
    make();
    inserter.result = { InsertionOutcome::duplicateSuppressed, "none", "operation_already_claimed" };
    startRecording();
    stop();
    EXPECT_EQ(outcome(), "duplicate_suppressed");
    EXPECT_NE(coordinator->overlayController().pillState().kind, DictationPillState::Kind::success);
    EXPECT_FALSE(history->history()[0].wasInjected);
}
