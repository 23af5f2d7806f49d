/*
 * Checks how a feature usage event becomes a log record: which extra fields get through, how the
 * event name is formed, and which level the result gives. The record's own values take precedence
 * over extras of the same name. The static helpers are tested alongside, covering the grouping of
 * client names, elapsed time and the fields that describe an error.
 */
#include "core/telemetry/FeatureUsageEvent.h"

#include "platform/network/UrlError.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using Feature = FeatureUsageEvent::Feature;

TEST(FeatureUsageEvent, LogFieldsKeepOnlyAllowedExtrasAndTheRecordWins)
{
    // Of the five extras, note_text is not an allowed key and is dropped. The extra "source" is
    // dropped too, so the constructor's own source is the one logged.
    const FeatureUsageEvent event(Feature::mcp, QStringLiteral("settings_opened"), QStringLiteral("run-1"),
        QStringLiteral("integrations_settings"), std::nullopt, std::nullopt, std::nullopt,
        { { QStringLiteral("client"), QStringLiteral("cursor") }, { QStringLiteral("note_text"), QStringLiteral("x") },
            { QStringLiteral("source"), QStringLiteral("forged") },
            { QStringLiteral("error_domain"), QStringLiteral("d") },
            { QStringLiteral("error_code"), QStringLiteral("7") } });
    // The keys come back in sorted order, not in the order they were passed.
    EXPECT_EQ(event.fields().keys(),
        (QStringList { QStringLiteral("client"), QStringLiteral("error_code"), QStringLiteral("error_domain") }));
    // The event text joins feature and name with a dot. Stage, result and duration were not given,
    // so they must be absent.
    const RemoteLogger::Metadata expected {
        { QStringLiteral("client"), QStringLiteral("cursor") },
        { QStringLiteral("error_domain"), QStringLiteral("d") },
        { QStringLiteral("error_code"), QStringLiteral("7") },
        { QStringLiteral("feature"), QStringLiteral("mcp") },
        { QStringLiteral("event"), QStringLiteral("mcp.settings_opened") },
        { QStringLiteral("usage_run_id"), QStringLiteral("run-1") },
        { QStringLiteral("source"), QStringLiteral("integrations_settings") },
    };
    EXPECT_EQ(event.logFields(), expected);
    // Pins the number of allowed keys, so that adding or removing one needs a deliberate change
    // here.
    EXPECT_EQ(FeatureUsageEvent::allowedFieldKeys().size(), 17);
}

TEST(FeatureUsageEvent, StageResultAndDuration)
{
    // Varies only the duration: -5 is raised to 0, 1234 passes through, and no value leaves the
    // key out.
    const auto fields = [](std::optional<qint64> duration) {
        return FeatureUsageEvent(Feature::screenRecording, QStringLiteral("discovery_shown"), QStringLiteral("r"),
            QStringLiteral("dashboard"), QStringLiteral("shortcut_registration"), QStringLiteral("ok"), duration)
            .logFields();
    };
    EXPECT_EQ(fields(-5).value(QStringLiteral("duration_ms")), QStringLiteral("0"));
    EXPECT_EQ(fields(1234).value(QStringLiteral("duration_ms")), QStringLiteral("1234"));
    EXPECT_FALSE(fields(std::nullopt).contains(QStringLiteral("duration_ms")));
    EXPECT_EQ(fields(1).value(QStringLiteral("event")), QStringLiteral("screen_recording.discovery_shown"));
    EXPECT_EQ(fields(1).value(QStringLiteral("feature")), QStringLiteral("screen_recording"));
    EXPECT_EQ(fields(1).value(QStringLiteral("stage")), QStringLiteral("shortcut_registration"));

    const FeatureUsageEvent bare(Feature::mcp, QStringLiteral("e"), QStringLiteral("r"), QStringLiteral("s"));
    EXPECT_FALSE(bare.logFields().contains(QStringLiteral("stage")));
    EXPECT_FALSE(bare.logFields().contains(QStringLiteral("result")));
}

TEST(FeatureUsageEvent, LevelFollowsTheResultExactly)
{
    // The match is exact, so "Blocked" with a capital is an ordinary info record. A missing result
    // is info as well.
    const struct {
        std::optional<QString> result;
        RemoteLogger::Level level;
    } cases[] = {
        { std::nullopt, RemoteLogger::Level::info },
        { QStringLiteral("blocked"), RemoteLogger::Level::warning },
        { QStringLiteral("Blocked"), RemoteLogger::Level::info },
        { QStringLiteral("failure"), RemoteLogger::Level::error },
        { QStringLiteral("success"), RemoteLogger::Level::info },
    };
    for (const auto& c : cases) {
        const FeatureUsageEvent event(
            Feature::mcp, QStringLiteral("e"), QStringLiteral("r"), QStringLiteral("s"), std::nullopt, c.result);
        EXPECT_EQ(event.logLevel(), c.level) << c.result.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(FeatureUsageEvent, McpClientNames)
{
    // Matching looks for a part of the name and ignores case. When two families occur, as in
    // "cursor wrapping CLAUDE", claude is chosen over cursor. No name at all gives "unknown",
    // while a null or unfamiliar string gives "other".
    const struct {
        std::optional<QString> name;
        const char* family;
    } cases[] = {
        { QStringLiteral("Claude Desktop"), "claude" },
        { QStringLiteral("cursor-vscode"), "cursor" },
        { QStringLiteral("Some Editor"), "other" },
        { std::nullopt, "unknown" },
        { QStringLiteral("cursor wrapping CLAUDE"), "claude" },
        { QStringLiteral("OpenAI Codex"), "codex" },
        { QStringLiteral("Windsurf"), "windsurf" },
        { QStringLiteral("gemini-cli"), "gemini" },
        { QString(), "other" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeatureUsageEvent::mcpClientName(c.name), QString::fromLatin1(c.family));
}

TEST(FeatureUsageEvent, ElapsedMillisecondsAndErrorFields)
{
    test::FakeClock clock;
    clock.advance(10'000);
    // The start is in seconds while the clock is advanced in milliseconds, so the next step of
    // 1'234 must come out as 1234.
    const double start = FeatureUsageEvent::uptimeSeconds(clock);
    clock.advance(1'234);
    EXPECT_EQ(FeatureUsageEvent::elapsedMilliseconds(start, clock), 1234);
    // This start lies almost 59 seconds ahead of the clock, and the negative span is reported as
    // 0.
    EXPECT_EQ(FeatureUsageEvent::elapsedMilliseconds(start + 60, clock), 0);

    const auto longDomain = FeatureUsageEvent::errorFields(QString(100, u'd'), -1001);
    // The domain is cut to 80 characters. The code becomes text with its sign kept.
    EXPECT_EQ(longDomain.value(QStringLiteral("error_domain")), QString(80, u'd'));
    EXPECT_EQ(longDomain.value(QStringLiteral("error_code")), QStringLiteral("-1001"));
    const auto url = FeatureUsageEvent::errorFields(UrlError(UrlError::timedOut));
    EXPECT_EQ(url.value(QStringLiteral("error_domain")), QStringLiteral("corvane.UrlError"));
    EXPECT_EQ(url.value(QStringLiteral("error_code")), QStringLiteral("-1001"));
    // For a plain exception the domain is its type name, with the scope marks "::" written as a
    // dot.
    EXPECT_EQ(FeatureUsageEvent::errorFields(std::runtime_error("x")).value(QStringLiteral("error_domain")),
        QStringLiteral("std.runtime_error"));
}
