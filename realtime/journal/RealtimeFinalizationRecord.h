/*
 * Plain value types carry one recording's finalization from the end of a live stream to the JSON
 * document. A termination pairs a transcript with its audio coverage, or gives a reason; the
 * decision keeps the transcript or a reason and drops the coverage. The phase wraps the decision,
 * and the record ties that phase to an attempt key and to the retained audio file. Equality is
 * member by member throughout, so a stored file description can be compared with a fresh one in a
 * single step.
 */
#pragma once

#include "core/util/RawEnum.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace corvane {

// The values the live-transcription pieces share for finalization, and the
// journal record that is kept on disk per recording.

struct RealtimeRecordingIdentity {
    QUuid accountID;
    QUuid recordingID;
    friend bool operator==(const RealtimeRecordingIdentity&, const RealtimeRecordingIdentity&) = default;
};

// Journal lookups take only the recording part, so the attempt ID inside a loaded record is what
// tells which attempt it belongs to.
struct RealtimeAttemptKey {
    RealtimeRecordingIdentity recording;
    QUuid attemptID;

    // "realtime/<ACCOUNT>/<RECORDING>/<ATTEMPT>", upper-case UUIDs.
    QString identifier() const;
    friend bool operator==(const RealtimeAttemptKey&, const RealtimeAttemptKey&) = default;
};

// Compared as a whole: a change in URL, size, duration or hash makes two descriptions unequal, and
// an absent hash equals only another absent hash.
struct RealtimeRetainedFile {
    QUrl url;
    qint64 byteCount = 0;
    qint64 durationMilliseconds = 0;
    // 64 lower-case hexadecimal characters; absent when not computed.
    std::optional<QString> contentSHA256;
    friend bool operator==(const RealtimeRetainedFile&, const RealtimeRetainedFile&) = default;
};

struct RealtimeTranscriptSegment {
    QString text;
    qint64 startMilliseconds = 0;
    qint64 endMilliseconds = 0;
    std::optional<qint64> speaker;
    friend bool operator==(const RealtimeTranscriptSegment&, const RealtimeTranscriptSegment&) = default;
};

struct RealtimeCompletedTranscript {
    QString sessionID;
    QString text;
    QList<RealtimeTranscriptSegment> segments;
    // Measured against the retained file's duration before the transcript is stored, so it has to
    // cover the whole recording and not just the spoken parts.
    qint64 audioDurationMilliseconds = 0;
    qint64 maximumSpeakers = 0;
    friend bool operator==(const RealtimeCompletedTranscript&, const RealtimeCompletedTranscript&) = default;
};

// Never stored: it only feeds the decision.
struct RealtimeAudioCoverage {
    qint64 expectedWireFrames = 0;
    // Must equal the sent count in the stream's completion, otherwise the transcript is passed
    // over in favour of the file.
    qint64 sentWireFrames = 0;
    bool captureGap = false;
    bool writerLoss = false;
    bool queueOverflow = false;
    // The one flag whose good value is true, so a default-constructed coverage reports no problem.
    bool sourceTimelineResolved = true;
    friend bool operator==(const RealtimeAudioCoverage&, const RealtimeAudioCoverage&) = default;
};

// Stored and logged by its text, which equals the case name.
enum class RealtimeFileRecoveryReason {
    streamIncomplete,
    captureGap,
    writerLoss,
    queueOverflow,
    unresolvedTimeline,
    unsentAudio,
    durationMismatch,
    invalidTranscript,
    interruptedBeforeDecision,
};

template <> struct RawEnumTraits<RealtimeFileRecoveryReason> {
    using R = RealtimeFileRecoveryReason;
    // A new enumerator needs a row here too. The text is the stored form, so a changed text no
    // longer matches records already on disk.
    static constexpr std::array values {
        RawCase { R::streamIncomplete, "streamIncomplete" },
        RawCase { R::captureGap, "captureGap" },
        RawCase { R::writerLoss, "writerLoss" },
        RawCase { R::queueOverflow, "queueOverflow" },
        RawCase { R::unresolvedTimeline, "unresolvedTimeline" },
        RawCase { R::unsentAudio, "unsentAudio" },
        RawCase { R::durationMismatch, "durationMismatch" },
        RawCase { R::invalidTranscript, "invalidTranscript" },
        RawCase { R::interruptedBeforeDecision, "interruptedBeforeDecision" },
    };
};

