#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>

namespace corvane {

class UserDefaults;

// One of the user's replacement rules for dictated text.
struct DictationReplacementRule {
    QUuid id = QUuid::createUuid();
    QString from;
    QString to;
    bool isEnabled = true;
    bool caseSensitive = false;
    bool wholeWord = true;
    QDateTime createdAt;

    friend bool operator==(const DictationReplacementRule&, const DictationReplacementRule&) = default;
};

// The user's replacement rules: kept in the defaults as JSON, whole-word
// rules compiled once per change, all enabled rules applied in order to each
// dictation result. Main thread.
class DictationReplacementService final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* storageKey = "dictation.replacement_rules";

    explicit DictationReplacementService(UserDefaults& defaults, QObject* parent = nullptr);
    ~DictationReplacementService() override;
    static DictationReplacementService& shared();

    const QList<DictationReplacementRule>& rules() const { return m_rules; }
    // Adding and deleting change the list directly, then `saveRules`.
    void setRules(QList<DictationReplacementRule> rules);

    void loadRules();
    void saveRules();
    void compileRules();
    void updateRule(const DictationReplacementRule& rule);
    void toggleRule(const DictationReplacementRule& rule);
    QString applyRules(const QString& text) const;

    bool hasCompiledRule(const QUuid& id) const { return m_compiledRules.count(id) > 0; }

Q_SIGNALS:
    void rulesChanged();

private:
    struct CompiledRule;

    UserDefaults& m_defaults;
    QList<DictationReplacementRule> m_rules;
    std::map<QUuid, std::shared_ptr<CompiledRule>> m_compiledRules;
};

} // namespace corvane
