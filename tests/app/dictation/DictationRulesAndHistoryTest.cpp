/*
 * Checks the replacement rules and the dictation history against a real defaults store in a test
 * home. Many tests save through one service and build a second on the same store, which stands for
 * restarting the app. Some edit the stored JSON in between, to show that a damaged element costs
 * only itself. The history tests also follow audio files into and out of the recovery folder, with
 * a fake clock for their age, and the last one uses a recording from a process killed midway.
 */
#include "app/dictation/DictationOperation.h"
#include "app/dictation/DictationReplacementService.h"
#include "app/dictation/DictationService.h"
#include "core/media/AudioFileReader.h"
#include "core/media/M4aContainer.h"

#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;

namespace {

// The creation time is fixed so that it can be compared after a reload. No id is set here; the
// tests with an unknown id rely on two calls giving different ones.
DictationReplacementRule rule(QString from, QString to, bool wholeWord = true, bool caseSensitive = false)
{
    DictationReplacementRule r;
    r.from = std::move(from);
    r.to = std::move(to);
    r.wholeWord = wholeWord;
    r.caseSensitive = caseSensitive;
    r.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    return r;
}

class DictationRulesTest : public ::testing::Test {
protected:
    corvane::test::TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
};

} // namespace

TEST_F(DictationRulesTest, AppliesRulesInOrderWithUnicodeWordBoundaries)
{
    struct Case {
        const char* name;
        QList<DictationReplacementRule> rules;
        QString text;
        QString expected;
    };
    // Whole-word matching turns "concatenate cat" into "concatenate dog", and plain matching gives
    // "condogenate dog". The U.S. cases rule out a simple \b around the pattern: between the last
    // dot and a blank there is no such boundary, yet "U.S. today" must match while "U.S.A" must
    // not. Order counts too: a to b followed by b to c turns "a" into "c", the reverse order stops
    // at "b".
    const Case cases[] = {
        { "whole word", { rule("cat", "dog") }, "concatenate cat", "concatenate dog" },
        { "anywhere", { rule("cat", "dog", false) }, "concatenate cat", "condogenate dog" },
        { "case-insensitive", { rule("teh", "the") }, "Teh end", "the end" },
        { "case-sensitive", { rule("teh", "the", true, true) }, "Teh teh", "Teh the" },
        { "dollar and backslash literal (word)", { rule("x", "$1\\n") }, "a x b", "a $1\\n b" },
        { "dollar and backslash literal (plain)", { rule("x", "$1\\n", false) }, "a x b", "a $1\\n b" },
        { "apostrophe joins the word", { rule("cat", "dog") }, "cat's", "cat's" },
        { "punctuation is a boundary", { rule("cat", "dog") }, "cat. (cat)", "dog. (dog)" },
        { "U.S. before a blank", { rule("U.S.", "US") }, "U.S. today", "US today" },
        { "U.S.A is one word", { rule("U.S.", "US") }, "U.S.A", "U.S.A" },
        { "each rule sees the last", { rule("a", "b", false), rule("b", "c", false) }, "a", "c" },
        { "opposite order", { rule("b", "c", false), rule("a", "b", false) }, "a", "b" },
        { "empty from never applies", { rule("", "x", false) }, "abc", "abc" },
    };
    for (const Case& c : cases) {
        // All cases share one store, so a new service first loads the previous case's rules;
        // setRules then replaces the whole list.
        DictationReplacementService service(defaults);
        service.setRules(c.rules);
        service.saveRules();
        EXPECT_EQ(service.applyRules(c.text), c.expected) << c.name;
    }
}

TEST_F(DictationRulesTest, DisabledRulesAreNotCompiledAndToggleCompilesAtOnce)
{
    DictationReplacementService service(defaults);
    DictationReplacementRule off = rule("cat", "dog");
    off.isEnabled = false;
    service.setRules({ off });
    service.saveRules();
    EXPECT_FALSE(service.hasCompiledRule(off.id));
    EXPECT_EQ(service.applyRules("cat"), "cat");
    // The service finds the rule by id and flips its own entry. The local copy stays disabled,
    // which does not matter as only its id is used afterwards.
    service.toggleRule(off);
    EXPECT_TRUE(service.hasCompiledRule(off.id));
    EXPECT_EQ(service.applyRules("cat"), "dog");

    // An id no longer in the list changes and stores nothing.
    const QByteArray stored = *defaults.data(DictationReplacementService::storageKey);
    service.updateRule(rule("x", "y"));
    service.toggleRule(rule("x", "y"));
    // Compares the stored bytes, so adding the unknown rule or changing an existing one would
    // show.
    EXPECT_EQ(*defaults.data(DictationReplacementService::storageKey), stored);
}

