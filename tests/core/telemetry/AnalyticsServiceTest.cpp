#include "core/telemetry/AnalyticsService.h"
#include "core/telemetry/AnalyticsEventCatalog.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// What the service handed to its client.
struct ClientLog {
    // `properties` stays optional so that a test can tell "no map handed over" from an empty map.
    struct Tracked {
        QString eventType;
        std::optional<AnalyticsProperties> properties;
    };
    QList<Tracked> tracked;
    QList<AnalyticsIdentify> identifies;
    // An empty entry records a call that cleared the user id, which is different from no call at
    // all.
    QList<std::optional<QString>> userIds;
    int resets = 0;
    int flushes = 0;
    // Counts runs of the factory, which shows whether setup() built a client and whether a
    // repeated setup() built another.
    int created = 0;
};

class RecordingClient final : public AnalyticsClient {
public:
    explicit RecordingClient(ClientLog& log)
        : m_log(log)
    {
    }
    void track(const QString& eventType, const std::optional<AnalyticsProperties>& properties) override
    {
        m_log.tracked.append({ eventType, properties });
    }
    void identify(const AnalyticsIdentify& identify) override { m_log.identifies.append(identify); }
    void setUserId(const std::optional<QString>& userId) override { m_log.userIds.append(userId); }
    void reset() override { ++m_log.resets; }
    void flush() override { ++m_log.flushes; }

private:
    // A reference, because the service owns the client and the test can't read it back. The log
    // must outlive the service, so each test declares the log first.
    ClientLog& m_log;
};

// The factory keeps a reference to `log` and ignores the configuration, so the key passed to
// setup() has no effect on what is recorded.
std::unique_ptr<AnalyticsService> makeService(ClientLog& log, bool enabled = true)
{
    return std::make_unique<AnalyticsService>(enabled, [&log](const AnalyticsClientConfiguration&) {
        ++log.created;
        return std::make_unique<RecordingClient>(log);
    });
}

// An event that carries its own "platform".
struct PlatformEvent final : AnalyticEventRecord<"Test - Platform", EvText<"platform">, EvInt<"count">> {
    using AnalyticEventRecord::AnalyticEventRecord;
};

// The value the service puts into its global properties by itself; no test here sets it.
const AnalyticsValue kPlatform = QStringLiteral("linux");

} // namespace

TEST(AnalyticsServiceProperties, OptionalsNameAndGlobalsMergeAsDocumented)
{
    // Absent optional: no key at all.
    const AnalyticsProperties noTemplate
        = AnalyticsService::eventProperties(NoteEvents::Create(QStringLiteral("library"), false, std::nullopt));
    // Compares the entire map, so an extra key would fail too. The global "platform" is absent
    // because eventProperties() covers only the event's own fields; track() adds the globals.
    EXPECT_EQ(noTemplate,
        (AnalyticsProperties {
            { QStringLiteral("source"), QStringLiteral("library") }, { QStringLiteral("has_template"), false } }));
    const AnalyticsProperties withTitle = AnalyticsService::eventProperties(
        MeetingDetectionEvents::TakeNotes(QStringLiteral("Zoom"), QStringLiteral("Standup")));
    EXPECT_EQ(withTitle.value(QStringLiteral("meeting_title")), AnalyticsValue(QStringLiteral("Standup")));
    EXPECT_FALSE(AnalyticsService::eventProperties(MeetingDetectionEvents::TakeNotes(QStringLiteral("Zoom"), {}))
                     .contains(QStringLiteral("meeting_title")));

    ClientLog log;
    auto service = makeService(log);
    service->setup(QStringLiteral("key"));

    // The event's own "platform" wins over the global one; integers stay integers.
    service->track(PlatformEvent(QStringLiteral("iPadOS"), 3));
    // A record without fields carries only the global properties; `name` is never a property.
    service->track(SettingsEvents::SignOut());
    service->track(SettingsEvents::SpeechLanguageChanged(QStringLiteral("en"), QStringLiteral("de")));
    // ASSERT, because the checks below index three entries.
    ASSERT_EQ(log.tracked.size(), 3);
    EXPECT_EQ(log.tracked[0].eventType, QStringLiteral("Test - Platform"));
    // The event's "iPadOS" replaces the global "linux", and 3 must arrive as a 64-bit integer to
    // compare equal.
    EXPECT_EQ(log.tracked[0].properties,
        (AnalyticsProperties {
            { QStringLiteral("platform"), QStringLiteral("iPadOS") }, { QStringLiteral("count"), qint64(3) } }));
    EXPECT_EQ(log.tracked[1].eventType, QStringLiteral("Settings - Sign Out"));
    EXPECT_EQ(log.tracked[1].properties, (AnalyticsProperties { { QStringLiteral("platform"), kPlatform } }));
    EXPECT_EQ(log.tracked[2].eventType, QStringLiteral("Settings - Speech Language Changed"));
    EXPECT_EQ(log.tracked[2].properties,
        (AnalyticsProperties { { QStringLiteral("from"), QStringLiteral("en") },
            { QStringLiteral("to"), QStringLiteral("de") }, { QStringLiteral("platform"), kPlatform } }));
    for (const auto& tracked : log.tracked)
        EXPECT_FALSE(tracked.properties->contains(QStringLiteral("name")));

    // With nothing to send, no map is handed over at all.
    service->setGlobalProperty(QStringLiteral("platform"), std::nullopt);
    // This event has no fields, and the only global property was removed just above, so nothing is
    // left to merge.
    service->track(SettingsEvents::AccountDeleted());
    EXPECT_EQ(log.tracked.last().properties, std::nullopt);
}

