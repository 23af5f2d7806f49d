/*
 * Checks the telemetry a dictation leaves in the log: which metadata a line carries, how often it
 * is written, and how audio durations become fields. The tests call the coordinator or a static or
 * value-type helper directly, then compare the returned fields or the entries logged under a given
 * message. Where the coordinator is used, make() runs before the first call to it.
 */
#include "tests/app/dictation/DictationFixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {
class DictationTelemetryTest : public DictationFixture { };
} // namespace

TEST_F(DictationTelemetryTest, OperationLinesCarryTheOperationOrOnlyTheirOwnProperties)
{
    make();
    // With a null operation the line carries just the caller's pairs. The exact comparison below
    // would fail if any operation field slipped in.
    coordinator->logOperationEvent(
        nullptr, "plain", RemoteLogger::Level::info, RemoteLogger::Category::dictation, { { "k", "v" } });
    auto operation = std::make_shared<DictationOperation>();
    operation->route = "local";
    operation->recognitionHints = RemoteLogger::Metadata { { "hint_count", "3" } };
    // The caller's "route" and "operation_id" clash with the operation's own, and the operation
    // wins: route comes out as "local", not "mine". Its recognition hints are merged into the same
    // line.
    coordinator->logOperationEvent(operation.get(), "scoped", RemoteLogger::Level::warning,
        RemoteLogger::Category::dictation, { { "route", "mine" }, { "operation_id", "mine" } });
    const auto plain = entries("plain");
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].metadata, (RemoteLogger::Metadata { { "k", "v" } }));
    const auto scoped = entries("scoped");
    ASSERT_EQ(scoped.size(), 1);
    EXPECT_EQ(scoped[0].metadata.value("route"), "local");
    EXPECT_EQ(scoped[0].metadata.value("operation_id"), operation->id);
    EXPECT_EQ(scoped[0].metadata.value("hint_count"), "3");
    EXPECT_EQ(scoped[0].level, RemoteLogger::Level::warning);
    EXPECT_EQ(operation->id, operation->id.toUpper());
}

TEST_F(DictationTelemetryTest, AnOperationFinishesOnceWithItsDeliveryMode)
{
    make();
    auto operation = std::make_shared<DictationOperation>();
    // One watchdog episode gives one outcome line, even though the operation is finished twice
    // below.
    operation->watchdogEpisodes = { "E1" };
    operation->recordInsertion({ InsertionOutcome::pasteDispatched, "clipboard", "paste_sent" });
    coordinator->finishOperation(operation, "paste_dispatched");
    // The first finish settles the outcome. This second one, and the delivery result after it,
    // come too late: one finished entry remains, still with "paste_dispatched", and no enhancement
    // result is logged.
    coordinator->finishOperation(operation, "success");
    coordinator->logDeliveryResult(operation.get(), DictationEnhancementDelivery(), {});
    const auto finished = entries("Dictation operation finished");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].metadata.value("outcome"), "paste_dispatched");
    // Nothing was recorded about a delivery before the finish, so the fields fall back to
    // "not_delivered", "unknown" and "unreported" instead of being left out.
    EXPECT_EQ(finished[0].metadata.value("delivery_outcome"), "not_delivered");
    EXPECT_EQ(finished[0].metadata.value("insertion_method"), "clipboard");
    EXPECT_EQ(finished[0].metadata.value("transcription_outcome"), "success");
    EXPECT_EQ(finished[0].metadata.value("enhancement_result"), "unknown");
    EXPECT_EQ(finished[0].metadata.value("enhancement_result_source"), "unreported");
    EXPECT_EQ(entries("Hotkey watchdog outcome").size(), 1);
    EXPECT_TRUE(entries("Dictation enhancement result").isEmpty());
    // Insertions recorded after the finish are dropped.
    operation->recordInsertion({ InsertionOutcome::verified, "ax_selected_text", "verified" });
    EXPECT_EQ(operation->insertionMetadata.value("insertion_method"), "clipboard");
}

