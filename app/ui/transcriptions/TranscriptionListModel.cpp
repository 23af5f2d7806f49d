/*
 * Evaluates a note's recordings into the values the transcript panel reads. A change of the note,
 * a recording or a transcription schedules one refresh on the event loop; refresh rebuilds the
 * pairs, flags and content kind together, renews the observations and then emits changed. Choosing
 * a text version only alters which text is handed out and needs no evaluation. Decoded segments
 * are cached between evaluations, so text edits do not decode them again.
 */
#include "app/ui/transcriptions/TranscriptionListModel.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/model/StoredSegments.h"
#include "core/util/Localized.h"
#include "core/views/YouTubeNote.h"

#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

// Pending is the one status the two callers treat differently: a single pending transcription
// gives an active count of 1 while hasActiveTranscription stays false.
bool isActive(TranscriptionStatus status, bool countPending)
{
    switch (status) {
    case TranscriptionStatus::pending:
        return countPending;
    case TranscriptionStatus::uploading:
    case TranscriptionStatus::queued:
    case TranscriptionStatus::sending:
    case TranscriptionStatus::transcribing:
    case TranscriptionStatus::postProcessing:
        return true;
    case TranscriptionStatus::completed:
    case TranscriptionStatus::enhanced:
    case TranscriptionStatus::failed:
        return false;
    }
    return false;
}

bool hasCleanedText(const LocalTranscription& transcription)
{
    const auto cleaned = transcription.cleanedText();
    return cleaned && !cleaned->isEmpty();
}

} // namespace

TranscriptionListModel::TranscriptionListModel(std::shared_ptr<Note> note, QObject* parent)
    : QObject(parent)
    , m_note(std::move(note))
{
    // Fills the derived values before anyone can connect to changed, so a new owner reads them
    // directly instead of waiting for the signal.
    refresh();
}

TranscriptionListModel::~TranscriptionListModel() = default;

QList<TranscriptTextVersion> TranscriptionListModel::availableVersions() const
{
    QList<TranscriptTextVersion> versions { TranscriptTextVersion::raw };
    if (m_hasImproved)
        versions.append(TranscriptTextVersion::improved);
    if (m_hasMultipleSpeakers)
        versions.append(TranscriptTextVersion::speakers);
    return versions;
}

void TranscriptionListModel::setTextVersion(TranscriptTextVersion version)
{
    if (m_version == version)
        return;
    m_version = version;
    Q_EMIT changed();
}

void TranscriptionListModel::selectDefaultVersion()
{
    // Improved is chosen even when no improved text exists; displayText then falls back to the
    // recognised text.
    setTextVersion(m_hasMultipleSpeakers ? TranscriptTextVersion::speakers : TranscriptTextVersion::improved);
}

QString TranscriptionListModel::pickerLabel(TranscriptTextVersion version)
{
    switch (version) {
    case TranscriptTextVersion::raw:
        return localized("Raw");
    case TranscriptTextVersion::improved:
        return localized("Enhanced");
    case TranscriptTextVersion::speakers:
        return localized("Speakers");
    }
    return {};
}

QString TranscriptionListModel::helpText(TranscriptTextVersion version)
{
    switch (version) {
    case TranscriptTextVersion::raw:
        return localized("notes.original_transcription_text", "The transcript as it was recognised");
    case TranscriptTextVersion::improved:
        return localized("notes.ai_improved_transcription_text", "The transcript as improved by AI");
    case TranscriptTextVersion::speakers:
        return localized("notes.transcript_separated_by_speaker", "The transcript separated by speaker");
    }
    return {};
}

QString TranscriptionListModel::versionHelpText() const { return helpText(m_version); }

QString TranscriptionListModel::displayText(const LocalTranscription& transcription, TranscriptTextVersion version)
{
    // The speakers version also takes the cleaned text here; only raw bypasses it.
    if (version != TranscriptTextVersion::raw && hasCleanedText(transcription))
        return *transcription.cleanedText();
    return transcription.text();
}

QList<NativeTranscriptItem> TranscriptionListModel::transcriptItems() const
{
    QList<NativeTranscriptItem> items;
    items.reserve(m_pairs.size());
    for (const Pair& pair : m_pairs)
        items.append({ pair.recording->id(), displayText(*pair.transcription, m_version) });
    return items;
}

