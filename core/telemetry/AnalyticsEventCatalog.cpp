/*
 * Builds the descriptors of the six catalogued onboarding events, exports them as JSON, and
 * implements the dictation record and the survey mapping that need code of their own. Each
 * descriptor() asks sharedDescriptor() for one static object per event type, and descriptors()
 * gathers copies into the list that exportJSON() walks. That list is written by hand, so an event
 * with a descriptor() but no entry there stays out of the export. The parts share no mutable
 * state: the statics are filled on first use and only read afterwards.
 */
#include "core/telemetry/AnalyticsEventCatalog.h"

#include "core/json/JSONCodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace corvane {

// ---------------------------------------------------------------------------
// Records with logic of their own

namespace DictationEvents {

namespace {
// A duration counts as known only when it is finite and above 0: 12.5 passes, while nullopt, 0,
// -3, NaN and infinity do not. The empty check comes first because the later tests dereference the
// optional.
bool isKnownDuration(const std::optional<double>& seconds)
{
    return seconds && std::isfinite(*seconds) && *seconds > 0;
}
} // namespace

// Derives three of the seven fields from the one duration, so they cannot disagree. 12.5 gives
// duration_seconds 12.5, audio_duration_known true and "file_frames"; 0 gives no duration_seconds,
// false and "unknown".
CompletedWithAudioDuration::CompletedWithAudioDuration(
    QString trigger, QString provider, std::optional<double> audioDurationSeconds, qint64 textLength, QString language)
    : AnalyticEventRecord(std::move(trigger), std::move(provider),
        isKnownDuration(audioDurationSeconds) ? audioDurationSeconds : std::nullopt,
        isKnownDuration(audioDurationSeconds),
        isKnownDuration(audioDurationSeconds) ? QStringLiteral("file_frames") : QStringLiteral("unknown"), textLength,
        std::move(language))
{
}

} // namespace DictationEvents

// ---------------------------------------------------------------------------
// Descriptors

namespace {

EventDescriptor growthOnboardingDescriptor(
    const QString& name, QSet<AnalyticsPlatform> platforms, QStringList requiredProperties)
{
    return { name,
        { QStringLiteral("growth"), std::move(platforms), EventStatus::live(), std::move(requiredProperties),
            std::nullopt, UseCaseID::seeValueInOnboarding } };
}

// Each descriptor is built once, on first use, and copied out.
template <typename Event>
const EventDescriptor& sharedDescriptor(QSet<AnalyticsPlatform> platforms, QStringList requiredProperties = {})
{
    // The static belongs to one instantiation, so every Event type has its own descriptor. The
    // arguments count only on the first call; later calls get the stored object whatever they
    // pass.
    static const EventDescriptor descriptor
        = growthOnboardingDescriptor(Event::eventName(), std::move(platforms), std::move(requiredProperties));
    return descriptor;
}

} // namespace

namespace OnboardingEvents {

EventDescriptor ValueSlideShow::descriptor() { return sharedDescriptor<ValueSlideShow>({ AnalyticsPlatform::iOS }); }

EventDescriptor SurveyShow::descriptor()
{
    return sharedDescriptor<SurveyShow>({ AnalyticsPlatform::iOS }, { QStringLiteral("step") });
}

EventDescriptor SurveyComplete::descriptor()
{
    return sharedDescriptor<SurveyComplete>(
        { AnalyticsPlatform::iOS }, { QStringLiteral("step"), QStringLiteral("selection") });
}

EventDescriptor VoiceTestShow::descriptor() { return sharedDescriptor<VoiceTestShow>({ AnalyticsPlatform::iOS }); }

EventDescriptor VoiceTestComplete::descriptor()
{
    // These strings must match the labels in the record's field list. The compiler does not
    // compare the two, so a label renamed there has to be renamed here as well.
    return sharedDescriptor<VoiceTestComplete>({ AnalyticsPlatform::iOS },
        { QStringLiteral("prompt_id"), QStringLiteral("provider"), QStringLiteral("duration_seconds"),
            QStringLiteral("text_length"), QStringLiteral("has_llm_comment") });
}

EventDescriptor AuthScreenShow::descriptor()
{
    return sharedDescriptor<AuthScreenShow>(
        { AnalyticsPlatform::iOS, AnalyticsPlatform::macOS }, { QStringLiteral("source") });
}

} // namespace OnboardingEvents