TEST_F(DictationRulesTest, LogsTheEnabledCountOnlyWhenTheTextChanged)
{
    DictationReplacementService service(defaults);
    QList<DictationReplacementRule> rules;
    for (const char* word : { "one", "two", "three", "four", "five" })
        rules << rule(word, "X");
    service.setRules(rules);
    service.saveRules();
    // Capturing starts after the rules are saved, so lines from the setup cannot get in.
    corvane::test::LogCapture log("Transcription");
    service.applyRules("nothing here");
    // Only the rule for "two" matches, yet the line says 5: it counts the enabled rules, not those
    // that changed something.
    service.applyRules("only two");
    EXPECT_EQ(log.lines(), QStringList { "Auto-replace applied: 5 rules, text changed" });
}

TEST_F(DictationRulesTest, StoredRulesRoundTripAndOneBadElementKeepsTheRest)
{
    {
        // The block ends this service before the next is built, so what is read back can only come
        // from the store.
        DictationReplacementService service(defaults);
        service.setRules({ rule("cat", "dog"), rule("teh", "the", false, true) });
        service.saveRules();
    }
    DictationReplacementService reloaded(defaults);
    ASSERT_EQ(reloaded.rules().size(), 2);
    EXPECT_EQ(reloaded.rules()[0].from, "cat");
    EXPECT_EQ(reloaded.rules()[0].to, "dog");
    EXPECT_TRUE(reloaded.rules()[0].wholeWord);
    EXPECT_TRUE(reloaded.rules()[1].caseSensitive);
    EXPECT_FALSE(reloaded.rules()[1].wholeWord);
    EXPECT_EQ(reloaded.rules()[0].createdAt, rule("cat", "dog").createdAt);

    QJsonArray array = QJsonDocument::fromJson(*defaults.data(DictationReplacementService::storageKey)).array();
    const QJsonObject first = array.at(0).toObject();
    // Ids are stored in upper case and without braces: 36 characters including the hyphens.
    EXPECT_EQ(first.value("id").toString(), first.value("id").toString().toUpper());
    EXPECT_EQ(first.value("id").toString().size(), 36);
    // Dates are stored as seconds since the start of 2001 in UTC. For 1 March 2026, 09:30, that is
    // 9190 days and 34200 seconds, or 794050200.
    EXPECT_DOUBLE_EQ(first.value("createdAt").toDouble(),
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(rule("a", "b").createdAt));
    QJsonObject broken = first;
    broken.remove("wholeWord");
    // The broken element goes first, so a loader that gave up at the first error would lose both
    // good rules.
    array.insert(0, broken);
    defaults.setData(DictationReplacementService::storageKey, QJsonDocument(array).toJson());
    DictationReplacementService partly(defaults);
    EXPECT_EQ(partly.rules().size(), 2);
    // Both surviving rules must still work, not just be listed: one changes "cat", the other
    // "teh".
    EXPECT_EQ(partly.applyRules("cat teh"), "dog the");
}

namespace {

// Gives the history tests a store, a recovery folder and a fake clock that outlive the services
// built on them.
class DictationHistoryTest : public ::testing::Test {
protected:
    DictationHistoryTest()
    {
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(QString(), info), std::nullopt, o);
    }

    // Each call builds a new service on the same store, recovery folder and clock, so calling it
    // again shows what a restart would load.
    std::unique_ptr<DictationService> make()
    {
        DictationService::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.recoveryDirectory = recovery;
        return std::make_unique<DictationService>(d);
    }
    // Writes five bytes that are not real audio, which is enough for tests that only ask whether
    // the file exists.
    QString tempAudio(const QString& name)
    {
        const QString path = QDir(home.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        return path;
    }
    // A record without an error message counts as a success. The latency of 420 is what a later
    // test looks for after a reload.
    DictationRecord success(const QString& text, QDateTime at)
    {
        DictationRecord r;
        r.text = text;
        r.createdAt = std::move(at);
        r.provider = QStringLiteral("local");
        r.transcriptionLatencyMs = 420;
        return r;
    }

    corvane::test::TestHome home;
    // A fixed starting moment keeps ages and expiry independent of the day the tests run.
    corvane::test::FakeClock clock { QDateTime(QDate(2026, 5, 20), QTime(10, 0), Qt::UTC) };
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    QString recovery = QDir(home.path()).filePath(QStringLiteral("Support/Corvane/DictationRecovery"));
    std::unique_ptr<RemoteLogger> logger;
};

} // namespace

