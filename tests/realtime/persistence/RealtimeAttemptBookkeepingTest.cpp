#include "realtime/journal/RealtimeFinalizationError.h"
#include "tests/realtime/persistence/LivePersistenceFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include <QSet>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Persistence = RealtimeRecordingPersistence;

// Fills the signature so that the whole token has `bytes` UTF-8 bytes.
QString tokenOfLength(const QString& sub, qsizetype bytes)
{
    const QString shortest = liveToken(QStringLiteral(R"({"sub":"%1"})").arg(sub).toUtf8(), QString());
    return shortest + QString(bytes - shortest.size(), QLatin1Char('s'));
}

TEST(RealtimeAccountID, TheAccountIsTheTokensSubjectOrNothing)
{
    const QString upper = QStringLiteral("9B2F6C1E-0D57-4C8E-9A34-1F2E3D4C5B6A");
    const QUuid account(upper);
    struct Case {
        const char* name;
        QString token;
        std::optional<QUuid> expected;
    };
    const Case cases[] = {
        { "upper-case subject", liveToken(QStringLiteral(R"({"sub":"%1"})").arg(upper).toUtf8()), account },
        { "lower-case subject", liveToken(QStringLiteral(R"({"sub":"%1"})").arg(upper.toLower()).toUtf8()), account },
        { "other claims beside it", liveToken(QStringLiteral(R"({"exp":1,"sub":"%1","x":[1]})").arg(upper).toUtf8()),
            account },
        { "8,192 bytes", tokenOfLength(upper, 8192), account },
        { "8,193 bytes", tokenOfLength(upper, 8193), std::nullopt },
        { "two dots in a row", QStringLiteral("e30..sig"), std::nullopt },
        { "two parts", QStringLiteral("e30.e30"), std::nullopt },
        { "four parts", liveToken(R"({"sub":"x"})") + QStringLiteral(".more"), std::nullopt },
        { "a subject that is no UUID", liveToken(R"({"sub":"someone"})"), std::nullopt },
        { "a UUID in braces", liveToken(QStringLiteral(R"({"sub":"{%1}"})").arg(upper).toUtf8()), std::nullopt },
        { "a subject that is no string", liveToken(R"({"sub":42})"), std::nullopt },
        { "no subject", liveToken(R"({"name":"x"})"), std::nullopt },
        { "a payload that is no object", liveToken(R"(["sub"])"), std::nullopt },
        { "a payload that is no JSON", liveToken("not json"), std::nullopt },
        { "a payload that is no Base64", QStringLiteral("e30.*!*.sig"), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Persistence::accountID(c.token), c.expected) << c.name;
}

// Base64url without padding whose length leaves 2 or 3 over, with "-" and "_".
TEST(RealtimeAccountID, UrlSafePayloadsAreDecodedWithPadding)
{
    const QUuid account(QStringLiteral("FBFFFFFF-0D57-4C8E-9A34-1F2E3D4C5B6A"));
    for (const QString& padding : { QString(), QStringLiteral(" "), QStringLiteral("  ") }) {
        const QByteArray payload
            = QStringLiteral(R"({"sub":"%1"%2,"k":"??>>"})").arg(uuidString(account).toLower(), padding).toUtf8();
        const QString token = liveToken(payload);
        EXPECT_EQ(Persistence::accountID(token), account) << qPrintable(token);
    }
}

class RealtimeBookkeepingTest : public LivePersistenceFixture { };

TEST_F(RealtimeBookkeepingTest, WithoutATokenTheStoredOneCounts)
{
    EXPECT_EQ(Persistence::accountID(), account);
    signOut();
    EXPECT_EQ(Persistence::accountID(), std::nullopt);
    KeychainHelper::save(QStringLiteral("not a token"), KeychainHelper::accessTokenAccount);
    EXPECT_EQ(Persistence::accountID(), std::nullopt);
}

TEST_F(RealtimeBookkeepingTest, EveryJournalCoordinatorIsNewAndUnderTheDataFolder)
{
    const auto first = Persistence::journalCoordinator();
    const auto second = Persistence::journalCoordinator();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    const RealtimeAttemptKey key = keyFor(QUuid::createUuid());
    const RealtimeFinalizationRecord record = runTask(first->registerAttempt(key));
    EXPECT_EQ(record.phase, RealtimeFinalizationPhase::pending());
    EXPECT_TRUE(QFile::exists(home.dataHome() + QStringLiteral("/Corvane/RealtimeFinalization/") + uuidString(account)
        + QLatin1Char('/') + uuidString(key.recording.recordingID) + QStringLiteral(".json")));
    EXPECT_EQ(runTask(second->loadRecord(key.recording)), record);
}

TEST_F(RealtimeBookkeepingTest, BeginAttemptRegistersAPendingRecord)
{
    const RealtimeAttemptKey key = keyFor(QUuid::createUuid());
    runTask(Persistence::beginAttempt(key));
    EXPECT_EQ(journalRecord(key.recording), RealtimeFinalizationRecord(key, RealtimeFinalizationPhase::pending()));
    // Once more for the same attempt: still open.
    runTask(Persistence::beginAttempt(key));
}

TEST_F(RealtimeBookkeepingTest, AnAttemptThatIsNotOpenCannotBegin)
{
    const auto expectCancelled = [](const RealtimeAttemptKey& key, const CancellationToken& token, const char* name) {
        try {
            runTask(Persistence::beginAttempt(key, token));
            ADD_FAILURE() << name << ": began";
        } catch (const RealtimeFinalizationError& error) {
            EXPECT_EQ(error.kind(), RealtimeFinalizationError::Case::cancelled) << name;
        }
    };
    const RealtimeAttemptKey decided = keyFor(QUuid::createUuid());
    writeJournal({ decided,
        RealtimeFinalizationPhase::decided(
            RealtimeFinalizationDecision::file(RealtimeFileRecoveryReason::captureGap)) });
    expectCancelled(decided, {}, "decided");
    const RealtimeAttemptKey acknowledged = keyFor(QUuid::createUuid());
    writeJournal({ acknowledged,
        RealtimeFinalizationPhase::acknowledged(RealtimeFinalizationDecision::live(transcriptOf(1000))) });
    expectCancelled(acknowledged, {}, "acknowledged");

    // A cancelled task never reaches the journal.
    CancellationToken cancelled;
    cancelled.cancel();
    const RealtimeAttemptKey fresh = keyFor(QUuid::createUuid());
    expectCancelled(fresh, cancelled, "task cancelled");
    EXPECT_FALSE(journalRecord(fresh.recording));

    // Another attempt of the recording holds the record.
    const RealtimeAttemptKey first = keyFor(QUuid::createUuid());
    runTask(Persistence::beginAttempt(first));
    RealtimeAttemptKey second = first;
    second.attemptID = QUuid::createUuid();
    try {
        runTask(Persistence::beginAttempt(second));
        ADD_FAILURE() << "a second attempt began";
    } catch (const RealtimeFinalizationError& error) {
        EXPECT_EQ(error.kind(), RealtimeFinalizationError::Case::supersededAttempt);
    }
}

TEST_F(RealtimeBookkeepingTest, AGivenUpAttemptCannotBeginAndTouchesNoJournal)
{
    const RealtimeAttemptKey key = keyFor(QUuid::createUuid());
    runTask(Persistence::cancelAttempt(key));
    EXPECT_TRUE(Persistence::isAttemptCancelled(key));
    EXPECT_EQ(journalRecord(key.recording), RealtimeFinalizationRecord(key, RealtimeFinalizationPhase::cancelled()));

    ASSERT_TRUE(QDir(journalRoot().toLocalFile()).removeRecursively());
    try {
        runTask(Persistence::beginAttempt(key));
        ADD_FAILURE() << "began";
    } catch (const RealtimeFinalizationError& error) {
        EXPECT_EQ(error.kind(), RealtimeFinalizationError::Case::cancelled);
    }
    EXPECT_FALSE(QFileInfo::exists(journalRoot().toLocalFile()));
}

TEST_F(RealtimeBookkeepingTest, CancellingKeepsAnAcknowledgedRecord)
{
    const RealtimeAttemptKey key = keyFor(QUuid::createUuid());
    const RealtimeFinalizationRecord done(
        key, RealtimeFinalizationPhase::acknowledged(RealtimeFinalizationDecision::live(transcriptOf(1000))));
    writeJournal(done);
    runTask(Persistence::cancelAttempt(key));
    EXPECT_EQ(journalRecord(key.recording), done);
    EXPECT_TRUE(Persistence::isAttemptCancelled(key));
}

// The memory holds the newest 512; a journal that cannot be written is
// logged and changes nothing about it.
TEST_F(RealtimeBookkeepingTest, TheMemoryKeepsTheNewest512EvenWithoutAJournal)
{
    // A file where the journal's folder would go: every cancel fails.
    QDir().mkpath(home.dataHome());
    QFile blocker(home.dataHome() + QStringLiteral("/Corvane"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture capture("realtime.Persistence");
    std::vector<RealtimeAttemptKey> keys;
    for (int i = 0; i < 513; ++i) {
        keys.push_back(keyFor(QUuid::createUuid()));
        runTask(Persistence::cancelAttempt(keys.back()));
    }
    EXPECT_FALSE(Persistence::isAttemptCancelled(keys.front()));
    EXPECT_TRUE(Persistence::isAttemptCancelled(keys[1]));
    EXPECT_TRUE(Persistence::isAttemptCancelled(keys.back()));
    EXPECT_EQ(capture.lines().size(), 513);

    // The same key twice takes one place: the second is still remembered
    // after 511 more.
    runTask(Persistence::cancelAttempt(keys[1]));
    for (int i = 0; i < 511; ++i)
        runTask(Persistence::cancelAttempt(keys.back()));
    EXPECT_TRUE(Persistence::isAttemptCancelled(keys[1]));
    // The first is current again: it gets as far as the blocked journal.
    try {
        runTask(Persistence::beginAttempt(keys.front()));
        ADD_FAILURE() << "began without a journal";
    } catch (const RealtimeFinalizationError&) {
        ADD_FAILURE() << "still remembered";
    } catch (const std::exception&) {
    }
}

TEST_F(RealtimeBookkeepingTest, StreamEventsBecomeRemoteRecords)
{
    RealtimeStreamLogEvent bare;
    bare.kind = RealtimeStreamLogEvent::Kind::firstText;
    bare.key = keyFor(QUuid(QStringLiteral("11111111-2222-4333-8444-555555555555")));
    bare.acceptedFrames = 3200;
    bare.sentFrames = 1600;
    bare.receivedWordCount = 4;
    bare.elapsedMilliseconds = 812;
    Persistence::logStreamEvent(bare);

    RealtimeStreamLogEvent full = bare;
    full.kind = RealtimeStreamLogEvent::Kind::failed;
    full.platform = RealtimeStreamPlatform::macOS;
    full.backendRequestID = QUuid(QStringLiteral("0c4e3a7b-1f2d-4b6a-9c8e-5d4f3a2b1c0d"));
    full.firstTextMilliseconds = 420;
    full.failure = RealtimeStreamFailure::providerRejected;
    full.providerCode = RealtimeProviderErrorCode::internal_error;
    full.closeCode = 4000;
    full.httpStatus = 503;
    full.billedMilliseconds = 1000;
    Persistence::logStreamEvent(full);

    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].message, QStringLiteral("Realtime firstText"));
    EXPECT_EQ(logs[0].level, RemoteLogger::Level::info);
    EXPECT_EQ(logs[0].category, RemoteLogger::Category::transcription);
    const RemoteLogger::Metadata eight {
        { "event_type", "realtime.client.firstText" },
        { "recording_id", "11111111-2222-4333-8444-555555555555" },
        { "attempt_id", uuidString(bare.key.attemptID) },
        { "platform", "linux" },
        { "accepted_frames", "3200" },
        { "sent_frames", "1600" },
        { "word_count", "4" },
        { "duration_ms", "812" },
    };
    EXPECT_EQ(logs[0].metadata, eight);

    EXPECT_EQ(logs[1].message, QStringLiteral("Realtime failed"));
    RemoteLogger::Metadata fifteen = eight;
    fifteen.insert("event_type", "realtime.client.failed");
    fifteen.insert("platform", "macos");
    fifteen.insert("request_id", "0C4E3A7B-1F2D-4B6A-9C8E-5D4F3A2B1C0D");
    fifteen.insert("first_text_ms", "420");
    fifteen.insert("reason", "providerRejected");
    fifteen.insert("provider_code", "internal");
    fifteen.insert("close_code", "4000");
    fifteen.insert("status_code", "503");
    fifteen.insert("billed_ms", "1000");
    EXPECT_EQ(logs[1].metadata, fifteen);
}

} // namespace
} // namespace corvane::test
