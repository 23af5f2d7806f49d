/*
 * Tests the updater's decisions with a scripted driver in place of a real one, so no feed is
 * fetched. A test plays the driver's part, beginning cycles, failing them or calling the delegate
 * directly, and then reads the updater's recovery state, its error context and the recorded log.
 * The fixture's clock, path monitor, recording flag and sleep watcher are the outside inputs that
 * hold back or release a retry. Call make() first, because it fills in the driver and path
 * pointers; bundlePath and useMessageBox must be set before it. After a step that queues work,
 * settle() has to run before the result is checked.
 */
#include "app/update/SoftwareUpdater.h"

#include "app/update/InstallLocationGuard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "platform/power/SleepWatcher.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/app/update/UpdaterTestSupport.h"
#include "tests/support/FakeClock.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeClock;
using test::FakePathMonitor;
using test::FakeRecordingFlag;
using test::RecordingLog;
using test::ScriptedDriver;

// The two feed addresses below are built from this string at start-up, so it must stay above them:
// initialisation within a file follows the order of definition.
const QString kBase = QStringLiteral("https://updates.example.com");
const QString kRelease = kBase + QStringLiteral("/updates/appcast.xml");
const QString kBeta = kBase + QStringLiteral("/updates/beta-appcast.xml");

// Builds the two-level error of a failed feed fetch: an update error outside and the URL error
// beneath it. The outer text is deliberately general, so classification has to come from the
// underlying code. The failing address is the release feed whichever feed the cycle asked for.
UpdateError urlFailure(UrlError::Code code)
{
    auto underlying = std::make_shared<UpdateError>(UpdateError::fromUrlError(UrlError(code, {}, QUrl(kRelease))));
    return UpdateError::update(UpdateError::appcastFetchFailed, QStringLiteral("An error occurred."), underlying);
}

// Handling one event can queue another, as when a coroutine resumes, so several passes are made.
// The fake clock does not move here; timed work also needs clock.advance().
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    SoftwareUpdaterTest()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , sleep(QDBusConnection(QStringLiteral("no-bus")))
        , guard(InstallLocationGuard::Services { log.sink(), [this](const QString&) { return readOnly; } })
    {
    }

    // Can be called more than once in a test. The new updater is fully built before the assignment
    // destroys the old one, and driver and path then refer to the new one's parts.
    SoftwareUpdater& make()
    {
        SoftwareUpdater::Options options;
        options.defaults = &defaults;
        options.clock = &clock;
        options.log = log.sink();
        auto scripted = std::make_unique<ScriptedDriver>();
        driver = scripted.get();
        options.driver = std::move(scripted);
        options.apiBaseURL = kBase;
        auto monitor = std::make_unique<FakePathMonitor>();
        path = monitor.get();
        options.pathMonitor = std::move(monitor);
        options.sleepWatcher = &sleep;
        options.observeApplicationState = false;
        // Stands in for the alert: it records the class shown and returns alertAnswer as it is at
        // that moment, so a test may set the answer after make().
        options.presentRecoveryAlert = [this](UpdateRecovery kind) -> QCoro::Task<int> {
            alerts << kind;
            co_return alertAnswer;
        };
        // Without a presenter the updater shows its own message box.
        if (useMessageBox)
            options.presentRecoveryAlert = nullptr;
        options.openNetworkSettings = [this] { ++networkSettingsOpened; };
        options.installGuard = &guard;
        options.bundlePath = bundlePath;
        updater = std::make_unique<SoftwareUpdater>(std::move(options));
        updater->bindRecordingState(recording);
        settle();
        return *updater;
    }

    // A background cycle that fails with `error` before its appcast loads.
    void failingCycle(const UpdateError& error)
    {
        // begin() returns false when the updater refuses the check, for instance during a
        // recording, so this helper works only while checks are allowed.
        ASSERT_TRUE(driver->begin());
        driver->fail(error);
        settle();
    }

    QList<test::SentRecord> sent(const QString& message) const { return test::recordsNamed(log, message); }

    QTemporaryDir dir;
    UserDefaults defaults;
    FakeClock clock;
    RecordingLog log;
    SleepWatcher sleep;
    bool readOnly = false;
    InstallLocationGuard guard;
    // An ordinary install path, which by itself gives the install guard no reason to appear.
    QString bundlePath = QStringLiteral("/opt/Corvane.app");
    FakeRecordingFlag recording;
    QList<UpdateRecovery> alerts;
    // By default the alert is answered with neither the first button, which checks again after a
    // network failure, nor the second, which opens the network settings.
    int alertAnswer = SoftwareUpdater::thirdButton;
    bool useMessageBox = false;
    int networkSettingsOpened = 0;
    ScriptedDriver* driver = nullptr;
    FakePathMonitor* path = nullptr;
    // Declared last so that it is destroyed first, while the clock, log, guard and recording flag
    // it refers to still exist.
    std::unique_ptr<SoftwareUpdater> updater;
};

