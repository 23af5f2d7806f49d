// The Developer pane over real settings groups, its error and permission
// tools, and Delete All Notes on a store file against a fake server.

#include "app/ui/settings/developer/DeveloperSettingsView.h"
#include "app/look/Theme.h"
#include "app/models/ErrorAlertState.h"
#include "app/settings/AppNotifications.h"
#include "app/settings/DeveloperSettings.h"
#include "app/settings/MeetingSettings.h"
#include "app/settings/SettingsEnums.h"
#include "app/settings/SettingsModel.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsEnvironment.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsPanes.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/developer/DangerZoneView.h"
#include "app/ui/settings/developer/DeleteAllNotesRun.h"
#include "app/ui/settings/developer/ErrorTestingView.h"
#include "app/ui/settings/developer/PermissionTestingView.h"
#include "app/ui/shell/ErrorAlertPresenter.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRecording.h"
#include "core/model/NoteRevision.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/UuidString.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContainer.h"
#include "tests/app/server/APIFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Response = FakeHttpServer::Response;
using DeveloperSettingsView = SettingsUI::DeveloperSettingsView;

// Holds real settings groups over a defaults file in a temporary home, with the view built on
// demand by makeView(). The members' order matters: the groups need `defaults`, which needs
// `home`, and the view is destroyed first because it works on both groups. Tests that need
// particular starting values set them before they call makeView().
class DeveloperPaneTest : public ::testing::Test {
protected:
    SettingsUI::DeveloperSettingsView& makeView(DeveloperSettingsView::Services services = {})
    {
        // The services are moved because they can carry a process runner in a unique_ptr, which
        // cannot be copied. A second call replaces the earlier view.
        view = std::make_unique<SettingsUI::DeveloperSettingsView>(developer, meeting, std::move(services));
        return *view;
    }

    TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    DeveloperSettings developer { defaults };
    MeetingSettings meeting { defaults };
    std::unique_ptr<SettingsUI::DeveloperSettingsView> view;
};

TEST_F(DeveloperPaneTest, TheEnvironmentShowsItsHostAndWarnsOnProduction)
{
    makeView();
    // The spy starts after the view is built, so it counts only what the choices below post.
    QSignalSpy posted(&AppNotifications::shared(), &AppNotifications::apiEnvironmentDidChange);
    // The view is never shown in this test, so isVisible() would be false throughout.
    // isVisibleTo() tells whether the warning would appear if the view were shown.
    EXPECT_TRUE(view->productionWarning()->isVisibleTo(view.get()));
    EXPECT_EQ(view->serverSymbol()->symbol(), QStringLiteral("cloud.fill"));

    view->environmentPicker()->choose(QStringLiteral("Localhost"));
    EXPECT_EQ(defaults.string(QStringLiteral("settings.dev.apiEnvironment")), QStringLiteral("Localhost"));
    EXPECT_EQ(view->serverHost()->text(), QStringLiteral("localhost:3000"));
    EXPECT_EQ(view->serverSymbol()->symbol(), QStringLiteral("laptopcomputer"));
    EXPECT_FALSE(view->productionWarning()->isVisibleTo(view.get()));
    ASSERT_EQ(posted.size(), 1);

    view->environmentPicker()->choose(QStringLiteral("Production"));
    EXPECT_TRUE(view->productionWarning()->isVisibleTo(view.get()));
    EXPECT_EQ(view->serverHost()->text(), DeveloperViewModel::serverHost(APIEnvironment::production));
    // Guards the comparison above it, which two empty strings would also pass.
    EXPECT_FALSE(view->serverHost()->text().isEmpty());
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(developer.apiEnvironment.value(), APIEnvironment::production);
    // The one already chosen posts nothing.
    view->environmentPicker()->choose(QStringLiteral("Production"));
    EXPECT_EQ(posted.size(), 2);
}

