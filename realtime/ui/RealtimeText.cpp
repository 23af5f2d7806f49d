/*
 * Holds the views' built-in English texts in one table and looks them up by key. Both lookups scan
 * that table from the top, which is cheap at this size and needs no setup at start-up. One returns
 * the English directly, while the other passes it to localized() together with the key.
 */
#include "realtime/ui/RealtimeText.h"

#include "core/util/Localized.h"

#include <cstring>

namespace corvane {

namespace {

// Both pointers refer to string literals, so entries own nothing and the table can be constexpr.
struct RealtimeTextEntry {
    const char* key;
    const char* english;
};

// Every key the live transcript views look up.
constexpr RealtimeTextEntry kRealtimeTexts[] = {
    { "realtime.title", "Live Transcript" },
    { "realtime.recording_title", "Recording · Live Transcript" },
    { "realtime.expand", "Expand Transcript" },
    { "realtime.expand_hint", "Opens the live transcript in a larger window." },
    { "realtime.connecting", "Connecting…" },
    { "realtime.listening", "Listening" },
    { "realtime.paused", "Paused" },
    { "realtime.finishing", "Finishing…" },
    { "realtime.completed", "Transcript complete" },
    { "realtime.file_recovery", "Transcribing from the recording" },
    { "realtime.cancelled", "Live transcript stopped" },
    { "realtime.empty_connecting", "Connecting to live transcription…" },
    { "realtime.empty_listening", "Listening. Words appear here as people speak." },
    { "realtime.empty_paused", "Recording is paused. Live words continue when you resume." },
    { "realtime.empty_finishing", "Waiting for the last words…" },
    { "realtime.empty_completed", "No speech was heard." },
    { "realtime.empty_recovery", "The transcript will be made from the recording once it stops." },
    { "realtime.recovery_hint",
        "Some audio did not reach live transcription. The whole recording will be transcribed when it stops." },
    { "realtime.finishing_hint", "The last words are still arriving." },
    { "realtime.recent_hint", "Showing the most recent words. The full transcript is saved with the note." },
    { "realtime.back_to_live", "Back to Live" },
    { "realtime.back_to_live_hint", "Shows the newest words and follows them again." },
    { "realtime.hold_text", "Hold Text" },
    { "realtime.expanded_title", "Live Transcript" },
    { "realtime.done", "Done" },
    { "realtime.speaker", "Speaker" },
    { "realtime.unknown_speaker", "Unknown speaker" },
};

} // namespace

// The key is compared by content, so it need not be the table's own literal, but it must be a
// valid null-terminated string because strcmp reads it unchecked.
QString realtimeEnglishText(const char* key)
{
    // The first match wins, so a second entry with the same key would never be reached. The texts
    // are decoded as UTF-8 because some hold characters outside ASCII, such as the ellipsis in
    // "Connecting…".
    for (const RealtimeTextEntry& entry : kRealtimeTexts)
        if (std::strcmp(entry.key, key) == 0)
            return QString::fromUtf8(entry.english);
    return {};
}

// Unlike realtimeEnglishText(), which returns an empty string for a key missing from the table,
// this still asks localized() for it.
QString realtimeText(const char* key)
{
    for (const RealtimeTextEntry& entry : kRealtimeTexts)
        if (std::strcmp(entry.key, key) == 0)
            return localized(entry.key, entry.english);
    // Only the views' own constant keys come here; an unknown one shows as
    // itself rather than as nothing.
    return localized(key, key);
}

} // namespace corvane
