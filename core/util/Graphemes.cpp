#include "core/util/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

// Building a break iterator is costly; each thread keeps one.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

bool isAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Calls `onBoundary` with the end (in UTF-16 units) of each cluster in turn
// until it returns false.
template <typename OnBoundary> void walkClusters(const QString& text, OnBoundary&& onBoundary)
{
    icu::BreakIterator* iterator = characterIterator();
    if (!iterator) {
        // No ICU data: fall back to code points.
        for (qsizetype i = 0; i < text.size();) {
            i += (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            if (!onBoundary(i))
                return;
        }
        return;
    }
    // Aliases the text: no copy.
    const icu::UnicodeString view(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    iterator->setText(view);
    iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (!onBoundary(qsizetype(end)))
            break;
    }
    // Do not leave the iterator pointing at text that may go away.
    iterator->setText(icu::UnicodeString());
}

} // namespace

qsizetype graphemeCount(const QString& text)
{
    // CR LF is one cluster, so only pure ASCII without CR may take the short way.
    if (isAscii(text) && !text.contains(QLatin1Char('\r')))
        return text.size();
    qsizetype count = 0;
    walkClusters(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    if (text.size() <= count)
        return text; // never more clusters than code units
    qsizetype seen = 0;
    qsizetype cut = text.size();
    walkClusters(text, [&](qsizetype end) {
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.left(cut);
}

QString graphemeSuffix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    const qsizetype size = text.size();
    if (size <= count)
        return text; // never more clusters than code units
    // ASCII from the end: every character is a cluster except CR LF.
    qsizetype cut = size;
    qsizetype seen = 0;
    while (cut > 0 && seen < count) {
        const char16_t c = text.at(cut - 1).unicode();
        if (c >= 0x80)
            break;
        cut -= (c == u'\n' && cut >= 2 && text.at(cut - 2) == QLatin1Char('\r')) ? 2 : 1;
        ++seen;
    }
    // The run counted is exact unless a non-ASCII character just before it
    // joins its first character (a prepended mark); ICU decides that.
    if (cut == 0 || (seen == count && text.at(cut - 1).unicode() < 0x80))
        return text.right(size - cut);
    icu::BreakIterator* iterator = characterIterator();
    if (!iterator) {
        while (cut > 0 && seen < count) {
            cut -= (cut >= 2 && text.at(cut - 1).isLowSurrogate() && text.at(cut - 2).isHighSurrogate()) ? 2 : 1;
            ++seen;
        }
        return text.right(size - cut);
    }
    // Count the rest backwards from where the ASCII run began, or from the
    // end when that is inside a cluster.
    const icu::UnicodeString view(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(size));
    iterator->setText(view);
    int32_t at = int32_t(cut);
    if (!iterator->isBoundary(at)) {
        // `isBoundary` moved to the next boundary; restart from the end.
        at = iterator->last();
        seen = 0;
    }
    while (seen < count) {
        const int32_t previous = iterator->preceding(at);
        if (previous == icu::BreakIterator::DONE)
            break;
        at = previous;
        ++seen;
    }
    iterator->setText(icu::UnicodeString());
    return text.right(size - qsizetype(at));
}

QList<qsizetype> graphemeEnds(const QString& text)
{
    QList<qsizetype> ends;
    walkClusters(text, [&](qsizetype end) {
        ends.append(end);
        return true;
    });
    return ends;
}

QList<qsizetype> graphemeEnds(const QString& text, qsizetype limit)
{
    QList<qsizetype> ends;
    if (limit <= 0)
        return ends;
    // A run of ASCII without CR is one cluster per character, as long as the
    // character after it cannot join the last one.
    const qsizetype checked = std::min(text.size(), limit + 1);
    bool plain = true;
    for (qsizetype i = 0; i < checked && plain; ++i) {
        const char16_t c = text.at(i).unicode();
        plain = c < 0x80 && c != u'\r';
    }
    if (plain) {
        const qsizetype count = std::min(text.size(), limit);
        ends.reserve(count);
        for (qsizetype i = 1; i <= count; ++i)
            ends.append(i);
        return ends;
    }
    walkClusters(text, [&](qsizetype end) {
        ends.append(end);
        return ends.size() < limit;
    });
    return ends;
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace corvane
