#pragma once

#include <QString>

#include <optional>

namespace corvane {

class Note;

// Read-only queries that tell whether a note holds an imported YouTube
// transcript and where its video id and transcript are. They read the note's
// stored `youtubeVideoId`, `transcriptionText` and `userNotes` and never
// write.
namespace YouTubeNote {

// A stored video id, else a transcription that opens with an "[m:ss]" stamp.
bool isYouTubeImport(const Note& note);
// The stored video id, else the eleven characters after "Video ID:" in the
// user's notes when they form a video id.
std::optional<QString> resolvedYouTubeVideoId(const Note& note);
// The transcription, else what follows "--- Transcript ---" in the user's
// notes (trimmed, possibly empty); nothing for a note that is no import.
std::optional<QString> youTubeTranscriptText(const Note& note);

} // namespace YouTubeNote

} // namespace corvane
