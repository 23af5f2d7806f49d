#pragma once

#include "app/dictation/DictationReplacementService.h"

#include <QColor>
#include <QObject>
#include <QUuid>

#include <optional>

namespace corvane {

class Clock;

// One rule as its display row shows it.
struct RuleRowModel {
    QString checkSymbol; // "checkmark.circle.fill" or "circle"
    bool enabled = true;
    QString from;
    QString to; // the replacement, or the text saying the match is deleted
    bool deletes = false; // `to` is that text, drawn fainter
    QStringList badges; // "Aa" (case-sensitive), "∗" (matches inside words)

    static RuleRowModel describe(const DictationReplacementRule& rule);
};

// The rule in edit mode: fields that start from the stored rule.
struct EditableRule {
    DictationReplacementRule rule;
    QString from;
    QString to;
    bool caseSensitive = false;
    bool wholeWord = true;

    static EditableRule of(const DictationReplacementRule& rule);
    bool canSave() const;
    // The rule with the edited fields, texts trimmed of spaces and tabs.
    DictationReplacementRule saved() const;
};

// The replacement rules editor: the add row, the list with its enable,
// edit and delete actions, one rule in edit mode at a time. Every change is
// written through to the service at once. Main thread.
class ReplacementRulesViewModel final : public QObject {
    Q_OBJECT
public:
    explicit ReplacementRulesViewModel(
        DictationReplacementService& service, Clock* clock = nullptr, QObject* parent = nullptr);

    // Spaces and tabs only; line breaks are kept.
    static QString trimSpacesAndTabs(const QString& text);

    DictationReplacementService& service() { return m_service; }
    const QString& newFrom() const { return m_newFrom; }
    const QString& newTo() const { return m_newTo; }
    void setNewFrom(const QString& text);
    void setNewTo(const QString& text);
    bool canAddRule() const;
    void addRule();
    void deleteRule(const DictationReplacementRule& rule);
    void toggleRule(const DictationReplacementRule& rule);

    std::optional<QUuid> editingRuleId() const { return m_editingRuleId; }
    // Edit mode moves to this rule; unsaved changes of another are dropped.
    void editRule(const DictationReplacementRule& rule);
    void saveEdit(const EditableRule& edited);
    void cancelEdit();

Q_SIGNALS:
    // The list or the rule in edit mode.
    void changed();
    // The add row's texts.
    void addRowChanged();

private:
    DictationReplacementService& m_service;
    Clock& m_clock;
    QString m_newFrom;
    QString m_newTo;
    std::optional<QUuid> m_editingRuleId;
};

} // namespace corvane
