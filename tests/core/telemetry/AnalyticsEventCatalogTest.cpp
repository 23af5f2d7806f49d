/*
 * Checks the catalog of analytics events from three sides: the typed records with their names and
 * field order, the property maps AnalyticsService builds from them, and the descriptors exported
 * as JSON. A record lists its fields, absent optionals included, and eventProperties() then turns
 * them into the map to send, leaving the absent ones out. The export tests read the text back
 * through Qt's JSON parser, and one also searches the raw text, because a parsed object no longer
 * shows the order in which its members were written.
 */
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;

namespace {

// Field labels in the order the record declares them. The lists compared below are sensitive to
// order, so moving a field in a record fails the test.
QStringList labels(const AnalyticEvent& event)
{
    QStringList out;
    for (const AnalyticField& field : event.fields())
        out << field.label;
    return out;
}

} // namespace

TEST(AnalyticsEventCatalog, RecordsListNameThenFieldsInOrder)
{
    const RecordingEvents::Started started(
        QStringLiteral("menu"), true, true, QStringLiteral("en"), true, QStringLiteral("Zoom"), false, std::nullopt);
    EXPECT_EQ(started.name(), QStringLiteral("Recording - Started"));
    // The record adds "name" in front by itself; the constructor takes no argument for it.
    // "recording_mode" is listed although its value is absent, since leaving it out is the job of
    // eventProperties().
    EXPECT_EQ(labels(started),
        (QStringList { "name", "source", "has_system_audio", "has_mic", "language", "is_meeting", "meeting_app",
            "has_calendar_title", "recording_mode" }));
    // The field is looked up by its label as a template argument, so a misspelt label fails to
    // compile.
    EXPECT_EQ(started.get<"meeting_app">(), std::optional<QString>(QStringLiteral("Zoom")));
    EXPECT_TRUE(started.fields().last().isOptional);

    const TranscriptionEvents::Completed completed(
        QStringLiteral("Cloud"), QStringLiteral("en"), 60, 12, 400, std::nullopt, QStringLiteral("meeting"));
    EXPECT_EQ(completed.name(), QStringLiteral("Transcription - Completed"));
    const AnalyticsProperties properties = AnalyticsService::eventProperties(completed);
    EXPECT_FALSE(properties.contains(QStringLiteral("speakers_count")));
    // The count arrives as a plain 60 and is held as a 64-bit integer. The expected value needs
    // the same type, because variants holding different types never compare equal.
    EXPECT_EQ(properties.value(QStringLiteral("duration_seconds")), AnalyticsValue(qint64(60)));

    // These two event names differ by a single letter, "Slide" against "Slides", so both are
    // pinned.
    EXPECT_EQ(OnboardingEvents::ValueSlideCompleteStep::eventName(), QStringLiteral("Onboard Value Slide - Complete"));
    EXPECT_EQ(OnboardingEvents::ValueSlideComplete::eventName(), QStringLiteral("Onboard Value Slides - Complete"));
    EXPECT_EQ(labels(OnboardingEvents::VoiceTestShow()), QStringList { "name" });
}

TEST(AnalyticsEventCatalog, CompletedWithAudioDurationSendsOnlyAKnownDuration)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, infinite, NaN and absent all count as unknown. NaN needs its own case
    // because a test such as `seconds <= 0` is false for it.
    const std::optional<double> unknown[] = { 0.0, -1.0, inf, std::nan(""), std::nullopt };
    for (const auto& seconds : unknown) {
        const DictationEvents::CompletedWithAudioDuration event(
            QStringLiteral("hotkey"), QStringLiteral("local"), seconds, 12, QStringLiteral("en"));
        const AnalyticsProperties p = AnalyticsService::eventProperties(event);
        // Only the duration is left out; the flag and the source are still sent, so an unknown
        // length can be told from a zero one.
        EXPECT_FALSE(p.contains(QStringLiteral("duration_seconds")));
        EXPECT_EQ(p.value(QStringLiteral("audio_duration_known")), AnalyticsValue(false));
        EXPECT_EQ(p.value(QStringLiteral("audio_duration_source")), AnalyticsValue(QStringLiteral("unknown")));
    }
    const DictationEvents::CompletedWithAudioDuration known(
        QStringLiteral("hotkey"), QStringLiteral("local"), 2.5, 12, QStringLiteral("en"));
    // Sent under the same name as the plain Completed event, so the two differ in their properties
    // only.
    EXPECT_EQ(known.name(), DictationEvents::Completed::eventName());
    const AnalyticsProperties p = AnalyticsService::eventProperties(known);
    EXPECT_EQ(p.value(QStringLiteral("duration_seconds")), AnalyticsValue(2.5));
    EXPECT_EQ(p.value(QStringLiteral("audio_duration_known")), AnalyticsValue(true));
    EXPECT_EQ(p.value(QStringLiteral("audio_duration_source")), AnalyticsValue(QStringLiteral("file_frames")));
    EXPECT_EQ(p.value(QStringLiteral("text_length")), AnalyticsValue(qint64(12)));
}

