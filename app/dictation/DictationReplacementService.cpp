/*
 * Keeps the user's replacement rules in memory, stores them as JSON and runs them over dictated
 * text. Whole-word rules go through ICU patterns cached by rule id, while the others use plain
 * string replacement. The cache is rebuilt by loadRules and saveRules, so a list changed through
 * setRules needs saveRules before its whole-word rules take effect.
 */
#include "app/dictation/DictationReplacementService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/transcription/DictationStoredList.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include <unicode/regex.h>
#include <unicode/uregex.h>

namespace corvane {

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    // The length is passed because the ICU buffer need not be null-terminated.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Every pattern metacharacter quoted, so the rule's text matches as written.
QString escapedPattern(const QString& text)
{
    static const QString meta = QStringLiteral("\\^$.|?*+()[]{}-&#~ ");
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        if (meta.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// A replacement template that inserts `text` literally.
QString escapedTemplate(QString text)
{
    // Backslashes must be doubled first. "$5" becomes "\$5", a literal dollar; in the other order
    // it would end as "\\$5", which ICU reads as a backslash followed by group 5.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return text;
}

// Strict on purpose of consistency: a missing field, a wrong type or a malformed id rejects the
// whole rule, with no defaults filled in.
std::optional<DictationReplacementRule> decodeRule(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue from = object.value(QStringLiteral("from"));
    const QJsonValue to = object.value(QStringLiteral("to"));
    const QJsonValue enabled = object.value(QStringLiteral("isEnabled"));
    const QJsonValue caseSensitive = object.value(QStringLiteral("caseSensitive"));
    const QJsonValue wholeWord = object.value(QStringLiteral("wholeWord"));
    const QJsonValue createdAt = object.value(QStringLiteral("createdAt"));
    if (!id.isString() || !from.isString() || !to.isString() || !enabled.isBool() || !caseSensitive.isBool()
        || !wholeWord.isBool() || !createdAt.isDouble())
        return std::nullopt;
    const QUuid uuid(id.toString());
    if (uuid.isNull())
        return std::nullopt;
    return DictationReplacementRule { uuid, from.toString(), to.toString(), enabled.toBool(), caseSensitive.toBool(),
        wholeWord.toBool(), DictationStoredList::fromReferenceSeconds(createdAt.toDouble()) };
}

// Keys and value types must match decodeRule, or saved rules are rejected at the next load.
QJsonObject encodeRule(const DictationReplacementRule& rule)
{
    return {
        { QStringLiteral("id"), uuidString(rule.id) },
        { QStringLiteral("from"), rule.from },
        { QStringLiteral("to"), rule.to },
        { QStringLiteral("isEnabled"), rule.isEnabled },
        { QStringLiteral("caseSensitive"), rule.caseSensitive },
        { QStringLiteral("wholeWord"), rule.wholeWord },
        { QStringLiteral("createdAt"), DictationStoredList::referenceSeconds(rule.createdAt) },
    };
}

} // namespace

// The replacement is stored already escaped as a template, ready for replaceAll.
struct DictationReplacementService::CompiledRule {
    std::unique_ptr<icu::RegexPattern> regex;
    icu::UnicodeString replacement;
};

DictationReplacementService::DictationReplacementService(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    loadRules();
}

DictationReplacementService::~DictationReplacementService() = default;

DictationReplacementService& DictationReplacementService::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* instance = new DictationReplacementService(UserDefaults::standard());
    return *instance;
}

void DictationReplacementService::setRules(QList<DictationReplacementRule> rules)
{
    // Neither stores nor compiles; saveRules does both.
    m_rules = std::move(rules);
    Q_EMIT rulesChanged();
}

void DictationReplacementService::loadRules()
{
    const std::function<std::optional<DictationReplacementRule>(const QJsonObject&)> decode = decodeRule;
    std::optional<std::vector<DictationReplacementRule>> stored
        = DictationStoredList::read(m_defaults, QString::fromLatin1(storageKey), "replacement rule", decode);
    // With no stored list the current rules stay and no signal is sent.
    if (!stored)
        return;
    m_rules = QList<DictationReplacementRule>(stored->begin(), stored->end());
    compileRules();
    Q_EMIT rulesChanged();
}

void DictationReplacementService::saveRules()
{
    QJsonArray array;
    for (const DictationReplacementRule& rule : m_rules)
        array.append(encodeRule(rule));
    DictationStoredList::write(m_defaults, QString::fromLatin1(storageKey), array);
    compileRules();
}

// Builds a new map and swaps it in at the end, so entries of deleted, disabled or changed rules do
// not linger.
void DictationReplacementService::compileRules()
{
    std::map<QUuid, std::shared_ptr<CompiledRule>> compiled;
    for (const DictationReplacementRule& rule : m_rules) {
        // Rules without wholeWord need no pattern. An empty "from" would leave only the two
        // boundary checks, which match at every word edge and would insert the replacement there.
        if (!rule.isEnabled || !rule.wholeWord || rule.from.isEmpty())
            continue;
        const QString pattern = QStringLiteral("\\b") + escapedPattern(rule.from) + QStringLiteral("\\b");
        // Uses Unicode word boundaries, under which "don't" is one word, so a rule for "don"
        // leaves it alone.
        uint32_t flags = UREGEX_UWORD;
        if (!rule.caseSensitive)
            flags |= UREGEX_CASE_INSENSITIVE;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError {};
        std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
        if (U_FAILURE(status) || !regex) {
            qCCritical(AppLogs::transcription, "Invalid regex pattern for replacement rule '%s': %s",
                qUtf8Printable(rule.from), u_errorName(status));
            // One bad pattern costs only its own rule, which applyRules then skips.
            continue;
        }
        auto entry = std::make_shared<CompiledRule>();
        entry->regex = std::move(regex);
        entry->replacement = toIcu(escapedTemplate(rule.to));
        compiled[rule.id] = std::move(entry);
    }
    m_compiledRules = std::move(compiled);
}

void DictationReplacementService::updateRule(const DictationReplacementRule& rule)
{
    for (DictationReplacementRule& stored : m_rules) {
        if (stored.id == rule.id) {
            // Replaced in place, so the rule keeps its position in the order of application. An
            // unknown id changes nothing, saves nothing and sends no signal.
            stored = rule;
            Q_EMIT rulesChanged();
            saveRules();
            return;
        }
    }
}

void DictationReplacementService::toggleRule(const DictationReplacementRule& rule)
{
    for (DictationReplacementRule& stored : m_rules) {
        if (stored.id == rule.id) {
            // Flips the stored flag, not the caller's copy, which may be out of date.
            stored.isEnabled = !stored.isEnabled;
            Q_EMIT rulesChanged();
            saveRules();
            return;
        }
    }
}

// Each rule works on the output of the one before, so order matters: with "teh" to "the" and then
// "the" to "a", the input "teh" ends as "a".
QString DictationReplacementService::applyRules(const QString& text) const
{
    qsizetype enabled = 0;
    QString result = text;
    for (const DictationReplacementRule& rule : m_rules) {
        if (!rule.isEnabled)
            continue;
        ++enabled;
        if (rule.from.isEmpty())
            continue;
        if (!rule.wholeWord) {
            result.replace(rule.from, rule.to, rule.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
            continue;
        }
        const auto it = m_compiledRules.find(rule.id);
        if (it == m_compiledRules.end())
            continue;
        UErrorCode status = U_ZERO_ERROR;
        // Needs to be a named variable that outlives the matcher, because an ICU matcher refers to
        // its input and does not copy it.
        const icu::UnicodeString input = toIcu(result);
        std::unique_ptr<icu::RegexMatcher> matcher(it->second->regex->matcher(input, status));
        if (U_FAILURE(status) || !matcher)
            continue;
        const icu::UnicodeString replaced = matcher->replaceAll(it->second->replacement, status);
        // On an ICU error the text stays as the previous rules left it.
        if (U_SUCCESS(status))
            result = fromIcu(replaced);
    }
    if (enabled > 0 && result != text) {
        // Logs the number of enabled rules, not of those that matched, and leaves the dictated
        // text out.
        qCInfo(AppLogs::transcription, "Auto-replace applied: %lld rules, text changed", qlonglong(enabled));
    }
    return result;
}

} // namespace corvane