TEST_F(SoftwareUpdaterTest, StartsTheDriverAndFollowsTheBetaSettingAtEachRequest)
{
    // Set before make() so that the start-up log entry already names the beta feed.
    defaults.setBool(SoftwareUpdater::betaSettingKey, true);
    make();
    EXPECT_EQ(driver->starts, 1);
    EXPECT_EQ(path->starts, 1);
    const QList<test::SentRecord> created = sent(QStringLiteral("Software updater initialized"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].category, RemoteLogger::Category::update);
    EXPECT_EQ(created[0].metadata.value("feed_url"), kBeta);
    EXPECT_EQ(created[0].metadata.value("automatic_checks"), "true");
    EXPECT_EQ(created[0].metadata.value("automatic_downloads"), "false");

    // Two cycles begin on one updater with the setting switched between them; the driver must be
    // given the beta address first and the release address second.
    ASSERT_TRUE(driver->begin());
    defaults.setBool(SoftwareUpdater::betaSettingKey, false);
    ASSERT_TRUE(driver->begin());
    EXPECT_EQ(driver->feedRequests, (QStringList { kBeta, kRelease }));
}

TEST_F(SoftwareUpdaterTest, CanCheckMirrorsTheDriverWithItsSignal)
{
    make();
    QList<bool> seen;
    QObject::connect(updater.get(), &SoftwareUpdater::canCheckForUpdatesChanged, [&](bool v) { seen << v; });
    EXPECT_TRUE(updater->canCheckForUpdates());
    driver->setCanCheck(false);
    // A repeated value must not signal again: three calls give two entries, false then true. The
    // initial true is not signalled either.
    driver->setCanCheck(false);
    driver->setCanCheck(true);
    EXPECT_EQ(seen, (QList<bool> { false, true }));
}

