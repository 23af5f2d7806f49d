#include "app/transcription/local/TranscriptionMerger.h"

#include "app/entry/AppLogs.h"

#include <optional>

namespace corvane::TranscriptionMerger {

namespace {

using Speaker = std::optional<QString>;

struct WorkingSegment {
    double start = 0;
    double end = 0;
    QString text;
    Speaker speaker;
};

bool isControlToken(const QString& text) { return text.size() >= 2 && text.startsWith(u'<') && text.endsWith(u'>'); }

bool startsWord(const QString& text) { return text.startsWith(u' ') || text.startsWith(QChar(0x2581)); }

double midpoint(const Word& word) { return (word.start + word.end) * 0.5; }

// The first segment, in list order, that holds `t` (bounds included).
const DiarizedSegment* segmentAt(const std::vector<DiarizedSegment>& segments, double t)
{
    for (const DiarizedSegment& segment : segments) {
        if (double(segment.start) <= t && t <= double(segment.end))
            return &segment;
    }
    return nullptr;
}

QString trimmedBlanks(const QString& text)
{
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
    return QChar::toUpper(c) == c && QChar::toLower(c) != c;
}

bool opensSentence(const std::vector<Word>& words, size_t i)
{
    if (i == 0)
        return true;
    const QString previous = trimmedBlanks(words[i - 1].text);
    const QString current = trimmedBlanks(words[i].text);
    if (previous.isEmpty() || current.isEmpty())
        return false;
    const QList<uint> last = previous.right(2).toUcs4();
    const QList<uint> first = current.left(2).toUcs4();
    return sentenceEnders().contains(char32_t(last.last())) && isUppercase(char32_t(first.first()));
}

Speaker nearestWordSpeaker(const std::vector<Word>& words, size_t i, const std::vector<DiarizedSegment>& segments)
{
    for (size_t j = i; j-- > 0;) {
        if (const DiarizedSegment* s = segmentAt(segments, midpoint(words[j])))
            return s->speakerId;
    }
    for (size_t j = i + 1; j < words.size(); ++j) {
        if (const DiarizedSegment* s = segmentAt(segments, midpoint(words[j])))
            return s->speakerId;
    }
    return std::nullopt;
}

Speaker speakerOf(const std::vector<Word>& words, size_t i, const std::vector<DiarizedSegment>& segments)
{
    const Word& word = words[i];
    const Word* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    const bool nextIsClose = next && next->start - word.end <= 0.5;
    if (nextIsClose && opensSentence(words, i)) {
        const DiarizedSegment* own = segmentAt(segments, midpoint(word));
        const DiarizedSegment* following = segmentAt(segments, midpoint(*next));
        if (following && (!own || own->speakerId != following->speakerId))
            return following->speakerId;
    }
    if (nextIsClose && turnOpeners().contains(word.text)) {
        if (const DiarizedSegment* following = segmentAt(segments, midpoint(*next)))
            return following->speakerId;
    }
    if (const DiarizedSegment* own = segmentAt(segments, midpoint(word)))
        return own->speakerId;
    return nearestWordSpeaker(words, i, segments);
}

WorkingSegment joined(const WorkingSegment& first, const WorkingSegment& second, const Speaker& speaker)
{
    return { first.start, second.end, first.text + second.text, speaker };
}

void mergeShortSegments(std::vector<WorkingSegment>& segments)
{
    const auto length = [](const WorkingSegment& s) { return s.end - s.start; };
    bool merged = true;
    while (merged) {
        merged = false;
        size_t i = 0;
        while (i < segments.size() && segments.size() > 1) {
            const WorkingSegment& current = segments[i];
            if (length(current) >= 1.5) {
                ++i;
                continue;
            }
            const bool samePrevious = i > 0 && segments[i - 1].speaker == current.speaker;
            const bool sameNext = i + 1 < segments.size() && segments[i + 1].speaker == current.speaker;
            bool intoPrevious = false;
            bool intoNext = false;
            if (samePrevious)
                intoPrevious = true;
            else if (sameNext)
                intoNext = true;
            else if (length(current) < 0.3) {
                intoPrevious = i > 0;
                intoNext = i == 0;
            }
            if (intoPrevious) {
                segments[i - 1] = joined(segments[i - 1], current, segments[i - 1].speaker);
                segments.erase(segments.begin() + qsizetype(i));
                merged = true;
            } else if (intoNext) {
                segments[i + 1] = joined(current, segments[i + 1], segments[i + 1].speaker);
                segments.erase(segments.begin() + qsizetype(i));
                merged = true;
            } else {
                ++i;
            }
        }
    }
}

std::vector<WorkingSegment> consolidateSpeakers(const std::vector<WorkingSegment>& segments)
{
    std::vector<WorkingSegment> out;
    for (const WorkingSegment& segment : segments) {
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
    const auto close = [&] {
        if (!current.text.isEmpty())
            words.push_back(current);
    };
    for (const RecognizedToken& token : tokens) {
        if (isControlToken(token.text))
            continue;
        if (startsWord(token.text)) {
            close();
            current = { token.text, token.start, token.end };
        } else if (current.text.isEmpty()) {
            current = { token.text, token.start, token.end };
        } else {
            current.text += token.text;
            current.end = token.end;
        }
    }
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
    for (size_t i = 0; i < words.size(); ++i) {
        const Speaker speaker = speakerOf(words, i, segments);
        if (speaker && speaker != groupSpeaker) {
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