TEST_F(DictationHistoryTest, KeepsTheNewestHundredAndRemovesTheDroppedFailuresAudio)
{
    auto service = make();
    // Saved first, so this failure is the oldest record and the one to go when the limit is
    // passed.
    const auto oldest = service->saveFailedDictation(tempAudio("old.m4a"), "Server error", "Editor", "cloud");
    ASSERT_TRUE(oldest);
    // Makes 101 records in all, one over the limit. The newest is at the front, so "99" leads and
    // the failure drops off the end together with its audio.
    for (int i = 0; i < 100; ++i)
        service->addRecord(success(QString::number(i), clock.now()));
    ASSERT_EQ(service->history().size(), 100);
    EXPECT_EQ(service->history().front().text, "99");
    EXPECT_FALSE(QFile::exists(*oldest));
    // The limit must hold in the store as well, not just in memory.
    EXPECT_EQ(make()->history().size(), 100);
}

TEST_F(DictationHistoryTest, ExpiresFailedAudioAfterSevenDaysOnly)
{
    auto service = make();
    const QString eightDays = *service->saveFailedDictation(tempAudio("a.m4a"), "failed", std::nullopt, "cloud");
    // Puts two days between the failures. After the six days added below, the first is 8 days old
    // and the second 6, one on each side of the seven-day limit.
    clock.advance(2LL * 24 * 3600 * 1000);
    const QString sixDays = *service->saveFailedDictation(tempAudio("b.m4a"), "failed", std::nullopt, "cloud");
    // Far older than seven days but a success, so its age must not matter.
    service->addRecord(success("kept", clock.now().addDays(-20)));
    // A record whose stored path was edited to point elsewhere loses its record, never the file.
    DictationRecord outside = success("outside", clock.now().addDays(-30));
    outside.errorMessage = "failed";
    outside.audioFilePath = tempAudio("outside.m4a");
    service->addRecord(outside);
    // Time passes while the first service is still alive; expiry is checked on a service built
    // afterwards.
    clock.advance(6LL * 24 * 3600 * 1000);

    auto reloaded = make();
    QStringList texts;
    for (const auto& r : reloaded->history())
        texts << r.text;
    // Newest first: "kept" was added after the six-day failure, while the eight-day one and
    // "outside" are gone.
    EXPECT_EQ(texts, QStringList({ "kept", "failed" }));
    EXPECT_FALSE(QFile::exists(eightDays));
    EXPECT_TRUE(QFile::exists(sixDays));
    EXPECT_TRUE(QFile::exists(*outside.audioFilePath));
}

TEST_F(DictationHistoryTest, CountsSuccessesOnFirstStartFromTheHistory)
{
    auto service = make();
    for (int i = 0; i < 3; ++i)
        service->addRecord(success("ok", clock.now()));
    service->saveFailedDictation(tempAudio("a.m4a"), "failed", std::nullopt, "cloud");
    service->saveFailedDictation(tempAudio("b.m4a"), "failed", std::nullopt, "cloud");
    // Without the stored count, the next service has to work it out from the history: five
    // records, two of them failures, gives 3.
    defaults.remove(DictationService::successfulCountKey);
    EXPECT_EQ(make()->successfulDictationCount(), 3);
    // The result is written back, so later starts find a stored count.
    EXPECT_EQ(defaults.integer(DictationService::successfulCountKey), 3);
}

TEST_F(DictationHistoryTest, OneUnreadableRecordKeepsTheOthers)
{
    auto service = make();
    service->addRecord(success("first", clock.now()));
    service->addRecord(success("second", clock.now()));
    QJsonArray array = QJsonDocument::fromJson(*defaults.data(DictationService::historyKey)).array();
    QJsonObject bad = array.at(0).toObject();
    // A string where a boolean belongs makes this copy of "second" unreadable. The 42 appended
    // below is the other kind of damage, an element that is no object at all.
    bad.insert("wasInjected", "yes");
    array.insert(1, bad);
    array.append(42);
    defaults.setData(DictationService::historyKey, QJsonDocument(array).toJson());
    auto reloaded = make();
    ASSERT_EQ(reloaded->history().size(), 2);
    // The good records keep their order around the damaged ones, newest first.
    EXPECT_EQ(reloaded->history()[0].text, "second");
    EXPECT_EQ(reloaded->history()[1].transcriptionLatencyMs, 420);
    EXPECT_EQ(reloaded->history()[1].createdAt, clock.now());
}

TEST_F(DictationHistoryTest, DeleteClearAndMarkTouchOnlyTheirOwnRecords)
{
    auto service = make();
    const QString audio = *service->saveFailedDictation(tempAudio("a.m4a"), "failed", std::nullopt, "cloud");
    service->addRecord(success("ok", clock.now()));
    const QUuid okId = service->history().front().id;
    service->markInjected(okId);
    EXPECT_TRUE(service->history().front().wasInjected);
    // An id that matches no record must remove nothing.
    service->deleteRecord(QUuid::createUuid());
    EXPECT_EQ(service->history().size(), 2);
    // The failure was saved first, so it is at the back; deleting it takes its audio file along.
    service->deleteRecord(service->history().back().id);
    EXPECT_FALSE(QFile::exists(audio));
    EXPECT_EQ(service->history().size(), 1);

    // Clearing without a recovery folder is no failure.
    QDir(recovery).removeRecursively();
    EXPECT_NO_THROW(service->clearHistory());
    EXPECT_TRUE(service->history().isEmpty());
    // The key itself is removed, rather than an empty list being stored.
    EXPECT_FALSE(defaults.contains(DictationService::historyKey));
    EXPECT_EQ(service->successfulDictationCount(), 0);

    // A missing source leaves everything as it was.
    EXPECT_FALSE(service->saveFailedDictation(home.path() + "/gone.m4a", "failed", std::nullopt, "cloud"));
    EXPECT_TRUE(service->history().isEmpty());
}

