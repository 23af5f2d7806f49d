/*
 * Collects a live stream's transcript and rejects whatever does not fit the requested session, the
 * audio sent or the text so far. A session must be accepted before transcript messages are
 * appended, and complete then compares the server's end event with the collected text. Each
 * operation runs its checks on local values and writes members last, so a thrown
 * RealtimeStreamFailureException leaves the state untouched. The segments of a message join up to
 * exactly its text, which lets the preview be built from segments alone.
 */
#include "realtime/stream/RealtimeTranscriptAccumulator.h"

#include "core/util/Graphemes.h"
#include "realtime/stream/RealtimeStreamFailure.h"

#include <QStringView>

#include <cmath>

namespace corvane {

namespace {

using AccumulatorFailure = RealtimeStreamFailure;

[[noreturn]] void accumulatorReject(AccumulatorFailure failure) { throw RealtimeStreamFailureException(failure); }

// UTF-8 length without building the encoded copy.
qint64 accumulatorUtf8Bytes(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Counts per UTF-16 unit: "é" as one unit gives 2 bytes, and an emoji stored as a
        // surrogate pair gives 4 for both units. A lone surrogate counts 3, the size of the
        // replacement character it would be encoded as.
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

bool accumulatorIsAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

struct AccumulatorMatch {
    qsizetype begin = -1;
    qsizetype end = -1;
};

// The first occurrence of `word` in `text` at or after `from`. Exact first;
// failing that, a canonically equivalent spelling (a composed accent for a
// decomposed one) found at character boundaries.
AccumulatorMatch accumulatorFind(
    const QString& text, const QString& word, qsizetype from, std::optional<QList<qsizetype>>& boundaries)
{
    const qsizetype exact = QStringView(text).indexOf(word, from);
    if (exact >= 0)
        return { exact, exact + word.size() };
    // Normalization cannot change pure ASCII, so the exact search was final. Both sides must be
    // ASCII: the Kelvin sign, for one, is canonically equal to a plain K.
    if (accumulatorIsAscii(word) && accumulatorIsAscii(QStringView(text).mid(from)))
        return {};
    // Computed at most once per message, on the first word that needs it, and shared by the caller
    // with later words. The prepended 0 makes the start of the text a boundary too.
    if (!boundaries) {
        boundaries = graphemeEnds(text);
        boundaries->prepend(0);
    }
    // Each run of whole characters starting at or after `from` is normalized and compared,
    // shortest first. For a 5-unit word, runs longer than 28 units are not tried, which bounds the
    // work per start.
    const QString wanted = word.normalized(QString::NormalizationForm_C);
    // Composition changes a length by a few units per character at most.
    const qsizetype longest = word.size() * 4 + 8;
    const QList<qsizetype>& ends = *boundaries;
    for (qsizetype i = 0; i < ends.size(); ++i) {
        const qsizetype begin = ends[i];
        if (begin < from)
            continue;
        for (qsizetype j = i + 1; j < ends.size() && ends[j] - begin <= longest; ++j) {
            if (text.mid(begin, ends[j] - begin).normalized(QString::NormalizationForm_C) == wanted)
                return { begin, ends[j] };
        }
    }
    return {};
}

} // namespace

void RealtimeTranscriptAccumulator::accept(
    const RealtimeSessionInfo& session, const RealtimeStreamConfiguration& configuration)
{
    if (m_session)
        accumulatorReject(AccumulatorFailure::unexpectedEvent);
    const qint64 idBytes = accumulatorUtf8Bytes(session.session_id);
    if (idBytes < 1 || idBytes > maximumSessionIDBytes)
        accumulatorReject(AccumulatorFailure::incompatibleSession);
    const RealtimeSessionInfo::Audio& audio = session.audio;
    if (audio.encoding != QLatin1String("pcm_s16le") || audio.sample_rate != 16000 || audio.channels != 1
        || audio.multichannel)
        accumulatorReject(AccumulatorFailure::incompatibleSession);
    // Stays 1 without diarization, and is stored only after all checks have passed.
    qint64 speakers = 1;
    if (configuration.diarize) {
        // The delay must equal the delay_ms that makeRequest asked for, and speaker information
        // must be present exactly when diarization was requested.
        if (session.delay_ms != 960 || !session.diarization || session.diarization->max_speakers < 1
            || session.diarization->max_speakers > maximumSpeakerCount)
            accumulatorReject(AccumulatorFailure::incompatibleSession);
        speakers = session.diarization->max_speakers;
    } else if (session.delay_ms != 480 || session.diarization) {
        accumulatorReject(AccumulatorFailure::incompatibleSession);
    }
    m_diarize = configuration.diarize;
    m_maximumSpeakers = speakers;
    m_session = session;
}

void RealtimeTranscriptAccumulator::append(const RealtimeTranscriptEvent& transcript, qint64 audioFrames)
{
    if (!m_session)
        accumulatorReject(AccumulatorFailure::unexpectedEvent);
    if (transcript.channel && *transcript.channel != 0)
        accumulatorReject(AccumulatorFailure::incompatibleSession);
    const QString& text = transcript.text;
    const qint64 messageBytes = accumulatorUtf8Bytes(text);
    if (m_textBytes + messageBytes > maximumTextBytes)
        accumulatorReject(AccumulatorFailure::transcriptLimit);
    if (qint64(m_segments.size()) + qint64(transcript.words.size()) > maximumWords)
        accumulatorReject(AccumulatorFailure::transcriptLimit);
    // A message with neither words nor text changes nothing. Text without words is refused,
    // because no segment could carry it.
    if (transcript.words.isEmpty()) {
        if (text.isEmpty())
            return;
        accumulatorReject(AccumulatorFailure::invalidTranscript);
    }
    if (audioFrames < 1)
        accumulatorReject(AccumulatorFailure::invalidTranscript);

    // 16,000 frames are 1,000 ms of audio, so a word may end at 1,080 ms at the latest.
    const double endLimit = double(audioFrames) / 16000.0 * 1000.0 + endSlackMilliseconds;
    // Starts may repeat but never go back, even across messages. The -1 lets the first word start
    // at 0.
    qint64 previousStart = m_segments.isEmpty() ? -1 : m_segments.constLast().startMilliseconds;
    qsizetype cursor = 0;
    std::optional<QList<qsizetype>> boundaries;
    QList<RealtimeTranscriptSegment> made;
    made.reserve(transcript.words.size());
    const qsizetype lastWord = transcript.words.size() - 1;
    for (qsizetype i = 0; i <= lastWord; ++i) {
        const RealtimeTranscriptEvent::Word& word = transcript.words.at(i);
        if (word.text.isEmpty() || accumulatorUtf8Bytes(word.text) > maximumWordBytes)
            accumulatorReject(AccumulatorFailure::invalidTranscript);
        if (word.start < 0 || word.start < previousStart || word.end < word.start || double(word.end) > endLimit)
            accumulatorReject(AccumulatorFailure::invalidTranscript);
        // With 4 speakers the valid labels are 0 to 3; without diarization any label is refused.
        if (word.speaker && (!m_diarize || *word.speaker < 0 || *word.speaker >= m_maximumSpeakers))
            accumulatorReject(AccumulatorFailure::invalidTranscript);
        // Searching from the cursor forces the words to appear in the text in order and without
        // overlap.
        const AccumulatorMatch match = accumulatorFind(text, word.text, cursor, boundaries);
        if (match.begin < 0)
            accumulatorReject(AccumulatorFailure::invalidTranscript);
        // What comes before a word belongs to it; what follows the last
        // word belongs to the last.
        const qsizetype segmentEnd = i == lastWord ? text.size() : match.end;
        // For the text "Hello, world." with the words "Hello" and "world", the segments are
        // "Hello" and ", world.".
        made.append({ text.mid(cursor, segmentEnd - cursor), word.start, word.end, word.speaker });
        cursor = segmentEnd;
        previousStart = word.start;
    }
    // Nothing above has touched a member, so a bad word late in the message leaves no partial
    // transcript behind.
    m_text += text;
    m_textBytes += messageBytes;
    m_segments.append(std::move(made));
}

RealtimeCompletedTranscript RealtimeTranscriptAccumulator::complete(
    const RealtimeEndEvent& end, qint64 sentFrames) const
{
    // 24,000 frames are 1,500 ms, so the server may report 1,499 to 1,501.
    const double sentMilliseconds = double(sentFrames) / 16000.0 * 1000.0;
    if (!m_session || sentFrames < 1 || end.channels_transcribed != 1 || (end.channel && *end.channel != 0)
        || end.audio_duration_ms < 1 || (end.billed_ms && *end.billed_ms != end.audio_duration_ms)
        || std::abs(sentMilliseconds - double(end.audio_duration_ms)) > durationToleranceMilliseconds)
        accumulatorReject(AccumulatorFailure::incompleteEnd);
    if (accumulatorUtf8Bytes(end.text) > maximumTextBytes)
        accumulatorReject(AccumulatorFailure::transcriptLimit);
    // Outer whitespace and composed versus decomposed accents may differ between the end text and
    // the collected text; anything else is a mismatch.
    if (!canonicallyEqual(end.text.trimmed(), m_text.trimmed()))
        accumulatorReject(AccumulatorFailure::incompleteEnd);
    // The text is the server's final one, while the segments come from the messages, so the two
    // can differ in those same details.
    return { m_session->session_id, end.text, m_segments, end.audio_duration_ms, m_maximumSpeakers };
}

QString RealtimeTranscriptAccumulator::previewText() const
{
    // With 200 segments this starts at index 120; with fewer than 80 it starts at 0.
    const qsizetype first = std::max<qsizetype>(0, m_segments.size() - previewSegmentCount);
    qsizetype length = 0;
    for (qsizetype i = first; i < m_segments.size(); ++i)
        length += m_segments.at(i).text.size();
    QString joined;
    joined.reserve(length);
    for (qsizetype i = first; i < m_segments.size(); ++i)
        joined += m_segments.at(i).text;
    return graphemeSuffix(joined, previewCharacterCount);
}

} // namespace corvane