TEST(AnalyticsEventCatalog, ExportListsSixSortedDescriptors)
{
    const QString text = EventCatalog::exportJSON();
    // Text that doesn't parse gives an empty object here, and the ASSERT on its keys then stops
    // the test.
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    ASSERT_EQ(root.keys(), QStringList { "events" });
    const QJsonArray events = root.value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 6);
    // The order is fixed by the catalog and isn't alphabetical: the Auth Screen event comes last.
    const QStringList names { "Onboard Value Slides - Show", "Onboard Survey - Show", "Onboard Survey - Complete",
        "Onboard Voice Test - Show", "Onboard Voice Test - Complete", "Auth Screen - Show" };
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject event = events[i].toObject();
        EXPECT_EQ(event.value(QStringLiteral("name")).toString(), names[i]);
        EXPECT_EQ(event.value(QStringLiteral("useCase")).toString(), QStringLiteral("seeValueInOnboarding"));
        EXPECT_EQ(event.value(QStringLiteral("status")).toString(), QStringLiteral("live"));
        EXPECT_EQ(event.value(QStringLiteral("owner")).toString(), QStringLiteral("growth"));
        // An unset source of truth leaves no key at all, not even a null.
        EXPECT_FALSE(event.contains(QStringLiteral("sourceOfTruth")));
    }
    EXPECT_EQ(events[5].toObject().value(QStringLiteral("platforms")).toArray(), (QJsonArray { "iOS", "macOS" }));
    EXPECT_EQ(events[4].toObject().value(QStringLiteral("requiredProperties")).toArray(),
        (QJsonArray { "prompt_id", "provider", "duration_seconds", "text_length", "has_llm_comment" }));

    // Pretty-printed, each object's members in key order.
    EXPECT_TRUE(text.contains(u'\n'));
    const qsizetype at = text.indexOf(QStringLiteral("\"Auth Screen - Show\""));
    const QStringList order { "\"name\"", "\"owner\"", "\"platforms\"", "\"requiredProperties\"", "\"status\"",
        "\"useCase\"" };
    // Searches backwards from the event's name to the "name" key that belongs to it, so the scan
    // starts inside the right object.
    qsizetype previous = text.lastIndexOf(QStringLiteral("\"name\""), at);
    for (const QString& key : order.mid(1)) {
        // A key that is missing gives -1 and fails the check. This event is the last one exported,
        // so no later object can supply a match by mistake.
        const qsizetype next = text.indexOf(key, previous);
        EXPECT_GT(next, previous) << key.toStdString();
        previous = next;
    }
    EXPECT_EQ(OnboardingEvents::AuthScreenShow::descriptor().name, OnboardingEvents::AuthScreenShow::eventName());
}

TEST(AnalyticsEventCatalog, DeprecatedStatusAndMissingUseCaseExport)
{
    // The platforms go in as macOS, iOS and come out as iOS, macOS, so the export doesn't follow
    // the order given here.
    EventDescriptor descriptor { QStringLiteral("Old - Event"),
        { QStringLiteral("growth"), { AnalyticsPlatform::macOS, AnalyticsPlatform::iOS },
            EventStatus::deprecated(QStringLiteral("replaced by New - Event")), {}, MetricDomain::revenue,
            std::nullopt } };
    const JSONObject object = descriptor.jsonObject();
    // Status and reason share one string: "deprecated:" followed by the reason as written.
    EXPECT_EQ(object.at(QStringLiteral("status")), JSONValue(QStringLiteral("deprecated:replaced by New - Event")));
    // A missing use case is written as null, whereas a missing source of truth is left out; the
    // two are not treated alike.
    EXPECT_TRUE(object.at(QStringLiteral("useCase")).isNull());
    EXPECT_EQ(object.count(QStringLiteral("sourceOfTruth")), 0u);
    EXPECT_EQ(object.at(QStringLiteral("platforms")), JSONValue(JSONArray { "iOS", "macOS" }));
    EXPECT_EQ(EventStatus::deprecated(QStringLiteral("a")), EventStatus::deprecated(QStringLiteral("a")));
    EXPECT_FALSE(EventStatus::deprecated(QStringLiteral("a")) == EventStatus::deprecated(QStringLiteral("b")));
    // An empty reason doesn't make a deprecated status equal to live: the kind counts as well as
    // the text.
    EXPECT_FALSE(EventStatus::live() == EventStatus::deprecated(QString()));
}

TEST(AnalyticsEventCatalog, RawValuesAndSurveyProperties)
{
    EXPECT_EQ(toRaw(AnalyticsPlatform::macOS), QStringLiteral("macOS"));
    EXPECT_EQ(fromRaw<MetricDomain>(QStringLiteral("retention")), MetricDomain::retention);
    // Raw values match by exact case. "Revenue" finds nothing, although `revenue` is a case of
    // this enum, and the result is an empty optional.
    EXPECT_FALSE(fromRaw<MetricDomain>(QStringLiteral("Revenue")));
    EXPECT_EQ(fromRaw<UseCaseID>(QStringLiteral("seeValueInOnboarding")), UseCaseID::seeValueInOnboarding);
    EXPECT_EQ(allCases<AnalyticsPlatform>().size(), 2u);

    // Of the four answers two remain, each under its key with "onboarding_" in front. The numeric
    // pain_level and the unrelated key are dropped without an error.
    const QMap<QString, QString> props = SurveyDeclaredJob::userProperties(
        { { "profession", "engineer" }, { "pain_level", 3 }, { "goals", "notes" }, { "unrelated", "x" } });
    EXPECT_EQ(
        props, (QMap<QString, QString> { { "onboarding_profession", "engineer" }, { "onboarding_goals", "notes" } }));
    EXPECT_TRUE(SurveyDeclaredJob::userProperties({}).isEmpty());
}