// Zero on the slider means Auto and is stored as no value at all: the key disappears from the
// defaults and the setting reads as nullopt, not as 0.
TEST_F(DeveloperPaneTest, ExpectedSpeakersZeroRemovesTheKey)
{
    makeView();
    const QString key = QStringLiteral("settings.meeting.expectedSpeakers");
    EXPECT_EQ(view->speakersText()->text(), QStringLiteral("Auto"));
    EXPECT_EQ(view->speakersSlider()->value(), 0);
    view->speakersSlider()->setValue(3);
    EXPECT_EQ(defaults.integer(key), 3);
    EXPECT_EQ(view->speakersText()->text(), QStringLiteral("3"));
    view->speakersSlider()->setValue(0);
    EXPECT_FALSE(defaults.value(key).isValid());
    EXPECT_EQ(view->speakersText()->text(), QStringLiteral("Auto"));
    EXPECT_EQ(meeting.expectedSpeakers.value(), std::nullopt);
}

TEST_F(DeveloperPaneTest, TheAudioSourceAndThePromptFollowTheirValues)
{
    makeView();
    view->chunkSourcePicker()->choose(QStringLiteral("Mic"));
    EXPECT_EQ(meeting.chunkSource.value(), ChunkSource::microphone);
    EXPECT_EQ(view->chunkSourceSymbol()->symbol(), QStringLiteral("mic.fill"));
    EXPECT_EQ(view->chunkSourceSubtitle()->text(), displayName(ChunkSource::microphone));

    EXPECT_FALSE(view->promptEditor()->isVisibleTo(view.get()));
    view->postProcessSwitch()->click();
    EXPECT_TRUE(meeting.postProcessEnabled.value());
    EXPECT_TRUE(view->promptEditor()->isVisibleTo(view.get()));
    // Each edit of the text goes straight to the defaults; no focus change or save button is
    // involved.
    view->promptText()->setPlainText(QStringLiteral("Keep it short"));
    EXPECT_EQ(defaults.string(QStringLiteral("settings.meeting.postProcessPrompt")), QStringLiteral("Keep it short"));
    // Off hides the editor and keeps the text.
    view->postProcessSwitch()->click();
    EXPECT_FALSE(view->promptEditor()->isVisibleTo(view.get()));
    view->postProcessSwitch()->click();
    EXPECT_EQ(view->promptText()->toPlainText(), QStringLiteral("Keep it short"));

    // Both switches start off here, so one click each stores true.
    view->screenshotsSwitch()->click();
    EXPECT_EQ(defaults.boolValue(QStringLiteral("settings.dev.saveDebugScreenshots")), true);
    view->preserveSwitch()->click();
    EXPECT_EQ(defaults.boolValue(QStringLiteral("settings.dev.preserveIntermediateRecordingFiles")), true);
}

TEST_F(DeveloperPaneTest, ResetMeetingAPIRestoresTheFiveDefaults)
{
    // All five settings get values other than their defaults, so each one has something to
    // restore. autoRecord is changed too, as a setting the reset has to leave alone.
    meeting.chunkSource.set(ChunkSource::system);
    meeting.diarizationSetting.set(QStringLiteral("telephonic"));
    meeting.expectedSpeakers.set(4);
    meeting.postProcessEnabled.set(true);
    meeting.postProcessPrompt.set(QStringLiteral("Terse"));
    meeting.autoRecord.set(true);
    makeView();
    EXPECT_TRUE(view->promptEditor()->isVisibleTo(view.get()));
    view->resetMeetingButton()->click();
    EXPECT_EQ(meeting.chunkSource.value(), ChunkSource::smart);
    EXPECT_EQ(meeting.diarizationSetting.value(), QStringLiteral("meeting"));
    EXPECT_EQ(meeting.expectedSpeakers.value(), std::nullopt);
    // As with the slider at zero, the speaker count goes back to having no key, not to a stored
    // number.
    EXPECT_FALSE(defaults.value(QStringLiteral("settings.meeting.expectedSpeakers")).isValid());
    EXPECT_FALSE(meeting.postProcessEnabled.value());
    EXPECT_EQ(meeting.postProcessPrompt.value(), QString());
    EXPECT_TRUE(meeting.autoRecord.value()); // nothing else
    // The controls were built from the old values, so these checks show that the open pane follows
    // the reset and does not need to be rebuilt.
    EXPECT_FALSE(view->promptEditor()->isVisibleTo(view.get()));
    EXPECT_EQ(view->speakersText()->text(), QStringLiteral("Auto"));
    EXPECT_EQ(view->chunkSourcePicker()->currentValue().toString(), QStringLiteral("Smart"));
    EXPECT_EQ(view->diarizationPicker()->currentValue().toString(), QStringLiteral("meeting"));
}

