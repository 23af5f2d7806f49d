// The coordinator over the real delivery, cloud and enhancement stages: a
// dictation reaches the focused field, the cloud route and the enhancement
// write into the dictation's own operation, and the sleep lock follows the
// microphone.
#include "tests/app/dictation/DictationFixture.h"

#include "app/dictation/CloudDictationRoute.h"
#include "app/dictation/DictationEnhancement.h"
#include "app/dictation/DictationServerStages.h"
#include "app/dictation/DictationTextDelivery.h"
#include "app/dictation/EdgeEnhancementService.h"
#include "core/net/HttpCall.h"
#include "platform/power/SleepInhibitor.h"
#include "tests/app/dictation/ScriptedOrigin.h"
#include "tests/app/dictation/TextDeliveryFakes.h"
#include "tests/support/FakeHttpServer.h"

#include <QNetworkAccessManager>

using namespace corvane;
using namespace corvane::test;

namespace {

// The lock is a flag, not a count: one release clears it however often it was acquired. The list
// of reasons grows by one with each acquire, so its size shows a lock that was taken and freed
// between two checks of the flag.
class FakeSleepInhibitor final : public SleepInhibitor {
public:
    void acquire(const QString& why) override
    {
        held = true;
        reasons << why;
    }
    void release() override { held = false; }
    bool isHeld() const override { return held; }
    bool held = false;
    QStringList reasons;
};

// Swaps real stages into the fixture. A test calls useRealDelivery or useServerStages before
// make() and sets its scripted answers on the fakes; the sleep lock test calls neither and stays
// with what the fixture provides.
class DictationWiringTest : public DictationFixture {
protected:
    // The coordinator goes first: it holds the stages below.
    ~DictationWiringTest() override { coordinator.reset(); }

    // Text delivery over a fake desktop: the editor of pid 42 has a focused
    // line holding "Hi ".
    void useRealDelivery(bool password)
    {
        // The same pid, 42, goes to the frontmost application, the workspace and the focused line,
        // so the fakes agree on which application owns the field.
        const RunningApplication editor = app(42, "Editor", "Editor");
        frontmost.front = editor;
        workspace.frontmost = editor;
        FakeAccessibility::Field line;
        line.element = fakeElement(QStringLiteral("/line"));
        line.pid = 42;
        line.attributes.role = QStringLiteral("AXTextField");
        line.attributes.value = QStringLiteral("Hi ");
        // The caret stands after the three characters of "Hi " with nothing selected, so an
        // insertion adds to the value and replaces none of it.
        line.attributes.selection = TextRange { 3, 0 };
        line.attributes.enabled = true;
        // Only the subrole and the protected flag change. The value stays "Hi ", so a read of the
        // password field would show up as text.
        if (password) {
            line.attributes.subrole = QStringLiteral("AXSecureTextField");
            line.attributes.protectedContent = true;
        }
        accessibility.focused = line;
        DictationTextDelivery::Dependencies d;
        d.accessibility = &accessibility;
        d.workspace = &workspace;
        d.pasteboard = &pasteboard;
        d.keys = &keys;
        d.clock = &clock;
        d.logEvent = [this](const QString& message, const QMap<QString, QString>& metadata) {
            // The operation is looked up at each event, because one inserter serves one dictation
            // after another. realInserter is created only further down, so the delivery must not
            // log an event before that assignment.
            const std::shared_ptr<DictationOperation> operation = realInserter->deliveringOperation();
            logOperationEvent(*logger, operation.get(), message, RemoteLogger::Level::info,
                RemoteLogger::Category::dictation, metadata);
        };
        // The delivery has to exist first, since the inserter and the focused field are both built
        // on a reference to it. The members are declared in the same order, so it is also
        // destroyed after them.
        delivery = std::make_unique<DictationTextDelivery>(std::move(d));
        realInserter = std::make_unique<TextDeliveryInserter>(*delivery);
        realField = std::make_unique<TextDeliveryFocusedField>(*delivery);
        // The fixture gets plain pointers while the unique_ptr members keep the ownership, which
        // is why the coordinator must be gone before those members are.
        useInserter = realInserter.get();
        useField = realField.get();
    }

