/*
 * Turns recognised tokens and speaker-tagged time spans into transcript segments with numbered
 * speakers. Tokens are joined into words, each word takes a speaker from the span around its
 * midpoint or from its neighbours, and runs of words with one speaker become working segments.
 * These are cleaned up in a fixed order: short ones go into their neighbours, adjacent ones of one
 * speaker are joined, and speakers are numbered last, so no number is spent on a speaker whose
 * segments were absorbed. Nothing is kept between calls but two constant word tables.
 */
#include "app/transcription/local/TranscriptionMerger.h"

#include "app/diagnostics/AppLogs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <list>
#include <optional>

namespace corvane::TranscriptionMerger {

namespace {

using Speaker = std::optional<QString>;

struct WorkingSegment {
    double start = 0;
    double end = 0;
    QString text;
    // Empty when unknown. Holds the diarizer's id until numberSpeakers replaces it with a number.
    Speaker speaker;
};

// The length test keeps a lone "<" or ">" as text, while "<unk>" is dropped.
bool isControlToken(const QString& text) { return text.size() >= 2 && text.startsWith(u'<') && text.endsWith(u'>'); }

// U+2581 is the mark SentencePiece puts before a word in place of a space.
bool startsWord(const QString& text) { return text.startsWith(u' ') || text.startsWith(QChar(0x2581)); }

// Decides for words that straddle a boundary: one from 2.8 to 3.4 counts as spoken at 3.1.
double midpoint(const Word& word) { return (word.start + word.end) * 0.5; }

// Finds the first segment, in list order, that holds a time (bounds
// included), without walking the whole list for every word.
class SegmentIndex {
public:
    // Only a reference is kept and at() returns pointers into the vector, so it must outlive the
    // index and stay unchanged.
    explicit SegmentIndex(const std::vector<DiarizedSegment>& segments)
        : m_segments(segments)
    {
        // Positions are sorted instead of the segments, because at() needs the original order to
        // choose between overlapping ones.
        m_byStart.resize(segments.size());
        for (size_t i = 0; i < segments.size(); ++i)
            m_byStart[i] = i;
        std::sort(m_byStart.begin(), m_byStart.end(),
            [&](size_t a, size_t b) { return segments[a].start < segments[b].start; });
        // Largest end among the segments up to this one in start order. Spans 0–10, 2–3 and 5–6
        // give 10, 10, 10, which tells a search at 7 to keep walking back past the two short ones
        // to the first.
        m_maxEnd.resize(segments.size());
        double running = -INFINITY;
        for (size_t k = 0; k < m_byStart.size(); ++k) {
            running = std::max(running, double(segments[m_byStart[k]].end));
            m_maxEnd[k] = running;
        }
    }

