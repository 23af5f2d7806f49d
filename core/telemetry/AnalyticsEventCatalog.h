/*
 * Declares the analytics events as one record type each, plus descriptive metadata for a few of
 * them. A caller constructs a record with its field values in order and passes it to
 * AnalyticsService::track(), which reads the name and fields through the AnalyticEvent interface.
 * The catalogued records also offer a static descriptor(), and EventCatalog collects those for the
 * JSON export; tracking does not consult them. Event names and labels are the literal text sent
 * out, while the C++ type and namespace names stay inside the program.
 */
#pragma once

#include "core/json/JSONValue.h"
#include "core/telemetry/AnalyticEvent.h"
#include "core/util/RawEnum.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <concepts>
#include <optional>

namespace corvane {

// ---------------------------------------------------------------------------
// Catalogue metadata of a few events

enum class AnalyticsPlatform { iOS, macOS };
// The type of EventMetadata::sourceOfTruth. The descriptors built in the .cpp leave that field
// empty, and jsonObject() does not write it.
enum class MetricDomain { revenue, activation, engagement, retention };
// The exported JSON carries the raw text of the use case, given in the RawEnumTraits
// specialization below.
enum class UseCaseID { seeValueInOnboarding };

// QSet finds this overload through the enum's namespace. The inner call needs the leading `::`,
// because an unqualified qHash would find only this function, and a scoped enum does not accept an
// int.
inline size_t qHash(AnalyticsPlatform platform, size_t seed = 0) { return ::qHash(int(platform), seed); }

// The reason has meaning only together with Kind::deprecated, so build values with live() or
// deprecated() rather than setting the two members separately.
struct EventStatus {
    enum class Kind { live, deprecated };
    Kind kind = Kind::live;
    QString reason; // for `deprecated`

    // Relies on the member defaults: Kind::live and an empty reason.
    static EventStatus live() { return {}; }
    static EventStatus deprecated(QString reason) { return { Kind::deprecated, std::move(reason) }; }
    // A live status ignores the reason, so two live values are equal even if their reasons differ.
    // deprecated("a") and deprecated("b") are not equal, and neither equals live().
    friend bool operator==(const EventStatus& a, const EventStatus& b)
    {
        return a.kind == b.kind && (a.kind == Kind::live || a.reason == b.reason);
    }
};

// The .cpp fills this struct by position, so reordering or inserting members means changing
// growthOnboardingDescriptor() too.
struct EventMetadata {
    QString owner;
    // A set, so it has no order of its own; jsonObject() sorts the raw names to keep the export
    // stable.
    QSet<AnalyticsPlatform> platforms;
    EventStatus status;
    // Property keys in the order they are exported. They are plain strings with no link to the
    // record's labels, and track() does not check events against them.
    QStringList requiredProperties;
    std::optional<MetricDomain> sourceOfTruth;
    // Empty becomes a JSON null rather than a missing key.
    std::optional<UseCaseID> useCase;
};

// Describes an event type, not one occurrence of it, so it holds no field values.
struct EventDescriptor {
    // Taken from the record's eventName(), so it follows when the name in the record declaration
    // changes.
    QString name;
    EventMetadata metadata;

