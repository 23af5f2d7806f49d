#pragma once

namespace corvane {

// The tabs of the note screen, in order.
enum class NoteContentMode { notes, transcription, summary };

} // namespace corvane