    // The edge worker on a local fake server, the origin in memory, both on
    // the test's clock.
    void useServerStages()
    {
        EdgeEnhancementService::Options options;
        options.workerBaseURL = edgeServer.baseUrl().toString();
        options.accessToken = [] { return std::optional<QString>(QStringLiteral("jwt")); };
        options.transport = [this](HttpRequest request, CancellationToken cancellation) {
            // The transfer runs on the system clock because the local server answers over a real
            // connection. The service itself is given the test's clock below, so its own timing
            // moves only when a test moves it.
            return sendHttp(network, std::move(request), Clock::system(), cancellation);
        };
        options.clock = &clock;
        edge = std::make_unique<EdgeEnhancementService>(std::move(options));
        // The cloud route and the enhancement share one edge service and one origin. The requests
        // of both therefore land in the same edgeServer list and the same origin counters.
        cloud = std::make_unique<CloudDictationRoute>(DictationServers { edge.get(), &origin, &clock });
        enhancement = std::make_unique<DictationEnhancement>(DictationServers { edge.get(), &origin, &clock });
        ServerDictationCloudRoute::Settings settings;
        settings.languageSetting = [] { return std::optional<QString>(QStringLiteral("en")); };
        // The rules are read when the route asks, not when it is built, so a test may set them
        // after useServerStages. Disabled rules are left out: with "Kubernetes" enabled and
        // "Disabled" switched off, the list holds one target.
        settings.replacementTargets = [this] {
            QStringList targets;
            for (const DictationReplacementRule& rule : rules->rules()) {
                if (rule.isEnabled)
                    targets << rule.to;
            }
            return targets;
        };
        serverRoute = std::make_unique<ServerDictationCloudRoute>(*cloud, std::move(settings), *logger);
        serverEnhancer = std::make_unique<ServerDictationEnhancer>(
            *enhancement,
            [this] {
                // The count goes up before the service is asked, so it tells how often a warm-up
                // was requested, not how it ended. Nobody waits for the returned promise.
                ++warmUps;
                [[maybe_unused]] const auto warming = edge->warmUpIfNeeded();
            },
            *logger);
        cloudRoute = serverRoute.get();
        enhancer = serverEnhancer.get();
        authenticated = true;
        llm = true;
    }

    // Stops without moving the test's clock, so the cloud deadlines stay
    // far while the local server answers.
    void stopInRealTime() { runTask(coordinator->stopDictation(), 20000); }

    FakeAccessibility accessibility;
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    FakeKeys keys;
    std::unique_ptr<DictationTextDelivery> delivery;
    std::unique_ptr<TextDeliveryInserter> realInserter;
    std::unique_ptr<TextDeliveryFocusedField> realField;

    // Declared ahead of network and of the stages: members are destroyed in reverse, so the
    // services go first, then the client's connections, and the server last.
    FakeHttpServer edgeServer;
    QNetworkAccessManager network;
    ScriptedOrigin origin { clock };
    std::unique_ptr<EdgeEnhancementService> edge;
    std::unique_ptr<CloudDictationRoute> cloud;
    std::unique_ptr<DictationEnhancement> enhancement;
    std::unique_ptr<ServerDictationCloudRoute> serverRoute;
    std::unique_ptr<ServerDictationEnhancer> serverEnhancer;
    int warmUps = 0;
    FakeSleepInhibitor lock;
};

using Response = FakeHttpServer::Response;

} // namespace

TEST_F(DictationWiringTest, TheDictationIsTypedIntoTheFieldFocusedAtItsStart)
{
    useRealDelivery(false);
    speech.result.text = QStringLiteral("there");
    make().setupHotkeys();
    startRecording();
    // The focused element can arrive after the recording has begun. The text and role below are
    // only meaningful once it is there.
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasStartFocusedElement(); }));
    EXPECT_EQ(coordinator->focusedFieldText(), QString("Hi "));
    EXPECT_EQ(coordinator->focusedFieldRole(), QString("AXTextField"));
    stop();

    EXPECT_EQ(accessibility.focused->attributes.value, QString("Hi there"));
    // The caret moves from 3 to 3 + 5 = 8, the end of "Hi there", again with an empty selection.
    EXPECT_EQ(accessibility.focused->attributes.selection, (TextRange { 8, 0 }));
    EXPECT_EQ(accessibility.focusRequests, QStringList { "/line" }) << "the start element is focused again";
    // The text went in through the accessibility selection, as the insertion method below
    // confirms, so the user's clipboard was not touched.
    EXPECT_EQ(pasteboard.writes, 0);
    EXPECT_EQ(outcome(), "success");
    ASSERT_EQ(history->history().size(), 1);
    EXPECT_TRUE(history->history()[0].wasInjected);
    // The delivery's lines belong to the dictation.
    const QString id = entries("Dictation operation finished")[0].metadata.value("operation_id");
    const auto inserted = entries("Dictation insertion result");
    ASSERT_EQ(inserted.size(), 1);
    // The logEvent callback hands over the operation that realInserter is delivering. Comparing
    // its id with that of the finishing line shows that the delivery and the coordinator speak of
    // the same dictation.
    EXPECT_EQ(inserted[0].metadata.value("operation_id"), id);
    EXPECT_EQ(inserted[0].metadata.value("insertion_method"), "ax_selected_text");
    EXPECT_EQ(entries("Dictation element refocus")[0].metadata.value("operation_id"), id);
}

