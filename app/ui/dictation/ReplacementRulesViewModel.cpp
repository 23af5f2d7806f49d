/*
 * Turns stored dictation replacement rules into display rows and edit drafts, and sends the user's
 * changes back through the service. The rule list stays in the service: adding and deleting fetch
 * it, alter it, hand it back and then save it, while toggling and editing pass on the one rule.
 * The view model itself holds the add row's texts and the id of the rule in edit mode. The
 * service's rulesChanged is relayed as changed, which also reports moves in and out of edit mode.
 */
#include "app/ui/dictation/ReplacementRulesViewModel.h"

#include "core/async/Clock.h"
#include "core/util/Localized.h"

namespace corvane {

RuleRowModel RuleRowModel::describe(const DictationReplacementRule& rule)
{
    RuleRowModel row;
    row.enabled = rule.isEnabled;
    row.checkSymbol = rule.isEnabled ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    row.from = rule.from;
    row.deletes = rule.to.isEmpty();
    row.to = row.deletes ? localized("dictation.empty_delete", "delete") : rule.to;
    if (rule.caseSensitive)
        row.badges << QStringLiteral("Aa");
    // Shown when whole-word matching is off, since addRule turns it on for new rules. A
    // case-sensitive rule that also matches inside words gets both badges, "Aa" first.
    if (!rule.wholeWord)
        row.badges << QStringLiteral("\u2217");
    return row;
}

EditableRule EditableRule::of(const DictationReplacementRule& rule)
{
    return { rule, rule.from, rule.to, rule.caseSensitive, rule.wholeWord };
}

bool EditableRule::canSave() const { return !ReplacementRulesViewModel::trimSpacesAndTabs(from).isEmpty(); }

DictationReplacementRule EditableRule::saved() const
{
    // Starting from a copy keeps what the draft has no field for, such as the id, the enabled
    // state and the creation time.
    DictationReplacementRule copy = rule;
    copy.from = ReplacementRulesViewModel::trimSpacesAndTabs(from);
    copy.to = ReplacementRulesViewModel::trimSpacesAndTabs(to);
    copy.caseSensitive = caseSensitive;
    copy.wholeWord = wholeWord;
    return copy;
}

// A null clock means the system clock. The service and a clock that is passed in are held by
// reference, so both must outlive this object.
ReplacementRulesViewModel::ReplacementRulesViewModel(
    DictationReplacementService& service, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_clock(clock ? *clock : Clock::system())
{
    connect(&m_service, &DictationReplacementService::rulesChanged, this, &ReplacementRulesViewModel::changed);
}

QString ReplacementRulesViewModel::trimSpacesAndTabs(const QString& text)
{
    // Separator_Space takes in the no-break space too, but no line breaks; tab is a control
    // character and needs its own test. "\t a b\n " becomes "a b\n": the line break stops the
    // second loop.
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

void ReplacementRulesViewModel::setNewFrom(const QString& text)
{
    m_newFrom = text;
    Q_EMIT addRowChanged();
}

void ReplacementRulesViewModel::setNewTo(const QString& text)
{
    m_newTo = text;
    Q_EMIT addRowChanged();
}

bool ReplacementRulesViewModel::canAddRule() const { return !trimSpacesAndTabs(m_newFrom).isEmpty(); }

void ReplacementRulesViewModel::addRule()
{
    const QString from = trimSpacesAndTabs(m_newFrom);
    // A blank find text leaves the list and the add row untouched. An empty replacement is
    // accepted and makes a rule that deletes its match.
    if (from.isEmpty())
        return;
    DictationReplacementRule rule;
    rule.from = from;
    rule.to = trimSpacesAndTabs(m_newTo);
    rule.isEnabled = true;
    rule.caseSensitive = false;
    rule.wholeWord = true;
    rule.createdAt = m_clock.now();
    QList<DictationReplacementRule> rules = m_service.rules();
    rules << rule;
    m_service.setRules(rules);
    m_service.saveRules();
    // Cleared without the setters, so addRowChanged goes out once, with both texts empty.
    m_newFrom.clear();
    m_newTo.clear();
    Q_EMIT addRowChanged();
}

void ReplacementRulesViewModel::deleteRule(const DictationReplacementRule& rule)
{
    QList<DictationReplacementRule> rules = m_service.rules();
    // Compares ids alone, so a caller's outdated copy still removes the stored rule.
    rules.removeIf([&](const DictationReplacementRule& r) { return r.id == rule.id; });
    m_service.setRules(rules);
    m_service.saveRules();
}

void ReplacementRulesViewModel::toggleRule(const DictationReplacementRule& rule) { m_service.toggleRule(rule); }

void ReplacementRulesViewModel::editRule(const DictationReplacementRule& rule)
{
    m_editingRuleId = rule.id;
    Q_EMIT changed();
}

void ReplacementRulesViewModel::saveEdit(const EditableRule& edited)
{
    // With a blank find text edit mode stays open and nothing is stored.
    if (!edited.canSave())
        return;
    m_service.updateRule(edited.saved());
    m_editingRuleId.reset();
    Q_EMIT changed();
}

void ReplacementRulesViewModel::cancelEdit()
{
    m_editingRuleId.reset();
    Q_EMIT changed();
}

} // namespace corvane