TEST_F(DeveloperPaneTest, TheOnboardingButtonsCallTheFirstLaunchService)
{
    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::inMemory());
    QStringList calls;
    DeveloperSettingsView::Services services;
    services.model.context = &container.mainContext();
    services.model.resetOnboarding = [&] { calls << QStringLiteral("reset"); };
    services.model.recreateWelcomeNote = [&](ModelContext& context) {
        // Compares addresses, to prove that the service gets the very context the pane was given
        // and not another one from the same container.
        calls << (&context == &container.mainContext() ? QStringLiteral("recreate main") : QStringLiteral("other"));
    };
    makeView(std::move(services));
    view->findChild<QAbstractButton*>(QStringLiteral("settings.developer.resetOnboarding"))->click();
    view->findChild<QAbstractButton*>(QStringLiteral("settings.developer.recreateWelcomeNote"))->click();
    EXPECT_EQ(calls, (QStringList { "reset", "recreate main" }));
}

TEST_F(DeveloperPaneTest, TheErrorButtonsUseTheirOwnAlert)
{
    makeView();
    SettingsUI::ErrorTestingView* tool = view->errorTesting();
    struct Case {
        const char* button;
        APIError::Case error;
        bool retry;
    };
    // One row per button: its name, the error it must raise, and whether the alert offers Retry.
    // Four of the seven do.
    const Case cases[] = {
        { "Network", APIError::Case::networkUnavailable, true },
        { "Timeout", APIError::Case::timeout, true },
        { "Session", APIError::Case::sessionExpired, false },
        { "File", APIError::Case::fileTooLarge, false },
        { "Server", APIError::Case::serverUnavailable, true },
        { "Auth", APIError::Case::invalidCredentials, false },
        { "Transcription", APIError::Case::transcriptionFailed, true },
    };
    // The shared alert state belongs to the whole process, and earlier tests may have used it. The
    // count is therefore compared with its value before the clicks and not with zero.
    const quint64 sharedShows = ErrorAlertState::shared().showCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        SettingsUI::WorkspaceControlButton* button = tool->button(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(tool->errorAlert().currentError());
        EXPECT_EQ(tool->errorAlert().currentError()->errorCase(), c.error);
        EXPECT_TRUE(tool->errorAlert().isPresented());
        EXPECT_EQ(bool(tool->errorAlert().retryAction()), c.retry);
        ASSERT_NE(tool->presenter()->box(), nullptr);
        // Dismissed before the next row, so that each button starts with no alert open and its
        // error cannot be mistaken for the last one.
        tool->errorAlert().dismiss();
    }
    // Each dismissal cleared it.
    EXPECT_FALSE(tool->errorAlert().currentError());
    EXPECT_EQ(ErrorAlertState::shared().showCount(), sharedShows);
    EXPECT_FALSE(ErrorAlertState::shared().isPresented());

    // The alert's Retry logs one line.
    LogCapture log("Settings");
    tool->button(QStringLiteral("Network"))->click();
    QMessageBox* box = tool->presenter()->box();
    ASSERT_NE(box, nullptr);
    // The Retry button is found by its text among the box's buttons.
    QAbstractButton* retry = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("Retry"))
            retry = b;
    ASSERT_NE(retry, nullptr);
    retry->click();
    // Waits instead of checking once, since the action or its log line may come only after the
    // click has returned.
    ASSERT_TRUE(waitUntil([&] { return log.lines().contains(QStringLiteral("Retry tapped")); }));
}