// The third argument is the total. Without it the transcription time of 300 serves as the total
// and no llm_ms is logged; with 900, llm_ms is the difference, 900 - 300 = 600. A missing provider
// becomes "unknown", and 3.456 seconds is rounded to "3.46".
TEST_F(DictationHistoryTest, LogsCompletionLatencies)
{
    auto service = make();
    service->logCompletion(300, "local", std::nullopt, 3.456);
    service->logCompletion(300, std::nullopt, 900, std::nullopt);
    const auto entries = corvane::test::runTask(logger->recentEntries());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].message, "Dictation completed");
    EXPECT_EQ(entries[0].metadata.value("total_latency_ms"), "300");
    EXPECT_FALSE(entries[0].metadata.contains("llm_ms"));
    EXPECT_EQ(entries[0].metadata.value("duration_seconds"), "3.46");
    EXPECT_EQ(entries[1].metadata.value("provider"), "unknown");
    EXPECT_EQ(entries[1].metadata.value("llm_ms"), "600");
    EXPECT_EQ(entries[1].metadata.value("event_type"), "dictation_latency");
}

// A dictation recorder killed mid-recording (a child process writing the
// real dictation file, paced like a microphone) leaves a file that plays to
// near where it stopped, and the failed-audio recovery takes it: moved into
// the recovery folder, it measures and decodes as the retry will read it.
TEST_F(DictationHistoryTest, ARecordingLeftByACrashPlaysAndIsRecovered)
{
    const QString path = QDir(home.path()).filePath(QStringLiteral("dictation_1.m4a"));
    QProcess child;
    child.start(QStringLiteral(CORVANE_TEST_RECORDER), { path, QStringLiteral("5"), QStringLiteral("dictation") });
    ASSERT_TRUE(child.waitForStarted(5000));
    // The recorder writes at microphone pace, so five seconds of sound take about that long; the
    // limit leaves room for a slow machine.
    ASSERT_TRUE(child.waitForReadyRead(20000));
    // Killing before this line arrives could leave too little in the file for the length checks.
    // SIGKILL cannot be caught, so the recorder gets no chance to close the file properly.
    ASSERT_TRUE(child.readLine().startsWith("written "));
    ::kill(pid_t(child.processId()), SIGKILL);
    // Waits until the process is gone, so nothing writes to the file while it is being probed.
    child.waitForFinished(5000);

    // Everything but the last half-second fragment at most.
    const corvane::test::MediaProbe probe = corvane::test::probeMedia(path);
    EXPECT_EQ(probe.audioStreams, 1);
    EXPECT_EQ(probe.codec, QStringLiteral("aac"));
    // Five seconds less a half-second fragment is 4.5; the bound of 4.4 leaves a little slack.
    EXPECT_GT(probe.seconds, 4.4);
    EXPECT_LE(probe.seconds, 5.0);
    const std::optional<M4aTrackInfo> info = M4aTrackInfo::read(path);
    ASSERT_TRUE(info);
    // The app's own reader must count the same frames as the independent probe, and the first
    // packet must decode as well.
    EXPECT_EQ(info->frames, probe.streamFrames);
    EXPECT_TRUE(info->firstPacketDecodes(path));

    auto service = make();
    // Saving moves the file, so everything that reads the original path has to come before this.
    const std::optional<QString> recovered = service->saveFailedDictation(path, "Network error", "Editor", "cloud");
    ASSERT_TRUE(recovered);
    ASSERT_FALSE(service->history().isEmpty());
    EXPECT_EQ(service->history().front().audioFilePath, *recovered);
    const DictationAudioDuration measured = DictationAudioDuration::measureBlocking(*recovered);
    ASSERT_TRUE(measured.seconds);
    // The length measured after the move must agree with the earlier probe to within 30 ms.
    EXPECT_NEAR(*measured.seconds, probe.seconds, 0.03);
    const std::vector<float> decoded = AudioFileReader::readMono(*recovered, 16000);
    // Decodes the whole recording instead of trusting its header: at 16000 samples a second, 4.4
    // seconds means more than 70400 samples.
    EXPECT_GT(double(decoded.size()) / 16000.0, 4.4);
}