TEST_F(SoftwareUpdaterTest, NoCheckOrRelaunchWhileRecording)
{
    make();
    recording.set(true);
    EXPECT_FALSE(driver->begin());
    ASSERT_EQ(sent(QStringLiteral("Update check blocked")).size(), 1);
    EXPECT_EQ(sent(QStringLiteral("Update check blocked"))[0].metadata.value("reason"), "recording_in_progress");

    // The manual path is blocked as well, and must stop before the driver is asked, hence zero
    // user checks.
    updater->checkForUpdates();
    EXPECT_EQ(driver->userChecks, 0);
    EXPECT_EQ(sent(QStringLiteral("Manual update check blocked")).size(), 1);

    // Two postponements in one recording: the later continuation replaces the first.
    int first = 0;
    int second = 0;
    AppcastItem item;
    item.displayVersionString = QStringLiteral("2.0");
    UpdaterDelegate& delegate = *driver->delegate();
    EXPECT_TRUE(delegate.shouldPostponeRelaunch(item, [&] { ++first; }));
    EXPECT_TRUE(delegate.shouldPostponeRelaunch(item, [&] { ++second; }));
    EXPECT_EQ(sent(QStringLiteral("Update relaunch postponed"))[0].metadata.value("version"), "2.0");

    // The first end of recording runs the held continuation. The second on-off pair shows that it
    // was cleared when it ran: second stays at 1 and one resume entry is logged.
    recording.set(false);
    recording.set(true);
    recording.set(false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    const QList<test::SentRecord> resumed = sent(QStringLiteral("Deferred update install resumed"));
    ASSERT_EQ(resumed.size(), 1);
    EXPECT_EQ(resumed[0].level, RemoteLogger::Level::warning);
    EXPECT_EQ(resumed[0].metadata.value("reason"), "recording_ended");

    EXPECT_TRUE(driver->begin());
    // With no recording, the delegate answers false and must not keep the callback; otherwise the
    // on-off pair below would run it.
    int held = 0;
    EXPECT_FALSE(delegate.shouldPostponeRelaunch(item, [&] { ++held; }));
    recording.set(true);
    recording.set(false);
    EXPECT_EQ(held, 0);
}

TEST_F(SoftwareUpdaterTest, HarmlessAbortOutcomes)
{
    // Builds an error from a foreign domain, so nothing but its texts can decide the outcome.
    const auto withTexts = [](const char* description, const char* reason = nullptr, const char* suggestion = nullptr) {
        UpdateError e;
        e.domain = QStringLiteral("Elsewhere");
        e.code = 1;
        e.localizedDescription = QString::fromUtf8(description);
        if (reason)
            e.localizedFailureReason = QString::fromUtf8(reason);
        if (suggestion)
            e.localizedRecoverySuggestion = QString::fromUtf8(suggestion);
        return e;
    };
    // An empty outcome means a real error. The updater's own codes decide regardless of text, as
    // "whatever" shows. For foreign errors the description, failure reason and recovery suggestion
    // are each searched, ignoring case even for accented letters. When both meanings occur, as in
    // "No update: the check was cancelled", up_to_date wins.
    const struct {
        UpdateError error;
        std::optional<QString> outcome;
    } cases[] = {
        { UpdateError::update(UpdateError::noUpdateFound, QStringLiteral("whatever")), QStringLiteral("up_to_date") },
        { UpdateError::update(UpdateError::installationCancelled, QStringLiteral("x")), QStringLiteral("cancelled") },
        { UpdateError::update(UpdateError::runningFromDiskImage, QStringLiteral("x")), std::nullopt },
        { withTexts("Vous avez la DERNIÈRE VERSION."), QStringLiteral("up_to_date") },
        { withTexts("Fehler", nullptr, "Vorgang abgebrochen"), QStringLiteral("cancelled") },
        { withTexts("Fehler", "abgebrochen"), QStringLiteral("cancelled") },
        { withTexts("No update: the check was cancelled"), QStringLiteral("up_to_date") },
        { withTexts("You\u2019re up to date"), QStringLiteral("up_to_date") },
        { withTexts("Загрузка отменена"), QStringLiteral("cancelled") },
        { withTexts("The network connection was lost."), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoftwareUpdater::nonErrorOutcome(c.error), c.outcome) << c.error.localizedDescription.toStdString();
}

TEST_F(SoftwareUpdaterTest, AbortsAreSortedAndLogged)
{
    make();
    failingCycle(urlFailure(UrlError::notConnectedToInternet));
    ASSERT_EQ(updater->lastRecovery(), UpdateRecovery::offline);
    const QList<test::SentRecord> aborted = sent(QStringLiteral("Update aborted"));
    ASSERT_EQ(aborted.size(), 1);
    EXPECT_EQ(aborted[0].level, RemoteLogger::Level::error);
    EXPECT_EQ(aborted[0].metadata.value("error_reason"), SoftwareUpdater::abortReason);
    // The entry carries the phase at the moment of the abort; once the cycle is over the context
    // is back to "unknown", as checked below.
    EXPECT_EQ(aborted[0].metadata.value("update_phase"), "appcast");
    EXPECT_EQ(aborted[0].metadata.value("url_error_code"), "-1009");
    EXPECT_EQ(aborted[0].metadata.value("requested_url_source"), "feed_snapshot");
    EXPECT_EQ(updater->errorContext().phase, "unknown");

    // Harmless aborts leave the stored class alone.
    driver->delegate()->didAbort(UpdateError::update(UpdateError::installationCancelled, QStringLiteral("c")));
    driver->delegate()->didAbort(UpdateError::update(UpdateError::noUpdateFound, QStringLiteral("n")));
    EXPECT_EQ(updater->lastRecovery(), UpdateRecovery::offline);
    ASSERT_EQ(sent(QStringLiteral("Update cancelled")).size(), 1);
    EXPECT_EQ(sent(QStringLiteral("Update cancelled"))[0].metadata.value("error_reason"), "cancelled");
    ASSERT_EQ(sent(QStringLiteral("No update available")).size(), 1);
    EXPECT_EQ(sent(QStringLiteral("No update available"))[0].level, RemoteLogger::Level::info);

    // A timeout has no class; the stored one is replaced.
    driver->delegate()->didAbort(urlFailure(UrlError::timedOut));
    EXPECT_EQ(updater->lastRecovery(), std::nullopt);
}

TEST_F(SoftwareUpdaterTest, RecoveryClassesFollowTheChain)
{
    // Depth counts every error in the chain with the URL error innermost: depth 1 is the bare
    // error, depth 3 has two wrappers around it. The wrappers have no URL code of their own, so a
    // class can come only from walking down.
    const auto nested = [](qint64 code, int depth) {
        auto e = std::make_shared<UpdateError>();
        e->domain = UpdateError::urlDomain;
        e->code = code;
        for (int i = 1; i < depth; ++i) {
            auto wrapper = std::make_shared<UpdateError>();
            wrapper->domain = QStringLiteral("Other");
            wrapper->underlying = e;
            e = wrapper;
        }
        return *e;
    };
    // The last row and the -1204 row mark the search limit: a URL error is found as the eighth
    // link but not as the ninth. The codes also mark the edge of the secure connection class,
    // where -1204 belongs and -1205 does not.
    const struct {
        qint64 code;
        int depth;
        std::optional<UpdateRecovery> kind;
    } cases[] = {
        { -1009, 1, UpdateRecovery::offline },
        { -1005, 2, UpdateRecovery::connectionLost },
        { -1000, 1, UpdateRecovery::invalidURL },
        { -1002, 3, UpdateRecovery::invalidURL },
        { -1200, 1, UpdateRecovery::secureConnection },
        { -1204, 8, UpdateRecovery::secureConnection },
        { -1205, 1, std::nullopt },
        { -1001, 1, std::nullopt },
        { -1009, 9, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(recoveryKind(nested(c.code, c.depth)), c.kind) << c.code << " at " << c.depth;
}

TEST_F(SoftwareUpdaterTest, OfflineCycleRetriesOnceThirtySecondsAfterThePathIsBack)
{
    make();
    path->report(false);
    settle();
    failingCycle(urlFailure(UrlError::notConnectedToInternet));
    // Copied, because the entry leaves pending when the retry starts and its id is compared again
    // afterwards.
    const std::optional<UpdateRecoveryState::Retry> pending = updater->networkRecovery().pending;
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->reason, UpdateRecovery::offline);
    EXPECT_EQ(pending->feedURL, kRelease);
    // In seconds, while clock.advance() takes milliseconds: the failure happens at time 0, so the
    // earliest retry is at 30.
    EXPECT_DOUBLE_EQ(pending->notBefore, 30.0);
    const QList<test::SentRecord> pendingLog = sent(QStringLiteral("Update network recovery pending"));
    ASSERT_EQ(pendingLog.size(), 1);
    EXPECT_EQ(pendingLog[0].metadata.value("reason"), "offline");
    EXPECT_EQ(pendingLog[0].metadata.value("recovery_id"), pending->id.toString(QUuid::WithoutBraces).toUpper());

    // Offline: nothing is scheduled, however long it takes.
    clock.advance(120000);
    EXPECT_FALSE(updater->hasScheduledRecovery());
    EXPECT_EQ(driver->backgroundChecks, 0);

    path->report(true);
    settle();
    // The path's return restarts the wait: 120 seconds have passed, plus 30 gives 150. Keeping the
    // old value of 30 would let the retry run at once on a connection that has only just come
    // back.
    EXPECT_DOUBLE_EQ(updater->networkRecovery().pending->notBefore, 150.0);
    // One millisecond short of the due time, to pin the boundary exactly.
    clock.advance(29999);
    EXPECT_EQ(driver->backgroundChecks, 0);
    clock.advance(1);
    EXPECT_EQ(driver->backgroundChecks, 1);
    // Starting the retry moves it from pending to in flight under the same id, which lets the log
    // entries of one recovery be matched.
    ASSERT_TRUE(updater->networkRecovery().inFlight);
    EXPECT_EQ(updater->networkRecovery().inFlight->id, pending->id);
    ASSERT_EQ(sent(QStringLiteral("Update network recovery started")).size(), 1);

    // The retry fails the same way: finished as failed, no new retry.
    failingCycle(urlFailure(UrlError::notConnectedToInternet));
    const QList<test::SentRecord> finished = sent(QStringLiteral("Update network recovery finished"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].metadata.value("outcome"), "failed");
    EXPECT_FALSE(updater->networkRecovery().pending);
    EXPECT_EQ(updater->lastRecovery(), UpdateRecovery::offline);
    // Twice the usual wait passes without another check, so a lasting failure cannot turn into an
    // endless loop of retries.
    clock.advance(60000);
    EXPECT_EQ(driver->backgroundChecks, 1);
}

TEST_F(SoftwareUpdaterTest, NoRetryForLateFailuresTimeoutsOrSecureConnection)
{
    make();
    path->report(true);
    settle();

    ASSERT_TRUE(driver->begin());
    // Once the feed has loaded, a lost connection belongs to a later stage of the cycle, and
    // repeating the feed request is not scheduled for it.
    driver->delegate()->didFinishLoadingAppcast(Appcast {});
    driver->fail(urlFailure(UrlError::networkConnectionLost));
    settle();
    EXPECT_FALSE(updater->networkRecovery().pending);

    // None of these gets an automatic retry, although an invalid address and a failed secure
    // connection do have recovery classes: having a class is not enough.
    for (const UrlError::Code code : { UrlError::timedOut, UrlError::serverCertificateUntrusted, UrlError::badURL }) {
        failingCycle(urlFailure(code));
        EXPECT_FALSE(updater->networkRecovery().pending) << code;
    }
    // A user-information-only cycle never retries.
    ASSERT_TRUE(driver->begin(UpdateCheckKind::updateInformation));
    driver->fail(urlFailure(UrlError::notConnectedToInternet), UpdateCheckKind::updateInformation);
    EXPECT_FALSE(updater->networkRecovery().pending);
    // The path is up and the 30-second wait is long over, so a retry armed by mistake would show
    // here.
    clock.advance(60000);
    EXPECT_EQ(driver->backgroundChecks, 0);
}

TEST_F(SoftwareUpdaterTest, PendingRetryDroppedWhenFeedOrScheduleChanges)
{
    make();
    path->report(true);
    settle();

    failingCycle(urlFailure(UrlError::networkConnectionLost));
    ASSERT_TRUE(updater->networkRecovery().pending);
    // The pending retry remembers the feed it failed on. Switching to beta changes the current
    // address, so the next evaluation must drop the retry instead of asking a feed the user has
    // left.
    defaults.setBool(SoftwareUpdater::betaSettingKey, true);
    updater->evaluateNetworkRecovery();
    EXPECT_FALSE(updater->networkRecovery().pending);

    failingCycle(urlFailure(UrlError::networkConnectionLost));
    ASSERT_TRUE(updater->networkRecovery().pending);
    // No evaluation is called by hand this time: the driver's change of schedule has to reach the
    // updater by itself. A retry is an automatic check, so it must not outlive the setting.
    driver->setAutomaticChecks(false);
    settle();
    EXPECT_FALSE(updater->networkRecovery().pending);
    clock.advance(60000);
    EXPECT_EQ(driver->backgroundChecks, 0);
}

TEST_F(SoftwareUpdaterTest, RetryRefusedForARecordingIsReArmedWithTheSameId)
{
    make();
    path->report(true);
    settle();
    failingCycle(urlFailure(UrlError::notConnectedToInternet));
    const QUuid id = updater->networkRecovery().pending->id;

    // The retry starts; a recording begins before its check is allowed.
    driver->onBackgroundCheck = [this] {
        recording.set(true);
        driver->begin();
    };
    clock.advance(30000);
    ASSERT_EQ(driver->backgroundChecks, 1);
    settle();
    const std::optional<UpdateRecoveryState::Retry> rearmed = updater->networkRecovery().pending;
    ASSERT_TRUE(rearmed);
    EXPECT_EQ(rearmed->id, id);
    // The retry ran at 30 seconds and was put off for another 30, giving 60.
    EXPECT_DOUBLE_EQ(rearmed->notBefore, 60.0);
    const QList<test::SentRecord> finished = sent(QStringLiteral("Update network recovery finished"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].metadata.value("outcome"), "deferred_recording");

    // Nothing runs while recording; the retry runs once it ends.
    driver->onBackgroundCheck = nullptr;
    // Time is now 90 seconds, well past the due time of 60, so the recording alone holds the retry
    // back.
    clock.advance(60000);
    EXPECT_EQ(driver->backgroundChecks, 1);
    recording.set(false);
    settle();
    // The retry is overdue, so no new 30-second wait applies; the smallest clock step is enough to
    // fire it.
    clock.advance(1);
    EXPECT_EQ(driver->backgroundChecks, 2);
}

TEST_F(SoftwareUpdaterTest, WakeAndRecoveredPathReEvaluate)
{
    make();
    path->report(true);
    settle();
    // The driver cannot check, so the retry stays waiting even after its 30 seconds are over.
    driver->setCanCheck(false);
    failingCycle(urlFailure(UrlError::notConnectedToInternet));
    clock.advance(60000);
    EXPECT_EQ(driver->backgroundChecks, 0);

    // The flag changes silently; the wake is what notices.
    driver->canCheck = true;
    Q_EMIT sleep.woke();
    settle();
    clock.advance(1);
    EXPECT_EQ(driver->backgroundChecks, 1);
}

TEST_F(SoftwareUpdaterTest, ManualCheckExplainsTheLastNetworkFailureOnce)
{
    make();
    failingCycle(urlFailure(UrlError::notConnectedToInternet));
    ASSERT_EQ(updater->lastRecovery(), UpdateRecovery::offline);

    alertAnswer = SoftwareUpdater::firstButton;
    updater->checkForUpdates();
    // Checked before settle(): the manual check must drop a pending retry at once, not after the
    // alert is answered, or both could start a check.
    EXPECT_FALSE(updater->networkRecovery().pending);
    settle();
    EXPECT_EQ(alerts, (QList<UpdateRecovery> { UpdateRecovery::offline }));
    EXPECT_EQ(driver->userChecks, 1);
    const QList<test::SentRecord> action = sent(QStringLiteral("Update recovery action"));
    ASSERT_EQ(action.size(), 1);
    // Buttons are logged by their numeric value; the first one is 1000.
    EXPECT_EQ(action[0].metadata.value("action"), "1000");
    EXPECT_EQ(action[0].metadata.value("reason"), "offline");
    EXPECT_EQ(sent(QStringLiteral("Manual update check triggered")).size(), 1);

    // The class was consumed: the next manual check checks directly.
    updater->checkForUpdates();
    settle();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(driver->userChecks, 2);

    failingCycle(urlFailure(UrlError::networkConnectionLost));
    // The second button opens the network settings and starts no check, so the user check count
    // stays at 2.
    alertAnswer = SoftwareUpdater::secondButton;
    updater->checkForUpdates();
    settle();
    EXPECT_EQ(networkSettingsOpened, 1);
    EXPECT_EQ(driver->userChecks, 2);

    // No class and no possible check: nothing happens, nothing is logged.
    driver->setCanCheck(false);
    // The alert above consumed the stored class, so there is nothing to explain and no check to
    // make. The record count is taken first to prove that the call logs nothing at all.
    const qsizetype before = log.records.size();
    updater->checkForUpdates();
    settle();
    EXPECT_EQ(driver->userChecks, 2);
    EXPECT_EQ(log.records.size(), before);
}

TEST_F(SoftwareUpdaterTest, InvalidAddressAlertOffersOnlyOkAndCancel)
{
    // Must be set before make(), which decides there whether the updater gets the scripted alert
    // or shows its own box.
    useMessageBox = true;
    make();
    failingCycle(urlFailure(UrlError::unsupportedURL));
    ASSERT_EQ(updater->lastRecovery(), UpdateRecovery::invalidURL);
    updater->checkForUpdates();
    settle();

    QMessageBox* box = nullptr;
    // The updater keeps the box to itself, so it is found among the application's top-level
    // windows by object name; hidden ones are skipped.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == u"dialog.updateRecovery" && w->isVisible())
            box = qobject_cast<QMessageBox*>(w);
    }
    ASSERT_NE(box, nullptr);
    QStringList labels;
    for (QAbstractButton* b : box->buttons())
        labels << b->text();
    // Button order differs between platforms and styles, so the labels are sorted before
    // comparing.
    labels.sort();
    EXPECT_EQ(labels, (QStringList { QStringLiteral("Cancel"), QStringLiteral("OK") }));
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == u"OK")
            b->click();
    }
    settle();
    const QList<test::SentRecord> action = sent(QStringLiteral("Update recovery action"));
    ASSERT_EQ(action.size(), 1);
    EXPECT_EQ(action[0].metadata.value("reason"), "invalidURL");
    EXPECT_EQ(action[0].metadata.value("action"), "1000");
    // OK is logged as the first button, 1000, yet starts no check: for an invalid address it just
    // closes the alert, unlike the same button after an offline failure.
    EXPECT_EQ(driver->userChecks, 0);
}