JSONObject EventDescriptor::jsonObject() const
{
    QStringList platforms;
    for (AnalyticsPlatform platform : metadata.platforms)
        platforms << toRaw(platform);
    // QSet iterates in no fixed order, so without the sort the export could differ between runs.
    // Sorted by text, macOS and iOS come out as ["iOS", "macOS"]. The required properties come
    // from a list and keep its order.
    std::sort(platforms.begin(), platforms.end());
    JSONArray platformArray;
    for (const QString& platform : platforms)
        platformArray.emplace_back(platform);
    JSONArray required;
    for (const QString& property : metadata.requiredProperties)
        required.emplace_back(property);
    // A deprecated status with the reason "merged" becomes "deprecated:merged".
    const QString status = metadata.status.kind == EventStatus::Kind::live
        ? QStringLiteral("live")
        : QStringLiteral("deprecated:") + metadata.status.reason;
    return {
        { QStringLiteral("name"), name },
        { QStringLiteral("owner"), metadata.owner },
        { QStringLiteral("status"), status },
        { QStringLiteral("platforms"), std::move(platformArray) },
        { QStringLiteral("requiredProperties"), std::move(required) },
        { QStringLiteral("useCase"), metadata.useCase ? JSONValue(toRaw(*metadata.useCase)) : JSONValue() },
    };
}

namespace EventCatalog {

const QList<EventDescriptor>& descriptors()
{
    static const QList<EventDescriptor> list {
        OnboardingEvents::ValueSlideShow::descriptor(),
        OnboardingEvents::SurveyShow::descriptor(),
        OnboardingEvents::SurveyComplete::descriptor(),
        OnboardingEvents::VoiceTestShow::descriptor(),
        OnboardingEvents::VoiceTestComplete::descriptor(),
        OnboardingEvents::AuthScreenShow::descriptor(),
    };
    return list;
}

QString exportJSON()
{
    JSONArray events;
    for (const EventDescriptor& descriptor : descriptors())
        events.emplace_back(descriptor.jsonObject());
    // Object keys come out sorted at every level.
    const QByteArray bytes = writeJSON(
        JSONObject { { QStringLiteral("events"), std::move(events) } }, JSONWriteOptions { .indented = true });
    return QStringDecoder(QStringDecoder::Utf8)(bytes);
}

} // namespace EventCatalog

namespace SurveyDeclaredJob {

const QList<QPair<QString, QString>>& propertyMap()
{
    static const QList<QPair<QString, QString>> map {
        { QStringLiteral("profession"), QStringLiteral("onboarding_profession") },
        { QStringLiteral("goals"), QStringLiteral("onboarding_goals") },
        { QStringLiteral("pain_level"), QStringLiteral("onboarding_pain") },
        { QStringLiteral("primary_feature"), QStringLiteral("onboarding_primary_feature") },
        { QStringLiteral("weekly_consumption"), QStringLiteral("onboarding_weekly_consumption") },
    };
    return map;
}

// Walks the mapping rather than the answers, so unmapped keys drop out. {"goals": "work",
// "pain_level": 3} yields only onboarding_goals = "work", since 3 is not a string. An answer that
// is an empty string is kept.
QMap<QString, QString> userProperties(const QVariantMap& answers)
{
    QMap<QString, QString> result;
    for (const auto& [answerKey, property] : propertyMap()) {
        const auto it = answers.find(answerKey);
        if (it != answers.end() && it->typeId() == QMetaType::QString)
            result.insert(property, it->toString());
    }
    return result;
}

} // namespace SurveyDeclaredJob

} // namespace corvane