TEST_F(DictationWiringTest, APasswordFieldIsNeitherReadNorTypedInto)
{
    useRealDelivery(true);
    speech.result.text = QStringLiteral("secret");
    make().setupHotkeys();
    startRecording();
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasStartFocusedElement(); }));
    // The element is known but its text is absent, which is not the same as an empty string: an
    // empty field would still have a value.
    EXPECT_FALSE(coordinator->focusedFieldText());
    stop();

    EXPECT_EQ(accessibility.focused->attributes.value, QString("Hi "));
    // The unchanged value alone would not reveal an attempt that had no effect, so accessibility
    // writes and posted keys are both ruled out.
    EXPECT_TRUE(accessibility.writes.isEmpty());
    EXPECT_TRUE(keys.posted().isEmpty());
    EXPECT_EQ(outcome(), "delivery_blocked");
    EXPECT_EQ(
        entries("Dictation insertion result")[0].metadata.value("insertion_reason"), "protected_or_disabled_field");
    // The words are still the user's: in the history, on the clipboard, and
    // a notice says where, for longer than a glance.
    ASSERT_EQ(history->history().size(), 1);
    EXPECT_EQ(history->history()[0].text, QString("secret"));
    EXPECT_FALSE(history->history()[0].wasInjected);
    EXPECT_EQ(pasteboard.string(QStringLiteral("text/plain")), QString("secret"));
    const DictationPillState shown = coordinator->overlayController().pillState();
    EXPECT_EQ(shown.kind, DictationPillState::Kind::notice);
    EXPECT_EQ(shown.message,
        QString("This window does not accept typed text; your text is on the clipboard — press Ctrl+V."));
    // The two steps bracket the dismissal: 100 ms before the limit the notice still stands, and
    // 200 ms later, 100 ms past it, the pill is idle.
    advance(DictationOverlayController::noticeDismissMs - 100);
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::notice);
    advance(200);
    EXPECT_EQ(coordinator->overlayController().pillState().kind, DictationPillState::Kind::idle);
}

TEST_F(DictationWiringTest, TheCloudRouteAnswersIntoTheDictationsOperation)
{
    useServerStages();
    provider = TranscriptionProviderType::cloud;
    // One enabled and one disabled rule: only the target of the first may reach the worker, which
    // gives the hint count of 1 and the prompt "Kubernetes" checked below.
    DictationReplacementRule kept;
    kept.from = "cube";
    kept.to = "Kubernetes";
    DictationReplacementRule off;
    off.from = "x";
    off.to = "Disabled";
    off.isEnabled = false;
    rules->setRules({ kept, off });
    // The raw and the enhanced text differ, so the inserted string shows which of them the
    // coordinator took.
    edgeServer.on("POST", "/dictate", [](const auto&) {
        return Response::json(200,
            R"({"rawText":"call me at 5 pm","enhancedText":"Call me at 5 PM.","model":"llama","edge":"FRA",)"
            R"("whisperMs":90,"llmMs":40})");
    });
    edgeServer.on("GET", "/warmup",
        [](const auto&) { return Response::json(200, R"({"status":"warm","groqTls":true,"duration":3})"); });
    make().setupHotkeys();
    startRecording();
    // Checked before the stop, so the request for a warm-up can only come from the start of the
    // dictation.
    EXPECT_EQ(warmUps, 1) << "an enhanced dictation warms the worker up at its start";
    stopInRealTime();

    // useRealDelivery was not called, so the text ends up in the fixture's own inserter.
    EXPECT_EQ(inserter.inserted, QStringList { "Call me at 5 PM." });
    // The worker's single answer holds transcript and enhancement, so the origin is not asked to
    // transcribe.
    EXPECT_EQ(origin.transcribeCalls, 0);
    const auto finished = entries("Dictation operation finished");
    ASSERT_EQ(finished.size(), 1);
    const auto& f = finished[0].metadata;
    EXPECT_EQ(f.value("outcome"), "success");
    EXPECT_EQ(f.value("route"), "edge_cloud");
    EXPECT_EQ(f.value("enhancement_result_source"), "accepted_candidate");
    EXPECT_EQ(f.value("hint_count"), "1");
    EXPECT_EQ(f.value("language_mode"), "explicit");
    std::optional<FakeHttpServer::Request> dictate;
    // The list also holds the warm-up request, whose place in it is not fixed, so the dictation is
    // found by its path.
    for (const auto& request : edgeServer.requests()) {
        if (request.path == "/dictate")
            dictate = request;
    }
    ASSERT_TRUE(dictate);
    // The id travels in a header, which lets a request at the worker be matched to the log lines
    // of the same dictation.
    EXPECT_EQ(QString::fromStdString(dictate->header("X-Dictation-Operation-ID")), f.value("operation_id"));
    EXPECT_EQ(dictate->part("language")->content, "en");
    EXPECT_EQ(dictate->part("recognitionPrompt")->content, "Kubernetes");
    const auto enhanced = entries("Dictation enhanced");
    ASSERT_EQ(enhanced.size(), 1);
    EXPECT_EQ(enhanced[0].metadata.value("operation_id"), f.value("operation_id"));
}