// Answers each run with the next outcome and keeps what it was asked.
class DeveloperFakeRunner final : public ProcessRunner {
public:
    struct Asked {
        QString program;
        QStringList arguments;
    };
    // The record of calls belongs to the test and is held by reference, because the runner itself
    // is moved into the view and can no longer be reached. The vector must exist for as long as
    // run() can be called.
    DeveloperFakeRunner(std::vector<Outcome> outcomes, std::vector<Asked>& asked)
        : m_outcomes(std::move(outcomes))
        , m_asked(asked)
    {
    }
    void run(const QString& program, const QStringList& arguments, std::function<void(Outcome)> done) override
    {
        m_asked.push_back({ program, arguments });
        // The call is recorded first, so its index is the size minus one: the first call makes the
        // size 1 and takes outcome 0. A call beyond the prepared outcomes throws from at().
        const Outcome outcome = m_outcomes.at(m_asked.size() - 1);
        // Answers from the event loop and never inside run(). The test depends on this: right
        // after a click it still has to see the reset in progress. The outcome is captured by
        // value because the local is gone by then.
        QTimer::singleShot(0, [done, outcome] { done(outcome); });
    }

private:
    std::vector<Outcome> m_outcomes;
    std::vector<Asked>& m_asked;
};

TEST_F(DeveloperPaneTest, TccutilOutcomesAreShownWithPlainMarks)
{
    struct Case {
        const char* button;
        ProcessRunner::Outcome outcome;
        QString shown;
        SettingsUI::SettingsLabel::Tone tone;
    };
    // Exit code 0 gives the check mark in the primary tone, exit code 1 is quoted in the warning,
    // and a run whose first field is false shows its error text. U+FE0E after the warning sign
    // asks for its text form instead of a colour emoji.
    const Case cases[] = {
        { "Microphone", { true, 0, {} }, QStringLiteral("\u2713 Reset Microphone - restart app to test"),
            SettingsUI::SettingsLabel::Tone::primary },
        { "ScreenCapture", { true, 1, {} }, QStringLiteral("\u26A0\uFE0E tccutil returned 1 - may need sudo"),
            SettingsUI::SettingsLabel::Tone::secondary },
        { "All", { false, 0, QStringLiteral("No such file or directory") },
            QStringLiteral("\u00D7 Error: No such file or directory"), SettingsUI::SettingsLabel::Tone::secondary },
    };
    std::vector<DeveloperFakeRunner::Asked> asked;
    std::vector<ProcessRunner::Outcome> outcomes;
    for (const Case& c : cases)
        outcomes.push_back(c.outcome);
    DeveloperSettingsView::Services services;
    services.runner = std::make_unique<DeveloperFakeRunner>(outcomes, asked);
    makeView(std::move(services));
    SettingsUI::PermissionTestingView* tool = view->permissionTesting();
    // The output box stays hidden until the first reset has something to say.
    EXPECT_FALSE(tool->outputBox()->isVisibleTo(view.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        tool->button(QString::fromLatin1(c.button))->click();
        // The click returns before the fake runner answers, so the progress state and its text can
        // be checked here without a race.
        EXPECT_TRUE(tool->model().isResetting());
        EXPECT_EQ(tool->outputText()->text(), QStringLiteral("Resetting %1...").arg(QString::fromLatin1(c.button)));
        EXPECT_TRUE(tool->outputBox()->isVisibleTo(view.get()));
        // Each reset must finish before the next click, since the outcomes are handed out in the
        // order of the calls.
        ASSERT_TRUE(waitUntil([&] { return !tool->model().isResetting(); }));
        EXPECT_EQ(tool->outputText()->text(), c.shown);
        EXPECT_EQ(tool->outputText()->tone(), c.tone);
        // Still enabled while a reset runs or after.
        EXPECT_TRUE(tool->button(QString::fromLatin1(c.button))->isEnabled());
    }
    ASSERT_EQ(asked.size(), 3u);
    // Worked out in the same way for whichever program runs the test, because a bare test binary
    // may have no bundle identifier.
    const QString identifier = Bundle::main().identifier().value_or(QStringLiteral("io.velbor.lumenscribe.mac"));
    EXPECT_EQ(asked[0].program, QStringLiteral("/usr/bin/tccutil"));
    EXPECT_EQ(asked[0].arguments, (QStringList { "reset", "Microphone", identifier }));

    // Without a bundle identifier the fallback goes third.
    std::vector<DeveloperFakeRunner::Asked> bare;
    PermissionTestingModel fallback(
        std::make_unique<DeveloperFakeRunner>(std::vector<ProcessRunner::Outcome> { { true, 0, {} } }, bare), QString());
    // The request is checked without running the event loop, so the model has to ask the runner
    // before resetPermission() returns.
    fallback.resetPermission(QStringLiteral("Calendar"));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].arguments, (QStringList { "reset", "Calendar", "io.velbor.lumenscribe.mac" }));
}