    // The exported form: name, owner, status ("live" or "deprecated:<reason>"),
    // platforms sorted, required properties, use case or null. No source of truth.
    JSONObject jsonObject() const;
};

// A record type that also carries a descriptor.
template <typename T>
concept CatalogedEvent = std::derived_from<T, AnalyticEvent> && requires
{
    {
        T::descriptor()
        } -> std::same_as<EventDescriptor>;
};

namespace EventCatalog {
// The catalogued descriptors, in a fixed order.
const QList<EventDescriptor>& descriptors();
// {"events": [...]} pretty-printed with every object's keys sorted.
QString exportJSON();
} // namespace EventCatalog

// Onboarding-survey answers as user properties (for `AnalyticsService::identify`).
namespace SurveyDeclaredJob {
// Survey answer key → user property.
const QList<QPair<QString, QString>>& propertyMap();
// Only the mapped keys whose answer is a string.
QMap<QString, QString> userProperties(const QVariantMap& answers);
} // namespace SurveyDeclaredJob

// The text is spelled out apart from the enumerators, so renaming an enumerator leaves the
// exported string alone. A new platform needs its own entry here. The specialization has to be
// visible before code that instantiates the traits for this enum.
template <> struct RawEnumTraits<AnalyticsPlatform> {
    static constexpr std::array values { RawCase<AnalyticsPlatform> { AnalyticsPlatform::iOS, "iOS" },
        RawCase<AnalyticsPlatform> { AnalyticsPlatform::macOS, "macOS" } };
};
// One entry for each of the four domains; the array takes its size from the list, so nothing else
// changes when an entry is added.
template <> struct RawEnumTraits<MetricDomain> {
    using M = MetricDomain;
    static constexpr std::array values { RawCase<M> { M::revenue, "revenue" },
        RawCase<M> { M::activation, "activation" }, RawCase<M> { M::engagement, "engagement" },
        RawCase<M> { M::retention, "retention" } };
};
// The raw text equals the enumerator name here, but it is the string, not the enumerator, that
// reaches the exported "useCase".
template <> struct RawEnumTraits<UseCaseID> {
    static constexpr std::array values { RawCase<UseCaseID> {
        UseCaseID::seeValueInOnboarding, "seeValueInOnboarding" } };
};

// ---------------------------------------------------------------------------
// The events. One line per record type: name, then its fields in order; the
// labels are the property keys sent. The constructor takes the fields in order.

#define CORVANE_ANALYTIC_EVENT(Type, ...)                                                                              \
    struct Type final : AnalyticEventRecord<__VA_ARGS__> {                                                             \
        using AnalyticEventRecord::AnalyticEventRecord;                                                                \
    };
// Like CORVANE_ANALYTIC_EVENT, but with a static descriptor(), which makes the type satisfy
// CatalogedEvent. The macro only declares that function: its definition goes in the .cpp, or a use
// of it fails to link, and the export needs an entry in EventCatalog::descriptors(). The name and
// fields are separated by commas, so they arrive as variadic arguments and are passed on as the
// template argument list.
#define CORVANE_CATALOGED_EVENT(Type, ...)                                                                             \
    struct Type final : AnalyticEventRecord<__VA_ARGS__> {                                                             \
        using AnalyticEventRecord::AnalyticEventRecord;                                                                \
        static EventDescriptor descriptor();                                                                           \
    };

// clang-format off
namespace AIEvents {
// ChatOpen("n1", true, 1200) is sent as "AI Chat - Open" with note_id "n1", has_transcription true
// and content_length 1200. For summaries and flashcards, the generate, completed and error records
// share only note_id, so that is the property that links them.
CORVANE_ANALYTIC_EVENT(ChatOpen, "AI Chat - Open", EvText<"note_id">, EvBool<"has_transcription">, EvInt<"content_length">)
CORVANE_ANALYTIC_EVENT(ChatSend, "AI Chat - Send", EvText<"note_id">, EvInt<"message_length">, EvInt<"conversation_length">)
CORVANE_ANALYTIC_EVENT(SummaryGenerate, "AI Summary - Generate", EvText<"note_id">, EvInt<"content_length">, EvBool<"is_regenerate">, EvText<"trigger">)
CORVANE_ANALYTIC_EVENT(SummaryCompleted, "AI Summary - Completed", EvText<"note_id">, EvInt<"summary_length">)
CORVANE_ANALYTIC_EVENT(SummaryError, "AI Summary - Error", EvText<"note_id">, EvText<"error_type">)
CORVANE_ANALYTIC_EVENT(FlashcardsGenerate, "AI Flashcards - Generate", EvText<"note_id">, EvInt<"content_length">, EvBool<"is_regenerate">, EvText<"trigger">)
CORVANE_ANALYTIC_EVENT(FlashcardsCompleted, "AI Flashcards - Completed", EvText<"note_id">, EvInt<"cards_count">)
CORVANE_ANALYTIC_EVENT(FlashcardsError, "AI Flashcards - Error", EvText<"note_id">, EvText<"error_type">)
} // namespace AIEvents

namespace AppEvents {
// The namespace is not part of the name sent: HomeScreenShow goes out as "Home Screen - Show".
// SessionStart is an event of the application itself, separate from the client's automatic
// "session_start".
CORVANE_ANALYTIC_EVENT(Launch, "App - Launch", EvBool<"is_first_launch">, EvText<"source">)
CORVANE_ANALYTIC_EVENT(SessionStart, "App - Session Start", EvInt<"recovered_jobs">, EvInt<"recovered_transcriptions">)
CORVANE_ANALYTIC_EVENT(HomeScreenShow, "Home Screen - Show", EvText<"source">, EvInt<"notes_count">, EvInt<"folders_count">, EvBool<"has_calendar_connection">)
CORVANE_ANALYTIC_EVENT(MacAppPromoShown, "App - Mac App Promo Shown", EvText<"source">)
CORVANE_ANALYTIC_EVENT(MacAppPromoTapped, "App - Mac App Promo Tapped", EvText<"source">)
CORVANE_ANALYTIC_EVENT(MacAppPromoDismissed, "App - Mac App Promo Dismissed", EvText<"source">)
CORVANE_ANALYTIC_EVENT(ATTPromptRequested, "ATT - Prompt Requested", EvText<"source">, EvText<"current_status">)
CORVANE_ANALYTIC_EVENT(ATTStatus, "ATT - Status", EvText<"source">, EvText<"status">, EvBool<"prompt_shown">, EvBool<"idfa_available">)
} // namespace AppEvents

namespace DictationEvents {
// The six discovery banner records all start with source and shown_count, so those two arguments
// keep the same position across them. Completed always sends a duration; use
// CompletedWithAudioDuration, which has the same event name, when the duration may be unknown.
CORVANE_ANALYTIC_EVENT(Started, "Dictation - Started", EvText<"trigger">, EvText<"provider">, EvBool<"has_llm_enhancement">)
CORVANE_ANALYTIC_EVENT(Completed, "Dictation - Completed", EvText<"trigger">, EvText<"provider">, EvDouble<"duration_seconds">, EvInt<"text_length">, EvText<"language">)
CORVANE_ANALYTIC_EVENT(Cancelled, "Dictation - Cancelled", EvText<"trigger">, EvDouble<"duration_seconds">)
CORVANE_ANALYTIC_EVENT(Error, "Dictation - Error", EvText<"trigger">, EvText<"provider">, EvText<"error_type">, EvText<"message">)
CORVANE_ANALYTIC_EVENT(DiscoveryBannerShown, "Dictation Discovery Banner - Shown", EvText<"source">, EvInt<"shown_count">, EvInt<"transcription_note_count">)
CORVANE_ANALYTIC_EVENT(DiscoveryBannerFieldFocused, "Dictation Discovery Banner - Field Focused", EvText<"source">, EvInt<"shown_count">)
CORVANE_ANALYTIC_EVENT(DiscoveryBannerPracticeClicked, "Dictation Discovery Banner - Practice Clicked", EvText<"source">, EvInt<"shown_count">)
CORVANE_ANALYTIC_EVENT(DiscoveryBannerHotkeyAttempted, "Dictation Discovery Banner - Hotkey Attempted", EvText<"source">, EvInt<"shown_count">, EvText<"hotkey">)
CORVANE_ANALYTIC_EVENT(DiscoveryBannerCompleted, "Dictation Discovery Banner - Completed", EvText<"source">, EvInt<"shown_count">, EvText<"completion_reason">)
CORVANE_ANALYTIC_EVENT(DiscoveryBannerDismissed, "Dictation Discovery Banner - Dismissed", EvText<"source">, EvInt<"shown_count">)

// "Dictation - Completed" with a duration measured from the audio file; an
// unknown duration (absent, not finite, not above 0) is not sent.
struct CompletedWithAudioDuration final
    : AnalyticEventRecord<"Dictation - Completed", EvText<"trigger">, EvText<"provider">, EvOptDouble<"duration_seconds">, EvBool<"audio_duration_known">, EvText<"audio_duration_source">, EvInt<"text_length">, EvText<"language">> {
    // Takes five arguments for seven fields. The base constructors are not inherited here, so a
    // caller cannot pass a known flag or a source that contradicts the duration.
    CompletedWithAudioDuration(QString trigger, QString provider, std::optional<double> audioDurationSeconds, qint64 textLength, QString language);
};
} // namespace DictationEvents

namespace ImportEvents {
// With std::nullopt for the video duration, the video_duration_seconds key is left out. EvInt
// fields are qint64: a double of 12.9 passed in parentheses arrives as 12, while brace
// initialization refuses the narrowing.
CORVANE_ANALYTIC_EVENT(YouTubeStarted, "YouTube Import - Started", EvText<"video_id">, EvOptInt<"video_duration_seconds">)
CORVANE_ANALYTIC_EVENT(YouTubeCompleted, "YouTube Import - Completed", EvText<"video_id">, EvInt<"transcript_length">)
CORVANE_ANALYTIC_EVENT(YouTubeError, "YouTube Import - Error", EvText<"video_id">, EvText<"error_type">, EvText<"message">)
CORVANE_ANALYTIC_EVENT(AudioStarted, "Audio Import - Started", EvInt<"file_count">, EvDouble<"total_size_mb">, EvText<"method">)
CORVANE_ANALYTIC_EVENT(AudioCompleted, "Audio Import - Completed", EvInt<"file_count">, EvInt<"total_duration_seconds">)
} // namespace ImportEvents

namespace LiveOutlineEvents {
// Updated takes five integers in a row, so swapped arguments still compile and end up under the
// wrong keys. Check the order against the labels at each call.
CORVANE_ANALYTIC_EVENT(Shown, "Live Outline - Shown", EvText<"state">)
CORVANE_ANALYTIC_EVENT(Updated, "Live Outline - Updated", EvInt<"update_index">, EvInt<"seconds_since_start">, EvInt<"words_sent">, EvInt<"outline_chars">, EvInt<"latency_ms">, EvBool<"is_final">)
CORVANE_ANALYTIC_EVENT(Failed, "Live Outline - Failed", EvText<"reason">, EvInt<"update_index">)
} // namespace LiveOutlineEvents

namespace MeetingDetectionEvents {
// TakeNotes and AutoRecordStarted have the same fields and differ only in the event name. For
// meeting_title, std::nullopt leaves the key out, but an optional holding an empty string is still
// sent.
CORVANE_ANALYTIC_EVENT(Show, "Meeting Detection - Show", EvText<"app_name">, EvBool<"has_calendar_title">, EvBool<"is_auto_record">)
CORVANE_ANALYTIC_EVENT(TakeNotes, "Meeting Detection - Take Notes", EvText<"app_name">, EvOptText<"meeting_title">)
CORVANE_ANALYTIC_EVENT(AutoRecordStarted, "Meeting Detection - Auto Record Started", EvText<"app_name">, EvOptText<"meeting_title">)
} // namespace MeetingDetectionEvents

namespace ModelDownloadEvents {
// Failed sends its cause under "error", whereas the AI, dictation and import error records use
// "error_type". A query across these events has to cover both keys.
CORVANE_ANALYTIC_EVENT(Started, "Model Download - Started", EvText<"model_name">, EvInt<"model_size_mb">)
CORVANE_ANALYTIC_EVENT(Failed, "Model Download - Failed", EvText<"model_name">, EvText<"error">)
CORVANE_ANALYTIC_EVENT(Completed, "Model Download - Completed", EvText<"model_name">, EvInt<"download_time_seconds">)
} // namespace ModelDownloadEvents

namespace NoteEvents {
// Nothing ties has_template to template_name, so the caller keeps them consistent. Create("menu",
// false, std::nullopt) sends has_template false and no template_name.
CORVANE_ANALYTIC_EVENT(Create, "Note - Create", EvText<"source">, EvBool<"has_template">, EvOptText<"template_name">)
CORVANE_ANALYTIC_EVENT(Open, "Note - Open", EvText<"note_id">, EvBool<"has_recordings">, EvBool<"has_transcription">, EvBool<"has_summary">, EvInt<"content_length">)
CORVANE_ANALYTIC_EVENT(Delete, "Note - Delete", EvText<"note_id">, EvBool<"has_recordings">, EvInt<"recordings_count">)
CORVANE_ANALYTIC_EVENT(Favorite, "Note - Favorite", EvText<"note_id">, EvText<"to_state">)
CORVANE_ANALYTIC_EVENT(ShareCreate, "Note - Share Create", EvText<"note_id">)
CORVANE_ANALYTIC_EVENT(ShareCopy, "Note - Share Copy", EvText<"note_id">)
CORVANE_ANALYTIC_EVENT(ShareRevoke, "Note - Share Revoke", EvText<"note_id">)
} // namespace NoteEvents

namespace OnboardingEvents {
// Several names differ by very little: ValueSlideCompleteStep is "Onboard Value Slide - Complete"
// for one slide, ValueSlideComplete is "Onboard Value Slides - Complete" for the whole series.
// OnboardPermissionsComplete and PermissionsComplete are likewise two events with different
// fields. The six catalogued records here are the ones listed in EventCatalog::descriptors().
CORVANE_CATALOGED_EVENT(AuthScreenShow, "Auth Screen - Show", EvText<"source">)
CORVANE_ANALYTIC_EVENT(AuthScreenSignIn, "Auth Screen - Sign In", EvText<"method">)
CORVANE_ANALYTIC_EVENT(AuthScreenSignUp, "Auth Screen - Sign Up", EvText<"method">)
CORVANE_ANALYTIC_EVENT(AuthScreenError, "Auth Screen - Error", EvText<"method">, EvText<"error_type">, EvText<"message">, EvOptText<"error_code">)
CORVANE_ANALYTIC_EVENT(OnboardPermissionsComplete, "Onboard Permissions Screen - Complete", EvBool<"mic_granted">, EvBool<"system_audio_granted">, EvBool<"calendar_granted">)
CORVANE_CATALOGED_EVENT(VoiceTestShow, "Onboard Voice Test - Show")
CORVANE_ANALYTIC_EVENT(VoiceTestStart, "Onboard Voice Test - Start", EvText<"prompt_id">)
CORVANE_CATALOGED_EVENT(VoiceTestComplete, "Onboard Voice Test - Complete", EvText<"prompt_id">, EvText<"provider">, EvDouble<"duration_seconds">, EvInt<"text_length">, EvBool<"has_llm_comment">)
CORVANE_ANALYTIC_EVENT(VoiceTestSkip, "Onboard Voice Test - Skip", EvText<"reason">, EvText<"state">)
CORVANE_ANALYTIC_EVENT(VoiceTestError, "Onboard Voice Test - Error", EvText<"prompt_id">, EvText<"error_type">, EvText<"message">)
CORVANE_CATALOGED_EVENT(ValueSlideShow, "Onboard Value Slides - Show")
CORVANE_ANALYTIC_EVENT(ValueSlideView, "Onboard Value Slide - View", EvText<"slide_id">, EvInt<"slide_index">, EvInt<"slide_number">, EvInt<"slide_count">, EvText<"slide_title">)
CORVANE_ANALYTIC_EVENT(ValueSlidePrimaryButtonTap, "Onboard Value Slide - Primary Button Tap", EvText<"slide_id">, EvInt<"slide_index">, EvInt<"slide_number">, EvInt<"slide_count">, EvText<"slide_title">, EvText<"action">, EvInt<"time_on_slide_seconds">)
CORVANE_ANALYTIC_EVENT(ValueSlideCompleteStep, "Onboard Value Slide - Complete", EvText<"slide_id">, EvInt<"slide_index">, EvInt<"slide_number">, EvInt<"slide_count">, EvText<"slide_title">, EvText<"method">, EvInt<"time_on_slide_seconds">)
CORVANE_ANALYTIC_EVENT(ValueSlideLinkTap, "Onboard Value Slide - Link Tap", EvText<"slide_id">, EvInt<"slide_index">, EvInt<"slide_number">, EvInt<"slide_count">, EvText<"slide_title">, EvText<"link_id">, EvInt<"time_on_slide_seconds">)
CORVANE_ANALYTIC_EVENT(ValueSlideExit, "Onboard Value Slide - Exit", EvText<"slide_id">, EvInt<"slide_index">, EvInt<"slide_number">, EvInt<"slide_count">, EvText<"slide_title">, EvText<"destination">, EvInt<"time_on_slide_seconds">)
CORVANE_ANALYTIC_EVENT(ValueSlideComplete, "Onboard Value Slides - Complete", EvOptInt<"total_duration_seconds">)
CORVANE_ANALYTIC_EVENT(PermissionsShow, "Onboard Permissions - Show")
CORVANE_ANALYTIC_EVENT(PermissionsComplete, "Onboard Permissions - Complete", EvBool<"mic_granted">, EvBool<"calendar_granted">, EvBool<"notifications_granted">)
CORVANE_ANALYTIC_EVENT(ModelSetupShow, "Onboard Model Setup - Show")
CORVANE_ANALYTIC_EVENT(ModelSetupDownloadStart, "Onboard Model Setup - Download Start", EvText<"network">)
CORVANE_ANALYTIC_EVENT(ModelSetupContinueDuringDownload, "Onboard Model Setup - Continue During Download", EvInt<"percent">)
CORVANE_ANALYTIC_EVENT(ModelSetupComplete, "Onboard Model Setup - Complete", EvBool<"downloaded">)
CORVANE_CATALOGED_EVENT(SurveyShow, "Onboard Survey - Show", EvText<"step">)
CORVANE_CATALOGED_EVENT(SurveyComplete, "Onboard Survey - Complete", EvText<"step">, EvText<"selection">)
CORVANE_ANALYTIC_EVENT(ReviewPromptShow, "Onboard Review Prompt - Show")
CORVANE_ANALYTIC_EVENT(ReviewPromptAction, "Onboard Review Prompt - Action", EvText<"action">)
} // namespace OnboardingEvents

namespace RecordingEvents {
// duration_seconds is a whole number in these records but a double in the dictation ones, so the
// same key can arrive with either type depending on the event.
CORVANE_ANALYTIC_EVENT(Started, "Recording - Started", EvText<"source">, EvBool<"has_system_audio">, EvBool<"has_mic">, EvText<"language">, EvBool<"is_meeting">, EvOptText<"meeting_app">, EvBool<"has_calendar_title">, EvOptText<"recording_mode">)
CORVANE_ANALYTIC_EVENT(StartFailed, "Recording - Start Failed", EvText<"source">, EvText<"error_domain">, EvInt<"error_code">, EvBool<"wanted_live">)
CORVANE_ANALYTIC_EVENT(Stopped, "Recording - Stopped", EvText<"source">, EvInt<"duration_seconds">, EvDouble<"file_size_mb">, EvBool<"is_meeting">, EvOptText<"meeting_app">)
CORVANE_ANALYTIC_EVENT(Recovered, "Recording - Recovered", EvInt<"duration_seconds">, EvText<"session_id">)
CORVANE_ANALYTIC_EVENT(Delete, "Recording - Delete", EvText<"note_id">, EvInt<"duration_seconds">)
} // namespace RecordingEvents

namespace SearchEvents {
// The query is represented by its length, and the result count is sent even when it is 0.
CORVANE_ANALYTIC_EVENT(Performed, "Search - Performed", EvInt<"query_length">, EvInt<"results_count">, EvText<"scope">)
} // namespace SearchEvents

namespace SettingsEvents {
// from and to are both strings, so a swapped pair compiles and reports the change backwards.
// SignOut and AccountDeleted have no fields of their own; their only properties are the global
// ones that AnalyticsService adds.
CORVANE_ANALYTIC_EVENT(TranscriptionProviderChanged, "Settings - Transcription Provider Changed", EvText<"from">, EvText<"to">)
CORVANE_ANALYTIC_EVENT(DictationProviderChanged, "Settings - Dictation Provider Changed", EvText<"from">, EvText<"to">)
CORVANE_ANALYTIC_EVENT(SpeechLanguageChanged, "Settings - Speech Language Changed", EvText<"from">, EvText<"to">)
CORVANE_ANALYTIC_EVENT(SignOut, "Settings - Sign Out")
CORVANE_ANALYTIC_EVENT(AccountDeleted, "Settings - Account Deleted")
} // namespace SettingsEvents

namespace SyncEvents {
// None of the counts is optional, so zeros are sent: Completed(3, 0, 1, 0) gives notes_sent 3,
// notes_received 0, folders_sent 1 and folders_received 0.
CORVANE_ANALYTIC_EVENT(Completed, "Sync - Completed", EvInt<"notes_sent">, EvInt<"notes_received">, EvInt<"folders_sent">, EvInt<"folders_received">)
} // namespace SyncEvents

namespace TranscriptionEvents {
// Started, Completed, Error and Cancelled also exist in DictationEvents, so qualify them where
// both namespaces are in use. For speakers_count, std::nullopt means no key at all, which differs
// from sending 0.
CORVANE_ANALYTIC_EVENT(Started, "Transcription - Started", EvText<"provider">, EvText<"language">, EvInt<"duration_seconds">, EvBool<"has_diarization">, EvBool<"has_llm_enhancement">, EvText<"source">)
CORVANE_ANALYTIC_EVENT(Completed, "Transcription - Completed", EvText<"provider">, EvText<"language">, EvInt<"duration_seconds">, EvInt<"processing_time_seconds">, EvInt<"text_length">, EvOptInt<"speakers_count">, EvText<"source">)
CORVANE_ANALYTIC_EVENT(Error, "Transcription - Error", EvText<"provider">, EvText<"error_type">, EvText<"message">, EvInt<"duration_seconds">, EvText<"source">)
CORVANE_ANALYTIC_EVENT(Cancelled, "Transcription - Cancelled", EvText<"provider">, EvText<"source">)
CORVANE_ANALYTIC_EVENT(ProviderSelected, "Transcription - Provider Selected", EvText<"provider">, EvText<"source">)
} // namespace TranscriptionEvents
// clang-format on

#undef CORVANE_ANALYTIC_EVENT
#undef CORVANE_CATALOGED_EVENT

} // namespace corvane