TEST_F(DictationWiringTest, AnOnDeviceTextIsEnhancedWithTheFieldInItsPrompt)
{
    useServerStages();
    speech.result.text = QStringLiteral("meet at ten");
    field.element = StartFieldCapture { {}, "AXTextArea", "Agenda:", false };
    frontmost.front = app(42, "Editor", "Editor");
    // The worker refuses, so the origin's prompt shows what the field held.
    edgeServer.on("POST", "/enhance", [](const auto&) { return Response::json(400, R"({"error":"bad"})"); });
    edgeServer.on("GET", "/warmup",
        [](const auto&) { return Response::json(200, R"({"status":"warm","groqTls":true,"duration":3})"); });
    origin.enhanced = QStringLiteral("Meet at ten.");
    make().setupHotkeys();
    startRecording();
    // The field's text is captured on its own schedule. Stopping before it is there could build
    // the prompt without it.
    ASSERT_TRUE(waitUntil([&] { return coordinator->focusedFieldText().has_value(); }));
    stopInRealTime();

    EXPECT_EQ(inserter.inserted, QStringList { "Meet at ten." });
    EXPECT_EQ(origin.enhanceCalls, 1);
    EXPECT_TRUE(origin.lastText.contains("<existing_text>Agenda:</existing_text>")) << origin.lastText.toStdString();
    const auto finished = entries("Dictation operation finished");
    ASSERT_EQ(finished.size(), 1);
    // The route names the origin, which gave the accepted text, although the worker was asked
    // first; the request looked up below proves that attempt and carries the same operation id.
    EXPECT_EQ(finished[0].metadata.value("route"), "local_origin_enhancement");
    EXPECT_EQ(finished[0].metadata.value("enhancement_result_source"), "accepted_candidate");
    std::optional<FakeHttpServer::Request> enhance;
    for (const auto& request : edgeServer.requests()) {
        if (request.path == "/enhance")
            enhance = request;
    }
    ASSERT_TRUE(enhance);
    EXPECT_EQ(QString::fromStdString(enhance->header("X-Dictation-Operation-ID")),
        finished[0].metadata.value("operation_id"));
}

TEST_F(DictationWiringTest, TheSleepLockIsHeldOnlyWhileTheMicrophoneRecords)
{
    sleepInhibitor = &lock;
    make().setupHotkeys();
    // The plain stop is repeated at the end, to show that a dictation after a cancel, a sleep and
    // a lost device still takes and frees the lock.
    const QStringList endings { "stop", "cancel", "sleep", "cut short", "stop" };
    for (const QString& ending : endings) {
        SCOPED_TRACE(ending.toStdString());
        startRecording();
        ASSERT_TRUE(microphone.recording);
        EXPECT_TRUE(lock.held);
        if (ending == "stop") {
            stop();
        } else if (ending == "cancel") {
            coordinator->cancelDictation();
        } else if (ending == "sleep") {
            drive(coordinator->handleSystemWillSleep());
        } else {
            // The fake does not stop by itself, so the flag is cleared before the signal: the
            // coordinator then hears of the cut from a microphone that is already silent.
            microphone.recording = false;
            Q_EMIT microphone.recordingCutShort(*microphone.url, QStringLiteral("The device went away."));
        }
        // The cancel and the signal are not awaited above, so pending work gets a chance to run
        // before the lock is checked.
        settle();
        EXPECT_FALSE(lock.held);
    }
    // Five dictations, five reasons: each took the lock exactly once, which the flag alone could
    // not tell.
    EXPECT_EQ(lock.reasons.size(), endings.size());

    // A start that fails never takes the lock; a start cancelled while it
    // is pending neither.
    microphone.failStart = true;
    startRecording();
    EXPECT_FALSE(lock.held);
    microphone.failStart = false;
    // The start now stays pending until the test resolves it, so the stop below arrives before the
    // microphone has begun.
    microphone.holdStart = true;
    coordinator->startDictation(QStringLiteral("hotkey"));
    settle();
    stop();
    // The start succeeds late, after the dictation was already stopped. It must not take the lock,
    // as no later stop would release it.
    microphone.pendingStart->resolve();
    settle();
    EXPECT_FALSE(lock.held);
    // Still five reasons, so neither of the two starts took the lock even for a moment.
    EXPECT_EQ(lock.reasons.size(), endings.size());
}