// Looks the transcription up by address and decodes again when its stored bytes differ from those
// last decoded. The reference points into the hash, so it must be used or copied before another
// call that may insert.
const TranscriptionListModel::Decoded& TranscriptionListModel::decoded(const LocalTranscription& transcription) const
{
    const QByteArray data = transcription.segmentsData().value_or(QByteArray());
    auto found = m_decoded.find(&transcription);
    if (found == m_decoded.end() || found->data != data) {
        Decoded fresh;
        fresh.data = data;
        fresh.segments = transcription.segments();
        fresh.speakers = StoredSegments::speakers(fresh.segments);
        found = m_decoded.insert(&transcription, std::move(fresh));
    }
    return *found;
}

QStringList TranscriptionListModel::uniqueSpeakers(const LocalTranscription& transcription) const
{
    return decoded(transcription).speakers;
}

QList<StoredSegment> TranscriptionListModel::segments(const LocalTranscription& transcription) const
{
    return decoded(transcription).segments;
}

void TranscriptionListModel::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refresh in the meantime clears the flag, and the timer then has nothing left to
        // do.
        if (m_refreshScheduled)
            refresh();
    });
}

void TranscriptionListModel::refresh()
{
    m_refreshScheduled = false;
    auto recordings = m_note->recordings();
    // Stable, so recordings with equal sortOrder keep the order in which the note lists them.
    std::stable_sort(recordings.begin(), recordings.end(),
        [](const auto& a, const auto& b) { return a->sortOrder() < b->sortOrder(); });

    m_pairs.clear();
    m_hasActive = false;
    m_activeCount = 0;
    m_hasImproved = false;
    m_hasMultipleSpeakers = false;
    QHash<const LocalTranscription*, Decoded> stillShown;
    for (const auto& recording : recordings) {
        const auto transcription = recording->transcription();
        if (!transcription)
            continue;
        const TranscriptionStatus status = transcription->status();
        // Counted before the check for usable text, so a transcription still running without any
        // text is included.
        m_hasActive = m_hasActive || isActive(status, false);
        m_activeCount += isActive(status, true) ? 1 : 0;
        if (!transcription->hasUsableText())
            continue;
        m_pairs.append({ recording, transcription });
        const auto cleaned = transcription->cleanedText();
        // Cleaned text equal to the recognised text does not count, as an enhanced version would
        // show nothing new.
        m_hasImproved = m_hasImproved || (hasCleanedText(*transcription) && *cleaned != transcription->text());
        const Decoded& d = decoded(*transcription);
        // Two speakers must occur within one transcription; two recordings with one speaker each
        // do not qualify.
        m_hasMultipleSpeakers = m_hasMultipleSpeakers || d.speakers.size() >= 2;
        // Copied at once, because decoding the next transcription may rehash m_decoded and
        // invalidate d.
        stillShown.insert(transcription.get(), d);
    }
    // Decoded segments of transcriptions no longer listed are dropped.
    m_decoded = std::move(stillShown);

    // The order decides: usable transcripts win over the note's own text, and that text wins over
    // the empty states. A note without text whose only transcription is pending and has no usable
    // text ends at noTranscriptions, since pending does not set m_hasActive.
    if (!m_note->transcriptionText().isEmpty() && m_pairs.isEmpty())
        m_content = YouTubeNote::isYouTubeImport(*m_note) ? Content::legacyYouTube : Content::legacy;
    else if (!m_pairs.isEmpty())
        m_content = Content::transcribed;
    else if (m_hasActive)
        m_content = Content::transcribing;
    else if (!recordings.empty())
        m_content = Content::noTranscriptions;
    else
        m_content = Content::noRecordings;

    // Observations are renewed before the signal, so a change made by a listener in response is
    // noticed as well.
    observe();
    Q_EMIT changed();
}

// Rebuilt from scratch in each refresh, so recordings and transcriptions added since the last one
// are followed too. Those without usable text are included; otherwise the arrival of their text
// would go unnoticed.
void TranscriptionListModel::observe()
{
    m_observations.clear();
    auto onChange = [this](int) { scheduleRefresh(); };
    m_observations.push_back(m_note->observeAll(onChange));
    for (const auto& recording : m_note->recordings()) {
        m_observations.push_back(recording->observeAll(onChange));
        if (const auto transcription = recording->transcription())
            m_observations.push_back(transcription->observeAll(onChange));
    }
}

} // namespace corvane
