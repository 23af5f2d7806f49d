#pragma once

#include "core/util/RawEnum.h"

#include <QString>

namespace corvane {

// The closed sets that notes, folders and revisions keep as raw text. Each
// record offers a typed view that reads an absent or unknown text as the
// default named there and never rewrites what is stored. Strict decoding
// (JsonReader::toRawEnum) rejects unknown text as corrupt data.

// Where a note or folder lives.
enum class NoteScope { personal, workspace };

// Who may see a note.
enum class NoteVisibility { private_, workspace };

// A note's or folder's state with respect to the server.
enum class SyncStatus { local, syncing, synced, conflict, failed };

template <> struct RawEnumTraits<NoteScope> {
    static constexpr std::array values {
        RawCase { NoteScope::personal, "personal" },
        RawCase { NoteScope::workspace, "workspace" },
    };
};

template <> struct RawEnumTraits<NoteVisibility> {
    static constexpr std::array values {
        RawCase { NoteVisibility::private_, "private" },
        RawCase { NoteVisibility::workspace, "workspace" },
    };
};

template <> struct RawEnumTraits<SyncStatus> {
    static constexpr std::array values {
        RawCase { SyncStatus::local, "local" },
        RawCase { SyncStatus::syncing, "syncing" },
        RawCase { SyncStatus::synced, "synced" },
        RawCase { SyncStatus::conflict, "conflict" },
        RawCase { SyncStatus::failed, "failed" },
    };
};

// A symbol name for the icon registry.
QString iconName(SyncStatus status);
// Localized: "Local only", "Syncing...", ...
QString shortLabel(SyncStatus status);
// Localized: "Not synced, local only", ...
QString displayText(SyncStatus status);

// Why a note revision was taken.
enum class NoteRevisionReason { bodySave, titleSave, restore };

template <> struct RawEnumTraits<NoteRevisionReason> {
    static constexpr std::array values {
        RawCase { NoteRevisionReason::bodySave, "bodySave" },
        RawCase { NoteRevisionReason::titleSave, "titleSave" },
        RawCase { NoteRevisionReason::restore, "restore" },
    };
};

// Localized: "Text edit", "Title edit", "Restore point".
QString label(NoteRevisionReason reason);

// The forms a note is exported in.
enum class NoteShareFormat { markdown, plainText, transcript };

template <> struct RawEnumTraits<NoteShareFormat> {
    static constexpr std::array values {
        RawCase { NoteShareFormat::markdown, "markdown" },
        RawCase { NoteShareFormat::plainText, "plainText" },
        RawCase { NoteShareFormat::transcript, "transcript" },
    };
};

// "md" or "txt".
QString fileExtension(NoteShareFormat format);
// A uniform type identifier: "net.daringfireball.markdown" or "public.plain-text".
QString contentTypeIdentifier(NoteShareFormat format);
// What follows the title in an exported file's name, before the extension.
QString fileNameSuffix(NoteShareFormat format);

// Why a note may not be sent to the AI features yet.
enum class AIRequestSyncBlocker { noteNotSynced, recordingNotSynced, transcriptionInProgress, localTrimPending };

// Localized message for the user.
QString userMessage(AIRequestSyncBlocker blocker);

// The typed view of a stored raw text: an absent or unmatched text reads as
// `fallback`.
template <typename E> E rawValueOr(const std::optional<QString>& raw, E fallback)
{
    if (!raw)
        return fallback;
    return fromRaw<E>(*raw).value_or(fallback);
}

} // namespace corvane