TEST_F(DictationTelemetryTest, DeliveryRecordsGiveTheirFields)
{
    DictationEnhancementDelivery delivery;
    delivery.kind = DictationEnhancementDelivery::Kind::enhanced;
    delivery.source = "accepted_candidate";
    delivery.serverPolicyVersion = 3;
    auto fields = delivery.telemetry(DictationEnhancementDelivery::Mode::delivered);
    EXPECT_EQ(fields.value("delivery_outcome"), "delivered_enhanced");
    EXPECT_EQ(fields.value("server_dictation_policy_version"), "3");
    EXPECT_EQ(fields.value("delivery_policy_version"), "raw-enhanced-v1");
    // Versions outside the accepted range drop the field altogether, whereas 3 above was written
    // as "3".
    for (qint64 version : { -1LL, 2000000LL }) {
        delivery.serverPolicyVersion = version;
        EXPECT_FALSE(delivery.telemetry(DictationEnhancementDelivery::Mode::omitted)
                         .contains("server_dictation_policy_version"));
    }
    // An unknown kind is still reported as "unknown" in delivered mode, but omitted mode leaves
    // the key out.
    delivery.kind = DictationEnhancementDelivery::Kind::unknown;
    EXPECT_EQ(delivery.telemetry(DictationEnhancementDelivery::Mode::delivered).value("delivery_outcome"), "unknown");
    EXPECT_FALSE(delivery.telemetry(DictationEnhancementDelivery::Mode::omitted).contains("delivery_outcome"));

    make();
    delivery.kind = DictationEnhancementDelivery::Kind::raw;
    // A raw delivery is logged under a message of its own, with the result but without a
    // delivery_outcome.
    coordinator->logDeliveryResult(nullptr, delivery, { { "x", "1" } });
    const auto raw = entries("Dictation raw fallback");
    ASSERT_EQ(raw.size(), 1);
    EXPECT_EQ(raw[0].metadata.value("enhancement_result"), "raw");
    EXPECT_FALSE(raw[0].metadata.contains("delivery_outcome"));
    coordinator->logDictationSuccess(nullptr, {});
    EXPECT_EQ(entries("Dictation success")[0].metadata.value("delivery_outcome"), "unknown");
}

TEST_F(DictationTelemetryTest, AudioDurationsAreMeasuredFromTheFile)
{
    const QString tone = QDir(home.path()).filePath("tone.wav");
    writeToneWav(tone, 16000, 1, 2.5, 440);
    const QString empty = QDir(home.path()).filePath("empty.wav");
    writeToneWav(empty, 16000, 1, 0, 440);
    const QString junk = QDir(home.path()).filePath("junk.m4a");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nothing");
    file.close();
    EXPECT_NEAR(*runTask(DictationAudioDuration::measure(tone)).seconds, 2.5, 0.001);
    // A recording of zero length, a file that is no audio, a directory and a web address all give
    // no duration, rather than zero or an exception.
    for (const QString& path : { empty, junk, home.path(), QString("https://example.com/a.m4a") })
        EXPECT_FALSE(runTask(DictationAudioDuration::measure(path)).seconds) << qPrintable(path);
    EXPECT_EQ(DictationAudioDuration::telemetry(std::nullopt).value("audio_duration"), "n/a");
    // Telemetry rounds to one decimal, so 2.46 gives "2.5", while wholeSeconds cuts the fraction
    // off, so 2.99 gives 2.
    EXPECT_EQ(DictationAudioDuration::telemetry(2.46).value("audio_duration"), "2.5");
    EXPECT_EQ(DictationAudioDuration::wholeSeconds(2.99), 2);

    const auto known = DictationAudioDuration::providerTelemetry(2.6, 2.5);
    EXPECT_EQ(known.value("provider_audio_duration"), "2.600");
    // The delta is the provider's figure minus the measured one: 2.6 - 2.5 = "0.100".
    EXPECT_EQ(known.value("provider_audio_duration_delta_seconds"), "0.100");
    // Zero or a negative figure counts as unknown. No delta is written then, although the measured
    // 2.5 is at hand.
    for (double seconds : { 0.0, -1.0 }) {
        const auto unknown = DictationAudioDuration::providerTelemetry(seconds, 2.5);
        EXPECT_EQ(unknown, (RemoteLogger::Metadata { { "provider_audio_duration_known", "false" } }));
    }
}