TEST(AnalyticsServiceIdentify, EachValueKeepsItsKindAndOtherKindsAreSkipped)
{
    ClientLog log;
    auto service = makeService(log);
    service->setup(QStringLiteral("key"));
    // The prefixes a_ to f_ keep the values in a known order for the index checks. Six go in and
    // five come out: the date has no matching kind and is skipped.
    service->identify({ { QStringLiteral("a_text"), QStringLiteral("Cloud") }, { QStringLiteral("b_flag"), true },
        { QStringLiteral("c_count"), 42 }, { QStringLiteral("d_big"), qint64(1) << 40 },
        { QStringLiteral("e_ratio"), 0.5 }, { QStringLiteral("f_when"), QDateTime::currentDateTimeUtc() } });
    ASSERT_EQ(log.identifies.size(), 1);
    const auto& set = log.identifies[0].set;
    ASSERT_EQ(set.size(), 5);
    EXPECT_EQ(set[0].second, AnalyticsValue(QStringLiteral("Cloud")));
    EXPECT_EQ(set[1].second, AnalyticsValue(true));
    // A plain int is widened to 64 bits, so the expected value has to be a qint64 as well.
    EXPECT_EQ(set[2].second, AnalyticsValue(qint64(42)));
    // 1 << 40 is beyond 32 bits, and this checks that it stays an integer and isn't turned into a
    // double.
    EXPECT_TRUE(std::holds_alternative<qint64>(set[3].second));
    EXPECT_EQ(set[4].second, AnalyticsValue(0.5));

    // An empty map still sends an (empty) identify operation.
    service->identify({});
    ASSERT_EQ(log.identifies.size(), 2);
    EXPECT_TRUE(log.identifies[1].set.isEmpty());
}

TEST(AnalyticsServiceLifecycle, ResetKeepsOnlyPlatform)
{
    ClientLog log;
    auto service = makeService(log);
    // Global properties can be set before setup(); they live in the service and need no client.
    service->setGlobalProperty(QStringLiteral("plan"), AnalyticsValue(QStringLiteral("pro")));
    service->reset(); // dormant: local state only
    EXPECT_EQ(service->globalEventProperties(), (AnalyticsProperties { { QStringLiteral("platform"), kPlatform } }));
    EXPECT_EQ(log.resets, 0);

    service->setup(QStringLiteral("key"));
    // With "platform" removed first, reset() leaves the map empty: it keeps the entry if there is
    // one but doesn't put it back.
    service->setGlobalProperty(QStringLiteral("platform"), std::nullopt);
    service->setGlobalProperty(QStringLiteral("plan"), AnalyticsValue(QStringLiteral("pro")));
    service->reset();
    EXPECT_TRUE(service->globalEventProperties().isEmpty());
    EXPECT_EQ(log.resets, 1);
}

TEST(AnalyticsServiceLifecycle, DormantDisabledAndRepeatedSetup)
{
    ClientLog log;
    auto service = makeService(log);
    // Before setup events are dropped, not kept for later.
    service->track(SettingsEvents::SignOut());
    service->identify({ { QStringLiteral("x"), 1 } });
    service->setUserId(QStringLiteral("u1"));
    service->flush();
    service->setup(QStringLiteral("key"));
    // The second call is ignored even though its key differs, so the factory has run only once.
    service->setup(QStringLiteral("other"));
    EXPECT_EQ(log.created, 1);
    // Checked after setup(), since calls that had been queued while dormant would have been
    // delivered by now.
    EXPECT_TRUE(log.tracked.isEmpty());
    EXPECT_TRUE(log.identifies.isEmpty());
    EXPECT_TRUE(log.userIds.isEmpty());
    service->setUserId(QStringLiteral("u1"));
    service->setUserId(std::nullopt);
    service->flush();
    // Only the two calls made after setup() appear, and clearing the id is passed on to the client
    // as an empty value.
    EXPECT_EQ(log.userIds, (QList<std::optional<QString>> { QStringLiteral("u1"), std::nullopt }));
    EXPECT_EQ(log.flushes, 1);

    ClientLog previewLog;
    // A disabled service ignores setup(), so no client is ever built and track() has nowhere to
    // send.
    auto preview = makeService(previewLog, false);
    preview->setup(QStringLiteral("key"));
    preview->track(SettingsEvents::SignOut());
    EXPECT_FALSE(preview->hasClient());
    EXPECT_EQ(previewLog.created, 0);
}

TEST(AnalyticsServiceLifecycle, PreviewHostIsOnlyTheValueOne)
{
    const QByteArray saved = qgetenv("XCODE_RUNNING_FOR_PREVIEWS");
    // Kept apart from the value, because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing.
    const bool had = qEnvironmentVariableIsSet("XCODE_RUNNING_FOR_PREVIEWS");
    // Only the exact text "1" turns the service off; "true" and an empty value leave it on.
    const std::pair<const char*, bool> cases[] = { { "1", false }, { "0", true }, { "true", true }, { "", true } };
    for (const auto& [value, enabled] : cases) {
        qputenv("XCODE_RUNNING_FOR_PREVIEWS", value);
        // EXPECT lets the loop carry on after a mismatch, so the test still reaches the lines that
        // restore the environment for later tests in the same process.
        EXPECT_EQ(AnalyticsService::enabledForEnvironment(), enabled) << value;
    }
    qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
    EXPECT_TRUE(AnalyticsService::enabledForEnvironment());
    // Written back only if it was set before; otherwise the unset above already matches the state
    // at the start.
    if (had)
        qputenv("XCODE_RUNNING_FOR_PREVIEWS", saved);
}