// How an attempt ended. Never stored.
struct RealtimeTermination {
    struct Completed {
        RealtimeCompletedTranscript transcript;
        RealtimeAudioCoverage coverage;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    // Holds exactly one of the two, so coverage exists only beside a completed transcript and an
    // incomplete end carries just its reason.
    std::variant<Completed, RealtimeFileRecoveryReason> value;

    static RealtimeTermination completed(RealtimeCompletedTranscript transcript, RealtimeAudioCoverage coverage)
    {
        return { Completed { std::move(transcript), std::move(coverage) } };
    }
    static RealtimeTermination incomplete(RealtimeFileRecoveryReason reason) { return { reason }; }
    friend bool operator==(const RealtimeTermination&, const RealtimeTermination&) = default;
};

// Use the live transcript, or transcribe the retained file again for a reason.
struct RealtimeFinalizationDecision {
    // The order of the alternatives matters: the accessors below address them by index, 0 for the
    // transcript and 1 for the reason.
    std::variant<RealtimeCompletedTranscript, RealtimeFileRecoveryReason> value;

    static RealtimeFinalizationDecision live(RealtimeCompletedTranscript transcript)
    {
        return { std::move(transcript) };
    }
    static RealtimeFinalizationDecision file(RealtimeFileRecoveryReason reason) { return { reason }; }
    bool isLive() const { return value.index() == 0; }
    // Points into this decision, so it is valid only while the decision lives and is not
    // reassigned. Null when the file is to be used.
    const RealtimeCompletedTranscript* transcript() const { return std::get_if<0>(&value); }
    std::optional<RealtimeFileRecoveryReason> reason() const
    {
        if (const auto* r = std::get_if<1>(&value))
            return *r;
        return std::nullopt;
    }
    friend bool operator==(const RealtimeFinalizationDecision&, const RealtimeFinalizationDecision&) = default;
};

// Kind and decision are separate fields, and the factories below keep them in step. Code that
// switches on the kind dereferences the decision without testing it, so build values through the
// factories.
struct RealtimeFinalizationPhase {
    enum class Case { pending, decided, acknowledged, cancelled };
    Case kind = Case::pending;
    // Present exactly for `decided` and `acknowledged`.
    std::optional<RealtimeFinalizationDecision> decision;

    static RealtimeFinalizationPhase pending() { return { Case::pending, std::nullopt }; }
    static RealtimeFinalizationPhase cancelled() { return { Case::cancelled, std::nullopt }; }
    static RealtimeFinalizationPhase decided(RealtimeFinalizationDecision d) { return { Case::decided, std::move(d) }; }
    static RealtimeFinalizationPhase acknowledged(RealtimeFinalizationDecision d)
    {
        return { Case::acknowledged, std::move(d) };
    }
    friend bool operator==(const RealtimeFinalizationPhase&, const RealtimeFinalizationPhase&) = default;
};

struct RealtimeFinalizationRecord {
    static constexpr qint64 currentSchemaVersion = 1;

    // Not a constructor argument, so a record built in code starts at the current version whatever
    // was on disk before.
    qint64 schemaVersion = currentSchemaVersion;
    RealtimeAttemptKey key;
    RealtimeFinalizationPhase phase;
    // Empty unless given to the constructor. A live transcript is not stored from a record that
    // lacks it.
    std::optional<RealtimeRetainedFile> retainedFile;

    RealtimeFinalizationRecord() = default;
    RealtimeFinalizationRecord(RealtimeAttemptKey key, RealtimeFinalizationPhase phase,
        std::optional<RealtimeRetainedFile> retainedFile = std::nullopt)
        : key(std::move(key))
        , phase(std::move(phase))
        , retainedFile(std::move(retainedFile))
    {
    }

    // The compact JSON document of the record.
    QByteArray encoded() const;
    // Reads a document; throws DecodingError for one that is not a record.
    // Schema version and identity are the store's to check.
    static RealtimeFinalizationRecord decode(const QByteArray& json);

    friend bool operator==(const RealtimeFinalizationRecord&, const RealtimeFinalizationRecord&) = default;
};

} // namespace corvane
