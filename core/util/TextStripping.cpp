#include "core/util/TextStripping.h"

#include "core/telemetry/Log.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

namespace {

// Whether a pass may change a text at all. A regex scan of a long note costs
// far more than these searches, and most notes need few of the passes.
struct Trigger {
    // Text every match holds.
    QLatin1StringView needs;
    // Every match starts a line with a character this accepts.
    bool (*startsLine)(char32_t) = nullptr;
};

struct Rule {
    const char16_t* pattern;
    const char16_t* with;
    Trigger trigger;
};

// The line ends of ICU's multiline "^".
bool endsLine(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool someLineStartsWith(QStringView text, bool (*accepts)(char32_t))
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && !endsLine(text[i - 1].unicode()))
            continue;
        // Outside the basic plane the two Unicode tables may disagree: maybe.
        if (text[i].isSurrogate() || accepts(text[i].unicode()))
            return true;
    }
    return false;
}

bool mayMatch(const Trigger& trigger, QStringView text)
{
    if (!trigger.needs.isEmpty() && !text.contains(trigger.needs))
        return false;
    return !trigger.startsLine || someLineStartsWith(text, trigger.startsLine);
}

bool isHash(char32_t c) { return c == U'#'; }
bool isBullet(char32_t c) { return c == U'-' || c == U'*' || c == U'+'; }
bool isDigit(char32_t c) { return QChar::isDigit(c); }

// What one pass over a text tells of every trigger: which of the characters
// the triggers look for it holds, and which start its lines, as bits. The
// loop has no branch, so that it runs many characters at a time.
namespace summary {

enum : quint16 {
    backtick = 1 << 0,
    star = 1 << 1,
    tilde = 1 << 2,
    bracket = 1 << 3,
    ampersand = 1 << 4,
    less = 1 << 5,
    hashStart = 1 << 6,
    dashStart = 1 << 7,
    starStart = 1 << 8,
    plusStart = 1 << 9,
    digitStart = 1 << 10,
    otherStart = 1 << 11, // outside ASCII
};

// All ones when `c` is `x`, else zero.
quint16 is(quint16 c, char16_t x) { return quint16(-quint16(c == x)); }

quint16 charBits(quint16 c)
{
    return (is(c, u'`') & backtick) | (is(c, u'*') & star) | (is(c, u'~') & tilde) | (is(c, u']') & bracket)
        | (is(c, u'&') & ampersand) | (is(c, u'<') & less);
}

quint16 startBits(quint16 c)
{
    return (is(c, u'#') & hashStart) | (is(c, u'-') & dashStart) | (is(c, u'*') & starStart) | (is(c, u'+') & plusStart)
        | (quint16(-quint16(quint16(c - u'0') < 10)) & digitStart) | (quint16(-quint16(c >= 0x80)) & otherStart);
}

// As `endsLine`, all ones or zero.
quint16 lineEnd(quint16 c)
{
    return quint16(-quint16((quint16(c - 0x0A) < 4) | (c == 0x85) | ((c & 0xFFFE) == 0x2028)));
}

quint16 of(QStringView text)
{
    const char16_t* at = text.utf16();
    const qsizetype size = text.size();
    if (size == 0)
        return 0;
    quint16 bits = charBits(at[0]) | startBits(at[0]);
    for (qsizetype i = 1; i < size; ++i)
        bits |= charBits(at[i]) | (lineEnd(at[i - 1]) & startBits(at[i]));
    return bits;
}

// The bits a text must hold for the trigger to hold: all of `needs`, and
// when lines must start with something, `starts` (any of it).
struct Required {
    quint16 needs = 0;
    quint16 starts = 0;
    bool anyStart = true; // the start is one the bits do not tell apart

    explicit Required(const Trigger& trigger)
    {
        for (const char c : trigger.needs)
            needs |= charBits(quint16(c));
        if (!trigger.startsLine)
            return;
        anyStart = false;
        starts = otherStart;
        for (char16_t c = 0; c < 0x80; ++c) {
            if (!trigger.startsLine(c))
                continue;
            starts |= startBits(c);
            anyStart = anyStart || startBits(c) == 0;
        }
    }

    // False only where `mayMatch` is false for a text of these bits.
    bool mayHold(quint16 bits) const { return (needs & ~bits) == 0 && (anyStart || (starts & bits) != 0); }
};

} // namespace summary