    const DiarizedSegment* at(double t) const
    {
        // Segments starting after t cannot hold it; walking back, stop once no
        // earlier segment reaches t.
        size_t k = size_t(std::upper_bound(m_byStart.begin(), m_byStart.end(), t, [&](double value, size_t i) {
            return value < double(m_segments[i].start);
        }) - m_byStart.begin());
        const DiarizedSegment* best = nullptr;
        size_t bestIndex = SIZE_MAX;
        while (k-- > 0 && m_maxEnd[k] >= t) {
            const size_t i = m_byStart[k];
            // The walk goes on after a hit, since an earlier start does not mean an earlier place
            // in the list; the lowest original position wins.
            if (double(m_segments[i].end) >= t && i < bestIndex) {
                bestIndex = i;
                best = &m_segments[i];
            }
        }
        return best;
    }

private:
    const std::vector<DiarizedSegment>& m_segments;
    std::vector<size_t> m_byStart;
    std::vector<double> m_maxEnd;
};

QString trimmedBlanks(const QString& text)
{
    // Only spaces and tabs are removed. Text made of nothing else leaves both ends equal and gives
    // an empty string.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

bool isUppercase(char32_t c)
{
    if (QChar::isUpper(c))
        return true;
    // Catches capitals that are not classed as uppercase letters, such as the Roman numeral Ⅰ.
    // Digits fail, having no lower case.
    return QChar::toUpper(c) == c && QChar::toLower(c) != c;
}

bool opensSentence(const std::vector<Word>& words, size_t i)
{
    if (i == 0)
        return true;
    const QString previous = trimmedBlanks(words[i - 1].text);
    const QString current = trimmedBlanks(words[i].text);
    // Also guards the last() and first() calls below, which need at least one character.
    if (previous.isEmpty() || current.isEmpty())
        return false;
    // Two UTF-16 units are taken so that a character stored as a surrogate pair is decoded whole.
    // "Fine." before " We" opens a sentence, "Fine." before " we" does not.
    const QList<uint> last = previous.right(2).toUcs4();
    const QList<uint> first = current.left(2).toUcs4();
    return sentenceEnders().contains(char32_t(last.last())) && isUppercase(char32_t(first.first()));
}

// The segment holding each word's midpoint, and the nearest word on either
// side that has one.
struct WordSegments {
    // Null where no segment holds the midpoint; otherwise a pointer into the caller's diarized
    // segments.
    std::vector<const DiarizedSegment*> own;
    std::vector<qsizetype> previousWithSegment; // -1: none
    std::vector<qsizetype> nextWithSegment;

    WordSegments(const std::vector<Word>& words, const SegmentIndex& index)
    {
        const qsizetype n = qsizetype(words.size());
        own.resize(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            own[size_t(i)] = index.at(midpoint(words[size_t(i)]));
        previousWithSegment.assign(size_t(n), -1);
        nextWithSegment.assign(size_t(n), -1);
        // Each entry builds on the one before, so one pass is enough. With segments for words 0
        // and 3 of four, this gives -1, 0, 0, 0 and the backward pass below gives 3, 3, 3, -1.
        for (qsizetype i = 1; i < n; ++i)
            previousWithSegment[size_t(i)] = own[size_t(i - 1)] ? i - 1 : previousWithSegment[size_t(i - 1)];
        for (qsizetype i = n - 2; i >= 0; --i)
            nextWithSegment[size_t(i)] = own[size_t(i + 1)] ? i + 1 : nextWithSegment[size_t(i + 1)];
    }
};

Speaker nearestWordSpeaker(const WordSegments& found, size_t i)
{
    // An earlier word is preferred however far away it is; a later one serves only when there is
    // none before.
    if (const qsizetype before = found.previousWithSegment[i]; before >= 0)
        return found.own[size_t(before)]->speakerId;
    if (const qsizetype after = found.nextWithSegment[i]; after >= 0)
        return found.own[size_t(after)]->speakerId;
    return std::nullopt;
}

Speaker speakerOf(const std::vector<Word>& words, size_t i, const WordSegments& found)
{
    const Word& word = words[i];
    const Word* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    // Half a second still counts as close, and so do overlapping words, whose gap is negative.
    const bool nextIsClose = next && next->start - word.end <= 0.5;
    const DiarizedSegment* own = found.own[i];
    const DiarizedSegment* following = next ? found.own[i + 1] : nullptr;
    // The first word of a sentence belongs with what follows. If " We" after "Fine." has its
    // midpoint in A's segment but " agree" right after it lies in B's, " We" goes to B.
    if (nextIsClose && opensSentence(words, i)) {
        if (following && (!own || own->speakerId != following->speakerId))
            return following->speakerId;
    }
    // Such words lean towards the next word even in the middle of a sentence.
    if (nextIsClose && turnOpeners().contains(word.text) && following)
        return following->speakerId;
    if (own)
        return own->speakerId;
    return nearestWordSpeaker(found, i);
}

WorkingSegment joined(const WorkingSegment& first, const WorkingSegment& second, const Speaker& speaker)
{
    // The arguments must be in time order, and the texts are joined without a separator because
    // words bring their own leading space.
    return { first.start, second.end, first.text + second.text, speaker };
}

void mergeShortSegments(std::vector<WorkingSegment>& segments)
{
    // A list: merging removes segments from the middle, often.
    std::list<WorkingSegment> list(segments.begin(), segments.end());
    const auto length = [](const WorkingSegment& s) { return s.end - s.start; };
    bool merged = true;
    // A merge changes lengths and neighbours, so passes repeat until one changes nothing. A 0–1, B
    // 1–1.2, A 1.2–3 takes B into the first A, and the next pass joins the two A segments. Each
    // merge removes an element, so the loop ends.
    while (merged) {
        merged = false;
        auto it = list.begin();
        while (it != list.end() && list.size() > 1) {
            // Long segments are not moved, though shorter neighbours can still be merged into
            // them.
            if (length(*it) >= 1.5) {
                ++it;
                continue;
            }
            // The end iterator stands for a missing neighbour.
            const auto previous = it == list.begin() ? list.end() : std::prev(it);
            const auto next = std::next(it);
            const bool hasPrevious = previous != list.end();
            const bool hasNext = next != list.end();
            bool intoPrevious = hasPrevious && previous->speaker == it->speaker;
            bool intoNext = !intoPrevious && hasNext && next->speaker == it->speaker;
            // Under 0.3 s a segment gives up its own speaker and joins the previous one, or the
            // next if it is first; the size test above guarantees that one exists. From 0.3 s up
            // to 1.5 s it stays if no neighbour has the same speaker.
            if (!intoPrevious && !intoNext && length(*it) < 0.3) {
                intoPrevious = hasPrevious;
                intoNext = !hasPrevious;
            }
            if (intoPrevious) {
                *previous = joined(*previous, *it, previous->speaker);
                it = list.erase(it);
                merged = true;
            } else if (intoNext) {
                *next = joined(*it, *next, next->speaker);
                it = list.erase(it);
                merged = true;
            } else {
                ++it;
            }
        }
    }
    segments.assign(list.begin(), list.end());
}

std::vector<WorkingSegment> consolidateSpeakers(const std::vector<WorkingSegment>& segments)
{
    std::vector<WorkingSegment> out;
    for (const WorkingSegment& segment : segments) {
        // Joins what mergeShortSegments leaves side by side: once a short B between two long A
        // segments is absorbed, both are too long to be merged there.
        if (!out.empty() && out.back().speaker == segment.speaker)
            out.back() = joined(out.back(), segment, segment.speaker);
        else
            out.push_back(segment);
    }
    return out;
}

void numberSpeakers(std::vector<WorkingSegment>& segments)
{
    QHash<QString, int> numbers;
    for (WorkingSegment& segment : segments) {
        if (!segment.speaker)
            continue;
        auto it = numbers.find(*segment.speaker);
        // Numbers follow first appearance: ids S7, S2, S7 become 1, 2, 1. Segments without a
        // speaker stay so.
        if (it == numbers.end())
            it = numbers.insert(*segment.speaker, int(numbers.size()) + 1);
        segment.speaker = QString::number(*it);
    }
}

} // namespace

const QSet<char32_t>& sentenceEnders()
{
    static const QSet<char32_t> enders { U'.', U'?', U'!' };
    return enders;
}

const QSet<QString>& turnOpeners()
{
    // Built once, on first use. A space is put before each entry because the word texts carry one,
    // and the lookup is exact, so " and" matches but " And" does not.
    static const QSet<QString> openers = [] {
        QSet<QString> set;
        for (const char* word : { "Я", "Мы", "Вы", "Он", "Она", "Они", "Это", "И", "А", "Но", "Или", "С", "В", "На",
                 "По", "К", "О", "У", "Вот", "Ну", "Да", "То", "Так", "I", "We", "You", "He", "She", "They", "It",
                 "and", "but", "or", "so", "well", "yes", "no" })
            set.insert(u' ' + QString::fromUtf8(word));
        return set;
    }();
    return openers;
}

std::vector<Word> wordsFromTokens(const std::vector<RecognizedToken>& tokens)
{
    std::vector<Word> words;
    Word current;
    // Does not clear the current word; the caller replaces it right after, or is done.
    const auto close = [&] {
        if (!current.text.isEmpty())
            words.push_back(current);
    };
    for (const RecognizedToken& token : tokens) {
        // Skipped without closing the word, so pieces on either side of a control token still
        // join.
        if (isControlToken(token.text))
            continue;
        if (startsWord(token.text)) {
            close();
            current = { token.text, token.start, token.end };
        } else if (current.text.isEmpty()) {
            // The very first piece starts a word even without a leading mark.
            current = { token.text, token.start, token.end };
        } else {
            // The start stays that of the first piece: " he" and "llo" become " hello", from the
            // start of one to the end of the other.
            current.text += token.text;
            current.end = token.end;
        }
    }
    // No later token closes the last word, so it is done here.
    close();
    qCInfo(AppLogs::transcription, "📝 BPE → words: %ld words from %ld tokens", long(words.size()), long(tokens.size()));
    return words;
}

std::vector<LocalTranscriptionResult::LocalSegment> merge(
    const std::vector<RecognizedToken>& tokens, const std::vector<DiarizedSegment>& segments)
{
    const std::vector<Word> words = wordsFromTokens(tokens);
    if (segments.empty())
        qCCritical(
            AppLogs::transcription, "⚠️ merge() called with 0 diarization segments — all speakers will be nil");
    if (words.empty()) {
        qCCritical(AppLogs::transcription, "⚠️ No words after BPE merge!");
        return {};
    }

    std::vector<WorkingSegment> working;
    // Points into the word list, which must not change while groups are open.
    std::vector<const Word*> group;
    double groupStart = 0;
    Speaker groupSpeaker;
    const auto closeGroup = [&] {
        if (group.empty())
            return;
        WorkingSegment segment { groupStart, group.back()->end, {}, groupSpeaker };
        for (const Word* word : group)
            segment.text += word->text;
        working.push_back(segment);
        group.clear();
    };
    const SegmentIndex index(segments);
    const WordSegments found(words, index);
    for (size_t i = 0; i < words.size(); ++i) {
        const Speaker speaker = speakerOf(words, i, found);
        // A word lacks a speaker only when no word at all has a segment, and then everything stays
        // in one group without a speaker.
        if (speaker && speaker != groupSpeaker) {
            // The old group must be closed before its start and speaker are overwritten, since
            // closeGroup reads both. On the first word it finds nothing to close.
            closeGroup();
            groupStart = words[i].start;
            groupSpeaker = speaker;
        }
        group.push_back(&words[i]);
    }
    closeGroup();
    qCInfo(AppLogs::transcription, "📊 Raw segments: %ld", long(working.size()));
    mergeShortSegments(working);
    qCInfo(AppLogs::transcription, "📊 After merge short: %ld", long(working.size()));
    working = consolidateSpeakers(working);
    qCInfo(AppLogs::transcription, "📊 After consolidate: %ld", long(working.size()));
    numberSpeakers(working);
    qCInfo(AppLogs::transcription, "📊 Final segments: %ld", long(working.size()));

    // Ids are given by position in the final list, starting at 0, so they have no gaps after
    // merging.
    std::vector<LocalTranscriptionResult::LocalSegment> out;
    for (const WorkingSegment& segment : working)
        out.push_back({ int(out.size()), segment.start, segment.end, segment.text, segment.speaker });
    if (out.empty()) {
        qCCritical(AppLogs::transcription,
            "⚠️ TranscriptionMerger produced empty result from %ld words — returning fallback segment with raw "
            "text",
            long(words.size()));
        QString text;
        for (const Word& word : words)
            text += word.text;
        out.push_back({ 0, words.front().start, words.back().end, text, std::nullopt });
    }
    return out;
}

} // namespace corvane::TranscriptionMerger