TEST_F(DeveloperPaneTest, TheRealToolIsMissingHere)
{
    // No runner is passed, so the request goes to what the model uses by default, not to a fake.
    // The test can only judge a machine where the tool is absent, and it skips itself elsewhere.
    PermissionTestingModel model(nullptr, QStringLiteral("io.velbor.lumenscribe.debug"));
    model.resetPermission(QStringLiteral("All"));
    EXPECT_EQ(model.resetOutput(), QStringLiteral("Resetting All..."));
    ASSERT_TRUE(waitUntil([&] { return !model.isResetting(); }));
    if (QFileInfo::exists(QStringLiteral("/usr/bin/tccutil")))
        GTEST_SKIP() << "this machine has a tccutil";
    // The model's own text starts with U+274C, while the label in the pane shows U+00D7 for the
    // same kind of failure. The plain mark is therefore the view's doing, and isSuccess() works on
    // the model's text.
    EXPECT_TRUE(model.resetOutput().startsWith(QStringLiteral("\u274C Error: "))) << qPrintable(model.resetOutput());
    EXPECT_FALSE(PermissionTestingModel::isSuccess(model.resetOutput()));
}

TEST_F(DeveloperPaneTest, TheSectionIsBuiltOnlyThroughTheFactory)
{
    // With or without teams, the section is left out of the visible ones, though its factory can
    // still build it.
    for (bool teams : { false, true })
        EXPECT_FALSE(visibleSections(teams).contains(SettingsSection::developer));
    SettingsEnvironment environment;
    environment.settings = nullptr;
    // at() throws if the section has no factory. The pane gets no parent, so the unique_ptr owns
    // it.
    std::unique_ptr<QWidget> pane(SettingsPanes::factories().at(SettingsSection::developer)(environment, nullptr));
    EXPECT_NE(qobject_cast<DeveloperSettingsView*>(pane.get()), nullptr);
}

