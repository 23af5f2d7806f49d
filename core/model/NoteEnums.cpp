/*
 * Maps the note model's enum values to fixed strings: icon names, labels, file name parts and user
 * messages. Texts meant for people go through `localized`, while icon names, extensions and type
 * identifiers are returned as they are. The switches have no default label, so a compiler can warn
 * when a new enumerator is not handled; a value outside the enum gives an empty string. The format
 * functions use a two-way choice instead, so a new format would take the plain-text branch unless
 * it is added there.
 */
#include "core/model/NoteEnums.h"

#include "core/util/Localized.h"

namespace corvane {

QString iconName(SyncStatus status)
{
    switch (status) {
    case SyncStatus::local:
        return QStringLiteral("icloud.slash");
    case SyncStatus::syncing:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case SyncStatus::synced:
        return QStringLiteral("checkmark.icloud");
    case SyncStatus::conflict:
        return QStringLiteral("exclamationmark.icloud");
    case SyncStatus::failed:
        return QStringLiteral("xmark.icloud");
    }
    return {};
}

QString shortLabel(SyncStatus status)
{
    switch (status) {
    case SyncStatus::local:
        return localized("Local only");
    case SyncStatus::syncing:
        return localized("Syncing...");
    case SyncStatus::synced:
        return localized("Synced");
    case SyncStatus::conflict:
        return localized("Conflict");
    case SyncStatus::failed:
        return localized("Sync failed");
    }
    return {};
}

QString displayText(SyncStatus status)
{
    switch (status) {
    case SyncStatus::local:
        return localized("Not synced, local only");
    case SyncStatus::syncing:
        return localized("Syncing with cloud");
    case SyncStatus::synced:
        return localized("Synced with cloud");
    case SyncStatus::conflict:
        return localized("Sync conflict, needs resolution");
    case SyncStatus::failed:
        return localized("Sync failed, will retry");
    }
    return {};
}

QString label(NoteRevisionReason reason)
{
    switch (reason) {
    case NoteRevisionReason::bodySave:
        return localized("Text edit");
    case NoteRevisionReason::titleSave:
        return localized("Title edit");
    case NoteRevisionReason::restore:
        return localized("Restore point");
    }
    return {};
}

// Plain text and transcript share "txt"; fileNameSuffix is what tells their file names apart.
QString fileExtension(NoteShareFormat format)
{
    return format == NoteShareFormat::markdown ? QStringLiteral("md") : QStringLiteral("txt");
}

QString contentTypeIdentifier(NoteShareFormat format)
{
    return format == NoteShareFormat::markdown ? QStringLiteral("net.daringfireball.markdown")
                                               : QStringLiteral("public.plain-text");
}

// Starts with its own space because shareFileName joins the parts directly. Without the suffix, a
// note's transcript and plain-text exports would have the same name.
QString fileNameSuffix(NoteShareFormat format)
{
    return format == NoteShareFormat::transcript ? QStringLiteral(" \u2014 Transcript") : QString();
}

// Three of the messages ask the user to wait; the local trim message asks for an action, to
// re-transcribe or restore the recording.
QString userMessage(AIRequestSyncBlocker blocker)
{
    switch (blocker) {
    case AIRequestSyncBlocker::noteNotSynced:
        return localized("Syncing note before using AI. Please try again in a moment.");
    case AIRequestSyncBlocker::recordingNotSynced:
        return localized("Syncing recording before using AI. Please try again in a moment.");
    case AIRequestSyncBlocker::transcriptionInProgress:
        return localized("Transcription is still in progress. AI will be available when it finishes syncing.");
    case AIRequestSyncBlocker::localTrimPending:
        // The two adjacent literals form a single argument to `localized`, so the space before the
        // break is part of the text.
        return localized("This recording has local trim changes that are not synced yet. Re-transcribe or restore "
                         "it before using AI.");
    }
    return {};
}

} // namespace corvane