struct Replacement {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString with;
    Trigger trigger;
    summary::Required required { trigger };
};

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString qStringFromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU regular expressions, as the patterns were written for that syntax.
std::vector<Replacement> compile(std::initializer_list<Rule> table)
{
    std::vector<Replacement> out;
    for (const auto& [pattern, with, trigger] : table) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError {};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
        if (U_FAILURE(status)) {
            qCCritical(Log::app) << "bad pattern at offset" << parseError.offset << u_errorName(status);
            continue;
        }
        out.push_back({ std::move(compiled), icu::UnicodeString(with), trigger });
    }
    return out;
}

// `bits` are the summary of `text`.
QString applyAll(const std::vector<Replacement>& replacements, const QString& text, quint16 bits)
{
    std::optional<icu::UnicodeString> current;
    for (const auto& replacement : replacements) {
        // The bits tell of the text as given, until a pass has run.
        if (!current && !replacement.required.mayHold(bits))
            continue;
        const QStringView view = current
            ? QStringView(reinterpret_cast<const QChar*>(current->getBuffer()), current->length())
            : QStringView(text);
        if (!mayMatch(replacement.trigger, view))
            continue;
        if (!current)
            current = toIcu(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(replacement.pattern->matcher(*current, status));
        if (U_FAILURE(status))
            continue;
        icu::UnicodeString next = matcher->replaceAll(replacement.with, status);
        if (U_SUCCESS(status))
            current = std::move(next);
    }
    return current ? qStringFromIcu(*current) : text;
}

const std::vector<Replacement>& markdownReplacements()
{
    static const std::vector<Replacement> replacements = compile({
        { u"```[^\\n]*\\n([\\s\\S]*?)```", u"$1", { QLatin1StringView("```") } },
        { u"`([^`]+)`", u"$1", { QLatin1StringView("`") } },
        { u"\\*\\*\\*(.+?)\\*\\*\\*", u"$1", { QLatin1StringView("***") } },
        { u"\\*\\*(.+?)\\*\\*", u"$1", { QLatin1StringView("**") } },
        { u"(?<=\\s|^)\\*([^*]+?)\\*(?=\\s|$|[.,;:!?])", u"$1", { QLatin1StringView("*") } },
        { u"~~(.+?)~~", u"$1", { QLatin1StringView("~~") } },
        { u"\\[([^\\]]+)\\]\\([^)]+\\)", u"$1", { QLatin1StringView("](") } },
        { u"(?m)^#{1,6}\\s+", u"", { {}, isHash } },
        { u"(?m)^[-*+]\\s+", u"", { {}, isBullet } },
        { u"(?m)^\\d+\\.\\s+", u"", { {}, isDigit } },
    });
    return replacements;
}

const std::vector<Replacement>& htmlTagReplacements()
{
    static const std::vector<Replacement> replacements = compile({
        { u"&lt;[^&]*?&gt;", u" ", { QLatin1StringView("&lt;") } },
        { u"<[^>]+>", u" ", { QLatin1StringView("<") } },
    });
    return replacements;
}

} // namespace

QString strippingMarkdown(const QString& text) { return applyAll(markdownReplacements(), text, summary::of(text)); }

QString strippingHTML(const QString& text)
{
    const quint16 bits = summary::of(text);
    // Without tags or entities the text goes on as it is, its summary too.
    if (!(bits & (summary::less | summary::ampersand)))
        return applyAll(markdownReplacements(), text, bits);
    QString out = applyAll(htmlTagReplacements(), text, bits);
    // "&amp;" goes first, so a doubly escaped "&amp;lt;" ends as "<".
    static const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 6> entities { {
        { QLatin1StringView("&amp;"), QLatin1StringView("&") },
        { QLatin1StringView("&lt;"), QLatin1StringView("<") },
        { QLatin1StringView("&gt;"), QLatin1StringView(">") },
        { QLatin1StringView("&quot;"), QLatin1StringView("\"") },
        { QLatin1StringView("&#39;"), QLatin1StringView("'") },
        { QLatin1StringView("&nbsp;"), QLatin1StringView(" ") },
    } };
    if (out.contains(QLatin1Char('&'))) {
        for (const auto& [entity, replacement] : entities)
            out.replace(entity, replacement);
    }
    return strippingMarkdown(out);
}

} // namespace corvane