// A store file with notes of every scope, with and without a server copy,
// with recordings and their files, against a fake server.
class DeleteAllNotes : public APITest {
protected:
    // The container is made on a file and not in memory, so that a test can close it, open the
    // same file again and count what was really written.
    DeleteAllNotes()
        : container(
            std::make_unique<ModelContainer>(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath())))
    {
        QDir().mkpath(base());
        // The provider is static and captures this fixture. The destructor has to clear it, or a
        // later test would call into a destroyed object.
        NoteRecording::storageBaseURLProvider = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(base())); };
        // The requests must carry this token, which a test below checks as "Bearer token" in their
        // Authorization header.
        AuthDelegate::shared().accessToken = QStringLiteral("token");
    }
    ~DeleteAllNotes() override { NoteRecording::storageBaseURLProvider = nullptr; }

    QString storePath() const { return home.dataHome() + QStringLiteral("/danger/default.store"); }
    QString base() const { return home.documents(); }
    ModelContext& context() { return container->mainContext(); }

    // `count` notes; those in `onServer` have a server copy.
    std::vector<std::shared_ptr<Note>> seed(int count, const QList<int>& onServer)
    {
        std::vector<std::shared_ptr<Note>> notes;
        for (int i = 0; i < count; ++i) {
            auto note = std::make_shared<Note>();
            note->setTitle(QStringLiteral("Note %1").arg(i));
            context().insert(note);
            if (onServer.contains(i))
                note->setServerId(QUuid::createUuid());
            // The second note belongs to a workspace and the third carries a deletion date, so the
            // counts show that both kinds are deleted as well. With a count of 2 there is no note
            // with a deletion date.
            if (i == 1)
                note->setWorkspaceId(QUuid::createUuid());
            if (i == 2)
                note->setDeletedAt(QDateTime::currentDateTimeUtc());
            auto recording = std::make_shared<NoteRecording>(10.0, 0, std::nullopt);
            // The recording stores a path relative to the storage base, while the file is written
            // under the full path. A count of 5 gives d0.m4a to d4.m4a.
            const QString name = QStringLiteral("recordings/d%1.m4a").arg(i);
            QFile file(base() + u'/' + name);
            QDir().mkpath(QFileInfo(file).absolutePath());
            file.open(QIODevice::WriteOnly);
            file.write("audio");
            file.close();
            recording->setLocalFilePath(name);
            recording->setTranscription(std::make_shared<LocalTranscription>(QStringLiteral("Words")));
            note->addToRecordings(recording);
            // Adds a history entry for each note, so that the tests can check that revisions go
            // along with their notes.
            NoteHistoryStore::captureRevision(*note, NoteRevisionReason::bodySave, context());
            notes.push_back(note);
        }
        context().save();
        return notes;
    }

    // The server answers each note's deletion with its status.
    void answer(const std::map<QString, int>& statuses)
    {
        for (const auto& [id, status] : statuses) {
            // Copied out of the binding because C++17 does not let a lambda capture a structured
            // binding. The handler also has to own the value: it runs after this function has
            // returned, and the map may have been a temporary.
            const int code = status;
            // A 204 answer carries no body, so it gets empty text. The other statuses get an empty
            // JSON object.
            server.on("DELETE", ("/notes/" + id + "/permanent").toStdString(),
                [code](const auto&) { return code == 204 ? Response::text(204, {}) : Response::json(code, "{}"); });
        }
    }

    DeleteAllNotesRun::Services services()
    {
        DeleteAllNotesRun::Services s;
        s.wiper.cancelTranscription = [this](const QUuid&) { ++cancelled; };
        // Files are really removed, through the normal background routine. Only the completion
        // differs: the one passed in is dropped, and the fixture's flag is set instead so that a
        // test can wait for it.
        s.wiper.removeFiles = [this](QStringList paths, std::function<void()>) {
            LocalDataWiper::removeFilesInBackground(paths, [this] { filesRemoved = true; });
        };
        return s;
    }

    QStringList files() const { return QDir(base() + QStringLiteral("/recordings")).entryList(QDir::Files); }

    std::unique_ptr<ModelContainer> container;
    int cancelled = 0;
    bool filesRemoved = false;
};

TEST_F(DeleteAllNotes, AnEmptyStoreOffersNoneAndSendsNothing)
{
    SettingsUI::DangerZoneView zone(&context(), services());
    LogCapture log("Settings");
    zone.deleteAllButton()->click();
    ASSERT_NE(zone.confirmation(), nullptr);
    EXPECT_EQ(zone.notesCount(), 0);
    EXPECT_EQ(zone.confirmation()->text(), QStringLiteral("Delete All Notes?"));
    auto* confirm = zone.confirmation()->findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete 0 note(s)"));
    int finished = 0;
    // The run is asynchronous, so its end is seen through this signal. The counter is compared
    // with exactly 1.
    QObject::connect(&zone, &SettingsUI::DangerZoneView::runFinished, [&](const auto&) { ++finished; });
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    // With no notes there is nothing to ask the server, yet the run still finishes and logs its
    // line with a count of 0.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Deleted 0 notes locally and from server")));
}

