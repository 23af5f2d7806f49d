/*
 * Holds what the live transcript views read. A recording is bound with begin; until then apply and
 * setPaused do nothing. Each preview is checked, cut to a bounded window of its newest words and
 * grouped into speaker turns, then stored field by field through write. A slot run by an early
 * signal can therefore still read old values in the fields written after it.
 */
#include "realtime/ui/RealtimePresentation.h"

#include "core/util/Graphemes.h"
#include "realtime/stream/RealtimeStreamPreview.h"

#include <QHash>

#include <algorithm>

namespace corvane {

namespace {

// Once one of these phases is stored, apply ignores further previews until begin or reset replaces
// the phase.
bool realtimePresentationIsTerminal(RealtimeStreamPhase phase)
{
    return phase == RealtimeStreamPhase::completed || phase == RealtimeStreamPhase::incomplete
        || phase == RealtimeStreamPhase::cancelled;
}

} // namespace

QString RealtimePresentedTurn::text() const
{
    QString out;
    // Measured first so that the string is allocated once.
    qsizetype size = 0;
    for (const RealtimePresentedWord& word : words)
        size += word.text.size();
    out.reserve(size);
    for (const RealtimePresentedWord& word : words)
        out += word.text;
    return out;
}

RealtimePresentation::RealtimePresentation(QObject* parent)
    : QObject(parent)
{
}

bool RealtimePresentation::isActive() const
{
    return m_recordingID.has_value() && m_phase != RealtimeStreamPhase::cancelled;
}

template <typename T, typename Signal> void RealtimePresentation::write(T& stored, const T& value, Signal changed)
{
    if (stored == value)
        return;
    // Stored before the signal, so a slot that reads the property gets the new value.
    stored = value;
    Q_EMIT(this->*changed)();
}

void RealtimePresentation::writeAll(const std::optional<QUuid>& recordingID, RealtimeStreamPhase phase)
{
    // Taken before the first write, because isActive is derived from the recording and the phase.
    // Going from one active recording straight to another sends no isActiveChanged.
    const bool wasActive = isActive();
    write(m_recordingID, recordingID, &RealtimePresentation::recordingIDChanged);
    write(m_phase, phase, &RealtimePresentation::phaseChanged);
    write(m_isPaused, false, &RealtimePresentation::isPausedChanged);
    write(m_failure, std::optional<RealtimeStreamFailure>(), &RealtimePresentation::failureChanged);
    write(m_receivedWordCount, qint64(0), &RealtimePresentation::receivedWordCountChanged);
    write(m_turns, QList<RealtimePresentedTurn>(), &RealtimePresentation::turnsChanged);
    // Back below zero, so that a new recording's preview with revision 0 passes the check in
    // apply.
    write(m_revision, qint64(-1), &RealtimePresentation::revisionChanged);
    write(m_hasOlderText, false, &RealtimePresentation::hasOlderTextChanged);
    if (wasActive != isActive())
        Q_EMIT isActiveChanged();
}

void RealtimePresentation::begin(const QUuid& recordingID) { writeAll(recordingID, RealtimeStreamPhase::connecting); }

void RealtimePresentation::reset() { writeAll(std::nullopt, RealtimeStreamPhase::idle); }

void RealtimePresentation::setPaused(bool paused)
{
    if (!m_recordingID)
        return;
    // In other phases the call is dropped and the flag keeps its value; begin and reset clear it.
    if (m_phase == RealtimeStreamPhase::connecting || m_phase == RealtimeStreamPhase::streaming)
        write(m_isPaused, paused, &RealtimePresentation::isPausedChanged);
}

void RealtimePresentation::apply(const RealtimeStreamPreview& preview, const std::optional<QUuid>& tag)
{
    if (!m_recordingID)
        return;
    // A preview without a tag is taken to belong to the current recording.
    if (tag && *tag != *m_recordingID)
        return;
    if (preview.revision <= m_revision)
        return;
    if (realtimePresentationIsTerminal(m_phase))
        return;
    const qsizetype segmentCount = preview.segments.size();
    // The words must fit between the starting index and the received count. With start 100 and 50
    // segments, a count of 140 is refused and 150 passes. The first two tests keep the subtraction
    // from going negative or overflowing.
    if (preview.startingWordIndex < 0 || preview.receivedWordCount < preview.startingWordIndex
        || preview.receivedWordCount - preview.startingWordIndex < segmentCount)
        return;

    // The window, newest first, within the word and character budgets.
    QList<RealtimePresentedWord> window;
    window.reserve(std::min(segmentCount, maximumPresentedWords));
    qsizetype budget = maximumPresentedCharacters;
    for (qsizetype p = segmentCount - 1; p >= 0 && window.size() < maximumPresentedWords && budget >= 1; --p) {
        const RealtimeTranscriptSegment& segment = preview.segments.at(p);
        const qsizetype characters = graphemeCount(segment.text);
        // Cut by characters, never through one.
        const QString text = characters <= budget ? segment.text : graphemeSuffix(segment.text, budget);
        // Never drops below zero: with 3 characters left, a word of 5 keeps its last 3, the budget
        // becomes 0 and the loop ends.
        budget -= std::min(characters, budget);
        window.append({ { *m_recordingID, preview.startingWordIndex + p }, text,
            std::max<qint64>(segment.startMilliseconds, 0), segment.speaker });
    }
    // Comparing counts alone would miss a lone word cut at its front: of 2100 characters the last
    // 2000 are shown, yet one word of one is present.
    const bool budgetExhausted = segmentCount > 0 && budget == 0;
    std::reverse(window.begin(), window.end());

    // Each shown word's turn, so a turn keeps its identity as its first
    // words slide out.
    QHash<RealtimePresentedWord::ID, RealtimePresentedWord::ID> turnOfWord;
    for (const RealtimePresentedTurn& turn : m_turns)
        for (const RealtimePresentedWord& word : turn.words)
            turnOfWord.insert(word.id, turn.id);

    // A known word brings back its old turn's identity: if turn 10 held words 10 to 30 and the
    // window now starts at 15, word 15 still opens turn 10. The turn's start time is that of its
    // first word still shown. Neighbouring words without a speaker share a turn.
    QList<RealtimePresentedTurn> turns;
    for (const RealtimePresentedWord& word : window) {
        if (turns.isEmpty() || turns.last().speaker != word.speaker) {
            const auto known = turnOfWord.constFind(word.id);
            turns.append(
                { known != turnOfWord.constEnd() ? *known : word.id, word.speaker, word.startMilliseconds, {} });
        }
        turns.last().words.append(word);
    }

    const bool wasActive = isActive();
    write(m_turns, turns, &RealtimePresentation::turnsChanged);
    write(m_phase, preview.phase, &RealtimePresentation::phaseChanged);
    write(m_failure, preview.failure, &RealtimePresentation::failureChanged);
    write(m_receivedWordCount, preview.receivedWordCount, &RealtimePresentation::receivedWordCountChanged);
    write(m_hasOlderText, qint64(window.size()) < preview.receivedWordCount || budgetExhausted,
        &RealtimePresentation::hasOlderTextChanged);
    write(m_revision, preview.revision, &RealtimePresentation::revisionChanged);
    if (wasActive != isActive())
        Q_EMIT isActiveChanged();
}

} // namespace corvane