TEST_F(SoftwareUpdaterTest, DiskImageAbortHandsOverToTheInstallGuard)
{
    // A read-only location brings up the guard, and so does a path under AppTranslocation even
    // when writable; an ordinary writable path does not.
    const struct {
        const char* bundle;
        bool readOnly;
        bool presented;
    } cases[] = {
        { "/opt/Corvane.app", true, true },
        { "/tmp/AppTranslocation/1234/Corvane.app", false, true },
        { "/opt/Corvane.app", false, false },
    };
    for (const auto& c : cases) {
        bundlePath = QString::fromUtf8(c.bundle);
        readOnly = c.readOnly;
        // The guard remembers that it has appeared in this session, so each case needs a fresh
        // one. Assigning into the member keeps its address, which make() hands to the updater.
        guard = InstallLocationGuard(
            InstallLocationGuard::Services { log.sink(), [this](const QString&) { return readOnly; } });
        make();
        driver->delegate()->didAbort(UpdateError::update(UpdateError::runningFromDiskImage, QStringLiteral("disk")));
        EXPECT_FALSE(guard.didPresentThisSession()) << "the hand-off runs after the callback returns";
        settle();
        EXPECT_EQ(guard.didPresentThisSession(), c.presented) << c.bundle;
    }
}

TEST_F(SoftwareUpdaterTest, ProgressCallbacksMoveThePhaseAndClearTheStoredClass)
{
    make();
    // Leaves the offline class stored, so that its clearing can be seen once the next feed loads.
    failingCycle(urlFailure(UrlError::notConnectedToInternet));
    ASSERT_TRUE(driver->begin());
    AppcastItem item;
    item.displayVersionString = QStringLiteral("2.1");
    item.versionString = QStringLiteral("210");
    item.fileURL = QUrl(QStringLiteral("https://cdn.example/Corvane-2.1.tar.gz?X-Amz-Signature=abc"));
    UpdaterDelegate& d = *driver->delegate();
    Appcast appcast;
    appcast.items << item;
    // The callbacks must come in the driver's real order, because each moves the phase on:
    // selection after loading, archive on download, extraction once downloaded, installation once
    // extracted. Loading the feed also clears the request address and the stored class, since the
    // network has evidently worked.
    d.didFinishLoadingAppcast(appcast);
    EXPECT_EQ(updater->errorContext().phase, "selection");
    EXPECT_FALSE(updater->errorContext().requestURL);
    EXPECT_EQ(updater->lastRecovery(), std::nullopt);
    d.didFindValidUpdate(item);
    // The query part with the signature is cut off before logging.
    EXPECT_EQ(sent(QStringLiteral("Update available"))[0].metadata.value("download_url"),
        "https://cdn.example/Corvane-2.1.tar.gz");
    d.willDownloadUpdate(item, QUrl(QStringLiteral("https://cdn.example/Corvane-2.1.tar.gz?sig=1")));
    EXPECT_EQ(updater->errorContext().phase, "archive");
    // The request now described is the archive download, so a failure from here on is not
    // attributed to the feed address.
    EXPECT_EQ(updater->errorContext().requestSource, QStringLiteral("archive_request"));
    d.didDownloadUpdate(item);
    EXPECT_EQ(updater->errorContext().phase, "extraction");
    d.didExtractUpdate(item);
    EXPECT_EQ(updater->errorContext().phase, "installation");
    d.willInstallUpdate(item);
    EXPECT_EQ(sent(QStringLiteral("Update installing"))[0].level, RemoteLogger::Level::warning);
    // Ending the cycle resets the phase, so that a later error is not reported as part of this
    // installation.
    driver->finish();
    EXPECT_EQ(updater->errorContext().phase, "unknown");
}

} // namespace
} // namespace corvane