TEST_F(DeleteAllNotes, CancelKeepsEverything)
{
    seed(2, { 0 });
    SettingsUI::DangerZoneView zone(&context(), services());
    zone.deleteAllButton()->click();
    ASSERT_NE(zone.confirmation(), nullptr);
    EXPECT_EQ(zone.notesCount(), 2);
    zone.confirmation()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    // Keeps the event loop going for a moment, so that a run started by mistake would have time to
    // send a request or delete a note.
    QTest::qWait(20);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(context().fetchCount<Note>(), 2);
}

TEST_F(DeleteAllNotes, RejectedServerDeletionsStillGoLocally)
{
    // The test keeps its own shared pointers, which is why the ids can still be read from the
    // notes after the run has deleted them.
    const auto notes = seed(5, { 0, 1, 2, 3, 4 });
    std::map<QString, int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses[uuidString(notes[i]->id())] = (i == 1 || i == 3) ? (i == 1 ? 500 : 401) : 204;
    answer(statuses);
    LogCapture log("Settings");
    const DeleteAllNotesRun::Summary summary = runTask(DeleteAllNotesRun::run(context(), services()));
    EXPECT_TRUE(summary.completed);
    EXPECT_EQ(summary.notes, 5);
    EXPECT_EQ(summary.serverFailures, 2);
    EXPECT_EQ(summary.line, QStringLiteral("Deleted 5 notes locally, 2 failed on server"));
    EXPECT_TRUE(log.lines().contains(summary.line));
    // One request per note, upper-case ids, the 401 not retried.
    const auto requests = server.requests();
    // Exactly five requests for five notes: a retry after either failure would make it six or
    // more. The paths are compared in order, so the deletions must be sent in the order of the
    // notes.
    ASSERT_EQ(requests.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(requests[i].path, ("/notes/" + uuidString(notes[i]->id()) + "/permanent").toStdString());
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer token");
    }
    // Transcription is cancelled once for each note, including those whose server deletion failed.
    EXPECT_EQ(cancelled, 5);
    // The files go in the background and may still be there when the run returns, so the test
    // waits for the flag before it lists the folder.
    ASSERT_TRUE(waitUntil([&] { return filesRemoved; }));
    EXPECT_TRUE(files().isEmpty());
    // Closes the store before the same file is opened again. The counts below then come from the
    // disk and not from objects the old context still holds.
    container.reset();
    ModelContainer reopened(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    EXPECT_EQ(reopened.mainContext().fetchCount<Note>(), 0);
    EXPECT_EQ(reopened.mainContext().fetchCount<NoteRecording>(), 0);
    EXPECT_EQ(reopened.mainContext().fetchCount<LocalTranscription>(), 0);
    EXPECT_EQ(reopened.mainContext().fetchCount<NoteRevision>(), 0);
}

TEST_F(DeleteAllNotes, NotesWithoutAServerCopySendNoRequest)
{
    const auto notes = seed(3, { 1 });
    answer({ { uuidString(notes[1]->id()), 204 } });
    const DeleteAllNotesRun::Summary summary = runTask(DeleteAllNotesRun::run(context(), services()));
    // Two of the three notes were never on the server, but they do not count as failures, so the
    // summary reports plain success.
    EXPECT_EQ(summary.line, QStringLiteral("Deleted 3 notes locally and from server"));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(context().fetchCount<Note>(), 0);
}

TEST_F(DeleteAllNotes, AFailedSaveKeepsTheNotesAndTheirFiles)
{
    seed(2, {});
    DeleteAllNotesRun::Services s = services();
    // Replaces only the save step. The deletions are made in the context as usual and then fail to
    // reach the disk, which is the moment at which files and notes could drift apart.
    s.wiper.save = [](ModelContext&) { throw std::runtime_error("disk full"); };
    LogCapture log("Settings");
    const DeleteAllNotesRun::Summary summary = runTask(DeleteAllNotesRun::run(context(), s));
    EXPECT_FALSE(summary.completed);
    EXPECT_TRUE(summary.line.startsWith(QStringLiteral("Failed to delete notes: ")));
    // The failed run must leave no pending deletions behind, or the next save of this context
    // would carry them out after all.
    EXPECT_FALSE(context().hasChanges());
    QTest::qWait(20);
    // Files may go only after a successful save. Removed earlier, they would leave two notes in
    // the store whose recordings have no audio. The short wait before this gives a wrongly started
    // removal time to show.
    EXPECT_FALSE(filesRemoved);
    EXPECT_EQ(files().size(), 2);
    container.reset();
    ModelContainer reopened(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
    EXPECT_EQ(reopened.mainContext().fetchCount<Note>(), 2);
}

TEST_F(DeleteAllNotes, TheRunOutlivesThePane)
{
    const auto notes = seed(2, { 0 });
    // The 200 ms delay keeps the run waiting for the server while the view is destroyed below.
    server.on("DELETE", ("/notes/" + uuidString(notes[0]->id()) + "/permanent").toStdString(), [](const auto&) {
        Response r = Response::text(204, {});
        r.delayMs = 200;
        return r;
    });
    auto zone = std::make_unique<SettingsUI::DangerZoneView>(&context(), services());
    // Starts the run directly, without the confirmation box.
    zone->deleteAllNotes();
    zone.reset();
    // The fetch count reaches zero only if the run goes on after the view is gone, so it must hold
    // nothing that belongs to the view.
    ASSERT_TRUE(waitUntil([&] { return context().fetchCount<Note>() == 0; }));
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// For review: the pane with the local server, post-processing with a prompt
// and a successful reset, in both schemes.
TEST_F(DeveloperPaneTest, GalleryForReview)
{
    // One prepared outcome is enough, because only one reset is asked for below; a second would
    // throw in the fake runner.
    std::vector<DeveloperFakeRunner::Asked> asked;
    DeveloperSettingsView::Services services;
    services.runner = std::make_unique<DeveloperFakeRunner>(
        std::vector<ProcessRunner::Outcome> { { true, 0, {} } }, asked);
    // The settings are filled in before the view is made, so the pane opens with the editor and
    // the speaker count already showing.
    developer.apiEnvironment.set(APIEnvironment::localhost);
    meeting.postProcessEnabled.set(true);
    meeting.postProcessPrompt.set(QStringLiteral("Remove filler words and keep speaker names."));
    meeting.expectedSpeakers.set(3);
    makeView(std::move(services));
    view->permissionTesting()->button(QStringLiteral("Microphone"))->click();
    // The picture should show the finished result and not the progress text, so the reset has to
    // end before anything is drawn.
    ASSERT_TRUE(waitUntil([&] { return !view->permissionTesting()->model().isResetting(); }));
    // The pictures go to the folder named by the environment variable, or to one under the
    // system's temporary folder if it is not set.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    view->resize(720, 1900);
    // Gives the inner widget its full preferred height, so that grabbing it takes in the whole
    // pane and not just the part a window would show.
    view->widget()->resize(720, view->widget()->sizeHint().height());
    view->show();
    for (const AppTheme theme : { AppTheme::light, AppTheme::dark }) {
        Theme::shared().setPreference(theme);
        // Lets the theme change reach the widgets before the picture is taken; otherwise it could
        // still show the colours of the previous scheme.
        QCoreApplication::processEvents();
        const QString name = theme == AppTheme::dark ? QStringLiteral("developer-dark.png")
                                                     : QStringLiteral("developer-light.png");
        // save() returns false when the file cannot be written, so an unwritable folder fails the
        // test.
        EXPECT_TRUE(view->widget()->grab().save(QDir(folder).filePath(name)));
    }
    // The theme is shared by the whole process and would otherwise stay dark for the tests that
    // follow.
    Theme::shared().setPreference(AppTheme::system);
}

} // namespace
} // namespace corvane::test
