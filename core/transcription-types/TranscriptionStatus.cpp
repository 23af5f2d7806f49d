/*
 * Gives names, progress and ordering rules for the two parallel status enums. Names come from one
 * table indexed by case position, and canTransition() compares those same positions, so reordering
 * the cases changes both the texts and the permitted moves.
 */
#include "core/transcription-types/TranscriptionStatus.h"

#include "core/util/Localized.h"

namespace corvane {

namespace {

// Display keys shared by both statuses, in case order; `completed` differs.
constexpr std::array<const char*, 9> kStatusNames {
    "Pending",
    "Uploading",
    "Queued",
    "Sending",
    "Transcribing",
    "Processing",
    nullptr,
    "Enhanced",
    "Failed",
};

} // namespace

QString displayName(TranscriptionJobStatus status)
{
    // Must come before the lookup: the table holds a null pointer at this position, 6.
    if (status == TranscriptionJobStatus::completed)
        return localized("Completed");
    return localized(kStatusNames[std::size_t(status)]);
}

int progressPercent(TranscriptionJobStatus status)
{
    // A failed job reports 0, so the figure can drop, for example from 50 to 0. Completed stops at
    // 95 because enhancement may follow.
    switch (status) {
    case TranscriptionJobStatus::sending:
        return 10;
    case TranscriptionJobStatus::transcribing:
        return 50;
    case TranscriptionJobStatus::postProcessing:
        return 80;
    case TranscriptionJobStatus::completed:
        return 95;
    case TranscriptionJobStatus::enhanced:
        return 100;
    case TranscriptionJobStatus::pending:
    case TranscriptionJobStatus::uploading:
    case TranscriptionJobStatus::queued:
    case TranscriptionJobStatus::failed:
        break;
    }
    return 0;
}

bool isFinal(TranscriptionJobStatus status)
{
    return status == TranscriptionJobStatus::enhanced || status == TranscriptionJobStatus::failed;
}

QString displayName(TranscriptionStatus status)
{
    if (status == TranscriptionStatus::completed)
        return localized("Transcribed");
    return localized(kStatusNames[std::size_t(status)]);
}

bool isInProgress(TranscriptionStatus status)
{
    switch (status) {
    case TranscriptionStatus::uploading:
    case TranscriptionStatus::queued:
    case TranscriptionStatus::sending:
    case TranscriptionStatus::transcribing:
    case TranscriptionStatus::postProcessing:
        return true;
    // Neither waiting to start nor holding a transcript counts as in progress.
    case TranscriptionStatus::pending:
    case TranscriptionStatus::completed:
    case TranscriptionStatus::enhanced:
    case TranscriptionStatus::failed:
        break;
    }
    return false;
}

// Wider than isFinal(): a completed transcription is terminal here yet may still become enhanced.
bool isTerminal(TranscriptionStatus status) { return status == TranscriptionStatus::completed || isFinal(status); }

bool isFinal(TranscriptionStatus status)
{
    return status == TranscriptionStatus::enhanced || status == TranscriptionStatus::failed;
}

int sortIndex(TranscriptionStatus status) { return int(status); }

bool canTransition(TranscriptionStatus from, TranscriptionStatus to)
{
    if (to == from)
        return true;
    // Tested before the failure rule, so enhanced cannot turn into failed.
    if (isFinal(from))
        return false;
    if (to == TranscriptionStatus::failed)
        return true;
    // Steps may be skipped: pending (0) to completed (6) is allowed, transcribing (4) to queued
    // (2) is not.
    return sortIndex(from) < sortIndex(to);
}

} // namespace corvane
