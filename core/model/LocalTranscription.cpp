/*
 * Defines how a transcription is stored and the typed views over its raw attributes. The entity
 * description lists the columns, and the accessors address them by `Property` value. Status and
 * provider are kept as text and segments as bytes, then converted on access, so stored values the
 * code does not recognise fall back to defaults. The constructors differ in what they fill in: a
 * new record gets an id, a loaded row does not.
 */
#include "core/model/LocalTranscription.h"

#include "core/model/NoteRecording.h"
#include "core/model/NoteEnums.h"
#include "core/model/StoredSegments.h"

namespace corvane {

const EntityDescription& LocalTranscription::entityDescription()
{
    // Built once, on the first call. The entries must stay in step with the `Property` enum: `Id`
    // is 0 and comes first, `RetryCount` is 14 and comes fifteenth, `Recording` is 27 and comes
    // last. Adding an attribute in one place only would shift those after it. An entry marked
    // optional needs the `optionalValue` accessors in the header. The relationship is handed the
    // address of `NoteRecording::entityDescription`, not its result, so forming that argument does
    // not build the other description.
    static const EntityDescription entity
        = EntityDescription::make<LocalTranscription>(QStringLiteral("LocalTranscription"),
            {
                attribute(QStringLiteral("id"), AttributeType::Uuid).unique(),
                attribute(QStringLiteral("text"), AttributeType::String),
                attribute(QStringLiteral("cleanedText"), AttributeType::String).optional(),
                attribute(QStringLiteral("language"), AttributeType::String).optional(),
                attribute(QStringLiteral("audioDuration"), AttributeType::Double).optional(),
                attribute(QStringLiteral("segmentsData"), AttributeType::Bytes).optional(),
                attribute(QStringLiteral("statusRaw"), AttributeType::String),
                attribute(QStringLiteral("errorMessage"), AttributeType::String).optional(),
                attribute(QStringLiteral("enhancementError"), AttributeType::String).optional(),
                attribute(QStringLiteral("createdAt"), AttributeType::Date),
                attribute(QStringLiteral("startedAt"), AttributeType::Date).optional(),
                attribute(QStringLiteral("completedAt"), AttributeType::Date).optional(),
                attribute(QStringLiteral("remoteJobId"), AttributeType::Uuid).optional().indexed(),
                attribute(QStringLiteral("providerRaw"), AttributeType::String).optional(),
                attribute(QStringLiteral("retryCount"), AttributeType::Int64).defaultsTo(qint64(0)),
                attribute(QStringLiteral("lastRetryAt"), AttributeType::Date).optional(),
                attribute(QStringLiteral("isRetryable"), AttributeType::Bool).defaultsTo(true),
                attribute(QStringLiteral("expectsEnhancement"), AttributeType::Bool).defaultsTo(false),
                attribute(QStringLiteral("serverTranscriptionId"), AttributeType::Uuid).optional().indexed(),
                attribute(QStringLiteral("serverSyncPending"), AttributeType::Bool).defaultsTo(false),
                attribute(QStringLiteral("serverSyncError"), AttributeType::String).optional(),
                attribute(QStringLiteral("serverSyncRetryCount"), AttributeType::Int64).defaultsTo(qint64(0)),
                attribute(QStringLiteral("isCleanedTextStale"), AttributeType::Bool).defaultsTo(false),
                attribute(QStringLiteral("workflowStepIndex"), AttributeType::Int64).optional(),
                attribute(QStringLiteral("workflowTotalSteps"), AttributeType::Int64).optional(),
                attribute(QStringLiteral("workflowStepName"), AttributeType::String).optional(),
                attribute(QStringLiteral("workflowRunId"), AttributeType::Uuid).optional(),
                toOneRelationship(
                    QStringLiteral("recording"), &NoteRecording::entityDescription, QStringLiteral("transcription")),
            });
    return entity;
}

LocalTranscription::LocalTranscription()
    : PersistentModel(entityDescription())
{
    // The `id` attribute is declared unique, so each new record needs a fresh one.
    setId(QUuid::createUuid());
}

// Delegating first supplies the id and the declared defaults. Text, status and creation time have
// no declared default, so they are set here; passing a clock lets the caller fix the time.
LocalTranscription::LocalTranscription(const QString& text, const Clock& clock)
    : LocalTranscription()
{
    setText(text);
    setStatusRaw(toRaw(TranscriptionStatus::pending));
    setCreatedAt(clock.now());
}

// No id is generated, because the row being loaded has its own.
LocalTranscription::LocalTranscription(Materializing)
    : PersistentModel(entityDescription())
{
}

std::shared_ptr<NoteRecording> LocalTranscription::recording() const { return toOne<NoteRecording>(Recording); }

void LocalTranscription::setRecording(const std::shared_ptr<NoteRecording>& value) { setToOne(Recording, value); }

TranscriptionStatus LocalTranscription::status() const
{
    // The status attribute is required, so the fallback is for text that `fromRaw` does not
    // recognise. Such a row also fails `hasUsableText()`, even when it holds text.
    return fromRaw<TranscriptionStatus>(statusRaw()).value_or(TranscriptionStatus::pending);
}

// Overwrites whatever status is there, including enhanced or failed; use `transition` where the
// status rules should hold.
void LocalTranscription::setStatus(TranscriptionStatus status) { setStatusRaw(toRaw(status)); }

TranscriptionProviderType LocalTranscription::providerType() const
{
    // The provider attribute is optional, so this one fallback covers both a missing value and an
    // unknown one.
    return rawValueOr(providerRaw(), TranscriptionProviderType::cloud);
}

void LocalTranscription::setProviderType(TranscriptionProviderType provider) { setProviderRaw(toRaw(provider)); }

// The list is a decoded copy: changing it does not alter the record until it is passed to
// `setSegments`. Keep the result when looping, since another call decodes the data again.
QList<StoredSegment> LocalTranscription::segments() const { return StoredSegments::read(segmentsData()); }

void LocalTranscription::setSegments(const QList<StoredSegment>& segments)
{
    // Replaces the stored data as a whole; nothing is merged with the earlier segments.
    setSegmentsData(StoredSegments::write(segments));
}

bool LocalTranscription::hasUsableText() const
{
    // The text is not trimmed, so a single space counts as usable. The cleaned text plays no part:
    // a completed record with an empty `text` is unusable even if a cleaned version exists.
    const TranscriptionStatus current = status();
    return (current == TranscriptionStatus::completed || current == TranscriptionStatus::enhanced)
        && !text().isEmpty();
}

void LocalTranscription::markCleanedTextStale()
{
    const auto cleaned = cleanedText();
    // With a missing or empty cleaned text nothing is written, so a flag set earlier stays set.
    // This method never clears it.
    if (cleaned && !cleaned->isEmpty())
        setIsCleanedTextStale(true);
}

} // namespace corvane
