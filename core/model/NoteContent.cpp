// What a note's content gives without being stored: merged transcript,
// previews, counts, export texts, the share address and AI readiness.
#include "core/model/GuardedSave.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/model/StoredSegments.h"
#include "core/net/ServiceAddress.h"
#include "core/util/Graphemes.h"
#include "core/util/TextStripping.h"

#include <algorithm>

namespace corvane {

namespace {

// Applied by previewText after the source is stripped and trimmed, so markup and leading blanks
// use up none of the 100.
constexpr qsizetype previewLength = 100;
// Limits the title part alone: shareFileName adds its suffix and extension afterwards, so a full
// file name can be longer than 120.
constexpr qsizetype fileNameLength = 120;

// Any recognised active state, and pending also for an unknown stored text.
bool isRunning(const LocalTranscription& transcription) { return !isTerminal(transcription.status()); }

// Trimming comes after stripping so that whitespace left between removed tags goes too;
// previewText relies on an empty result to move on to its next source.
QString plainPreviewSource(const QString& text) { return strippingHTML(text).trimmed(); }

// Blanks and tabs only, not line breaks.
bool isBlank(QChar c)
{
    // The tab is named separately because Unicode classes it as a control character, not a space
    // separator. No-break spaces are in the space category and count as blank.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString& text)
{
    // The kept text is the half-open range from `from` to `to`. For "  a " they end at 2 and 3,
    // giving "a"; an all-blank text ends with both equal and gives an empty string.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

std::vector<std::shared_ptr<LocalTranscription>> Note::completedTranscriptions() const
{
    // `recordings()` returns a vector by value, so sorting leaves the note's own relationship
    // alone. The sort is stable: recordings with the same time keep the order they were read in.
    auto sorted = recordings();
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const auto& a, const auto& b) { return a->recordedAt() < b->recordedAt(); });
    std::vector<std::shared_ptr<LocalTranscription>> out;
    for (const auto& recording : sorted) {
        auto transcription = recording->transcription();
        if (transcription && transcription->hasUsableText())
            out.push_back(std::move(transcription));
    }
    return out;
}

QString Note::mergedText() const
{
    // The optional tells "not built yet" from "built and empty", so a note without usable
    // transcriptions is not walked again on each call.
    if (cachedMergedText)
        return *cachedMergedText;
    QStringList pieces;
    // The raw text is used only when the cleaned text is absent; a cleaned text that is present
    // but empty still wins.
    for (const auto& transcription : completedTranscriptions())
        pieces.append(transcription->cleanedText().value_or(transcription->text()));
    cachedMergedText = pieces.join(QStringLiteral("\n\n"));
    return *cachedMergedText;
}

const QString& Note::titleForSearch() const
{
    // Points at the stored variant's string without copying it. If the variant holds another type,
    // the accessor below supplies the text instead.
    if (const QString* stored = std::get_if<QString>(&primitiveValue(Title)))
        return searchTitle.get(*stored);
    return searchTitle.get(title());
}

const QString& Note::userNotesForSearch() const
{
    if (const QString* stored = std::get_if<QString>(&primitiveValue(UserNotes)))
        return searchUserNotes.get(*stored);
    return searchUserNotes.get(userNotes());
}

const QString& Note::mergedTextForSearch() const
{
    // Called only to fill `cachedMergedText`; the next line dereferences that member, so the
    // search works on the cached string itself rather than on a returned copy.
    if (!cachedMergedText)
        mergedText();
    return searchMergedText.get(*cachedMergedText);
}

QString Note::mergedTextLowercased() const
{
    // Kept separately from `cachedMergedText`, so both must be dropped together or this one would
    // still show the old transcript.
    if (!cachedMergedTextLowercased)
        cachedMergedTextLowercased = mergedText().toLower();
    return *cachedMergedTextLowercased;
}

Note::MergedSegments Note::mergedSegments() const
{
    MergedSegments merged;
    for (const auto& transcription : completedTranscriptions()) {
        if (const auto data = transcription->segmentsData())
            merged.segments.append(StoredSegments::read(data));
    }
    // Segments were appended oldest recording first, and the stable sort keeps that order for
    // equal starts: starts 0 and 5 from an older recording and 0 and 3 from a newer one become 0
    // (older), 0 (newer), 3, 5.
    std::stable_sort(merged.segments.begin(), merged.segments.end(),
        [](const StoredSegment& a, const StoredSegment& b) { return a.start < b.start; });
    merged.speakers = StoredSegments::speakers(merged.segments);
    return merged;
}

qsizetype Note::recordingCount() const { return qsizetype(recordings().size()); }

double Note::totalDuration() const
{
    double total = 0;
    // A failure part way through discards the sum so far, so callers get 0 and not a partial
    // total.
    const auto failure = performCatchingException([&] {
        for (const auto& recording : recordings())
            total += recording->duration();
    });
    return failure ? 0 : total;
}

std::optional<QString> Note::previewText() const
{
    return previewText(userNotesMarkdown(), userNotes(), transcriptionText(), summary());
}

std::optional<QString> Note::previewText(const std::optional<QString>& userNotesMarkdown, const QString& userNotes,
    const QString& transcriptionText, const std::optional<QString>& summary)
{
    // Markdown replaces the plain notes whenever it is present. Each later source is tried only if
    // the text is still empty after stripping, so notes made up of nothing but markup do not block
    // the transcript.
    QString text = plainPreviewSource(userNotesMarkdown.value_or(userNotes));
    if (text.isEmpty() && !transcriptionText.isEmpty())
        text = plainPreviewSource(transcriptionText);
    if (text.isEmpty() && summary && !summary->isEmpty())
        text = plainPreviewSource(*summary);
    if (text.isEmpty())
        return std::nullopt;
    return graphemePrefix(text, previewLength);
}

bool Note::hasOwnTranscription(const QString& transcriptionText, bool hasTranscriptionTextRTF)
{
    // Rich text counts by its presence alone, while plain text needs at least one non-whitespace
    // character.
    return hasTranscriptionTextRTF || !transcriptionText.trimmed().isEmpty();
}

bool Note::hasTranscription() const
{
    // The note's own fields are checked first, so the recordings are read only when those fields
    // do not settle the answer.
    if (hasOwnTranscription(transcriptionText(), transcriptionTextRTF().has_value()))
        return true;
    for (const auto& recording : recordings()) {
        const auto transcription = recording->transcription();
        // Picks cleaned or raw text as mergedText does, but also requires something besides
        // whitespace.
        if (transcription && transcription->hasUsableText()
            && !transcription->cleanedText().value_or(transcription->text()).trimmed().isEmpty())
            return true;
    }
    return false;
}

bool Note::hasSummary() const
{
    const auto text = summary();
    return text && !text->isEmpty();
}

bool Note::hasFlashcards() const
{
    const auto text = flashcards();
    return text && !text->isEmpty();
}

bool Note::hasTranscriptionInProgress() const
{
    for (const auto& recording : recordings()) {
        const auto transcription = recording->transcription();
        if (transcription && isRunning(*transcription))
            return true;
    }
    return false;
}

qint64 Note::wordCount() const
{
    const QString notes = userNotes();
    // Comparing with the notes that were counted last means that no setter has to reset this
    // cache.
    if (cachedWordCount && cachedUserNotesForWordCount == notes)
        return *cachedWordCount;
    qint64 count = 0;
    bool inWord = false;
    // A word is counted at its first non-space character. In "  two words" the count rises at "t"
    // and at "w", giving 2; line breaks separate words as well.
    for (QChar c : notes) {
        const bool separator = c.isSpace();
        if (!separator && !inWord)
            ++count;
        inWord = !separator;
    }
    cachedWordCount = count;
    cachedUserNotesForWordCount = notes;
    return count;
}

QString Note::shareText(ShareFormat format) const
{
    switch (format) {
    case ShareFormat::markdown:
        return userNotesMarkdown().value_or(userNotes());
    case ShareFormat::plainText: {
        const QString notes = userNotes();
        // Plain notes are preferred; Markdown is stripped only when they are empty.
        if (!notes.isEmpty())
            return notes;
        if (const auto markdown = userNotesMarkdown())
            return strippingMarkdown(*markdown);
        return {};
    }
    case ShareFormat::transcript:
        return mergedText();
    }
    return {};
}

QString Note::shareFileName(ShareFormat format) const
{
    return sanitizedFileName(title()) + fileNameSuffix(format) + QLatin1Char('.') + fileExtension(format);
}

QString Note::sanitizedFileName(const QString& title)
{
    static const QString fallback = QStringLiteral("Note");
    static const QString forbidden = QStringLiteral("/\\?%*|\"<>:\n\r");
    QString text = title.trimmed();
    if (text.isEmpty())
        return fallback;
    // Each forbidden character becomes a space, not nothing, so the words around it stay apart:
    // "Q1: plan" turns into "Q1  plan", and the replacement below makes it "Q1 plan".
    for (QChar& c : text) {
        if (forbidden.contains(c))
            c = QLatin1Char(' ');
    }
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    text = trimmedBlanks(text);
    if (text.isEmpty())
        return fallback;
    return graphemePrefix(text, fileNameLength);
}

std::optional<QUrl> Note::shareURL() const
{
    const auto token = shareToken();
    if (!token)
        return std::nullopt;
    // One path segment, whatever the token holds: a "/", "?" or "#" in it
    // must not change where the link points.
    const QUrl url(builtInApiBaseUrl() + QStringLiteral("/share/") + QString::fromLatin1(QUrl::toPercentEncoding(*token)),
        QUrl::StrictMode);
    // Strict parsing leaves a malformed address invalid instead of repairing it. A token "a/b"
    // arrives here as "a%2Fb".
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<AIRequestSyncBlocker> Note::aiRequestSyncBlocker() const
{
    // The note itself comes first: until it has a server id and reads as synced, no recording is
    // looked at.
    if (!serverId() || syncStatus() != SyncStatus::synced)
        return AIRequestSyncBlocker::noteNotSynced;
    for (const auto& recording : recordings()) {
        // Written as a negated comparison so that a NaN duration is skipped along with zero and
        // negative ones; such recordings never block.
        if (!(recording->duration() > 0))
            continue;
        // Within one recording a local trim outranks a missing server id, which outranks a running
        // transcription. Across recordings, the first one with any blocker decides.
        if (recording->isLocallyTrimmed())
            return AIRequestSyncBlocker::localTrimPending;
        if (!recording->serverId())
            return AIRequestSyncBlocker::recordingNotSynced;
        const auto transcription = recording->transcription();
        if (transcription && isRunning(*transcription))
            return AIRequestSyncBlocker::transcriptionInProgress;
    }
    return std::nullopt;
}

} // namespace corvane
