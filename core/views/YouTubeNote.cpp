/*
 * Answers questions about a note from its stored fields first and from patterns in its text
 * second. The transcript query depends on isYouTubeImport, so a transcript marker in the user's
 * notes does not count by itself. The video id lookup does without that test.
 */
#include "core/views/YouTubeNote.h"

#include "core/model/Note.h"

#include <QRegularExpression>

namespace corvane::YouTubeNote {

bool isYouTubeImport(const Note& note)
{
    if (const auto id = note.youtubeVideoId(); id && !id->isEmpty())
        return true;
    // Only a minutes-and-seconds stamp at the very start counts.
    static const QRegularExpression opening(QStringLiteral("^\\[\\d{1,2}:\\d{2}\\]"));
    // The longest stamp the pattern takes, "[12:34]", fits well within this head, so a long
    // transcription is not searched for a bracket.
    const QString head = note.transcriptionText().left(20);
    return head.startsWith(u'[') && head.contains(u']') && opening.match(head).hasMatch();
}

std::optional<QString> resolvedYouTubeVideoId(const Note& note)
{
    if (auto id = note.youtubeVideoId(); id && !id->isEmpty())
        return id;
    static const QRegularExpression label(QStringLiteral("Video ID:\\s*"));
    // \z, not $: a line break after ten characters is no video id.
    static const QRegularExpression videoId(QStringLiteral("\\A[a-zA-Z0-9_-]+\\z"));
    const QString notes = note.userNotes();
    // Only the first label is tried. The blanks it takes include line breaks, so the id may stand
    // on the next line.
    const QRegularExpressionMatch match = label.match(notes);
    if (!match.hasMatch())
        return std::nullopt;
    const qsizetype start = match.capturedEnd(0);
    // mid() would return a shorter text here, and the pattern accepts any length from one up.
    if (notes.size() - start < 11)
        return std::nullopt;
    const QString candidate = notes.mid(start, 11);
    if (!videoId.match(candidate).hasMatch())
        return std::nullopt;
    return candidate;
}

std::optional<QString> youTubeTranscriptText(const Note& note)
{
    if (!isYouTubeImport(note))
        return std::nullopt;
    const QString transcription = note.transcriptionText();
    if (!transcription.isEmpty())
        return transcription;
    static const QString marker = QStringLiteral("--- Transcript ---");
    const QString notes = note.userNotes();
    const qsizetype at = notes.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    return notes.mid(at + marker.size()).trimmed();
}

} // namespace corvane::YouTubeNote
