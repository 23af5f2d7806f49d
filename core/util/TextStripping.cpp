#include "core/util/TextStripping.h"

#include "core/telemetry/Log.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <vector>

namespace corvane {

namespace {

struct Replacement {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString with;
};

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU regular expressions, as the patterns were written for that syntax.
std::vector<Replacement> compile(std::initializer_list<std::pair<const char16_t*, const char16_t*>> table)
{
    std::vector<Replacement> out;
    for (const auto& [pattern, with] : table) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError {};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
        if (U_FAILURE(status)) {
            qCCritical(Log::app) << "bad pattern at offset" << parseError.offset << u_errorName(status);
            continue;
        }
        out.push_back({ std::move(compiled), icu::UnicodeString(with) });
    }
    return out;
}

QString applyAll(const std::vector<Replacement>& replacements, const QString& text)
{
    icu::UnicodeString current = toIcu(text);
    for (const auto& replacement : replacements) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(replacement.pattern->matcher(current, status));
        if (U_FAILURE(status))
            continue;
        icu::UnicodeString next = matcher->replaceAll(replacement.with, status);
        if (U_SUCCESS(status))
            current = next;
    }
    return fromIcu(current);
}

const std::vector<Replacement>& markdownReplacements()
{
    static const std::vector<Replacement> replacements = compile({
        { u"```[^\\n]*\\n([\\s\\S]*?)```", u"$1" },
        { u"`([^`]+)`", u"$1" },
        { u"\\*\\*\\*(.+?)\\*\\*\\*", u"$1" },
        { u"\\*\\*(.+?)\\*\\*", u"$1" },
        { u"(?<=\\s|^)\\*([^*]+?)\\*(?=\\s|$|[.,;:!?])", u"$1" },
        { u"~~(.+?)~~", u"$1" },
        { u"\\[([^\\]]+)\\]\\([^)]+\\)", u"$1" },
        { u"(?m)^#{1,6}\\s+", u"" },
        { u"(?m)^[-*+]\\s+", u"" },
        { u"(?m)^\\d+\\.\\s+", u"" },
    });
    return replacements;
}

const std::vector<Replacement>& htmlTagReplacements()
{
    static const std::vector<Replacement> replacements = compile({
        { u"&lt;[^&]*?&gt;", u" " },
        { u"<[^>]+>", u" " },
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
    for (const auto& [entity, replacement] : entities)
        out.replace(entity, replacement);
    return strippingMarkdown(out);
}

} // namespace corvane
