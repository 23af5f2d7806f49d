#include "core/util/TextStripping.h"

#include "core/telemetry/Log.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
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

struct Replacement {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString with;
    Trigger trigger;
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

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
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

QString applyAll(const std::vector<Replacement>& replacements, const QString& text)
{
    icu::UnicodeString current = toIcu(text);
    for (const auto& replacement : replacements) {
        if (!mayMatch(replacement.trigger,
                QStringView(reinterpret_cast<const QChar*>(current.getBuffer()), current.length())))
            continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(replacement.pattern->matcher(current, status));
        if (U_FAILURE(status))
            continue;
        icu::UnicodeString next = matcher->replaceAll(replacement.with, status);
        if (U_SUCCESS(status))
            current = std::move(next);
    }
    return fromIcu(current);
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

QString strippingMarkdown(const QString& text) { return applyAll(markdownReplacements(), text); }

QString strippingHTML(const QString& text)
{
    QString out = applyAll(htmlTagReplacements(), text);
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
