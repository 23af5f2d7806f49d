#pragma once

#include "app/ui/dictation/ReplacementRulesViewModel.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

// One rule in display mode: its check mark, find and replacement texts,
// badges and, on hover, edit and delete.
class RuleRow final : public QWidget {
    Q_OBJECT
public:
    RuleRow(ReplacementRulesViewModel& model, DictationReplacementRule rule, QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);
    QWidget* m_buttons = nullptr;
    bool m_isHovering = false;
};

// The rule in edit mode.
class EditableRuleRow final : public QWidget {
    Q_OBJECT
public:
    EditableRuleRow(ReplacementRulesViewModel& model, const DictationReplacementRule& rule, QWidget* parent = nullptr);
    EditableRule draft() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DictationReplacementRule m_rule;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_to = nullptr;
    QCheckBox* m_caseSensitive = nullptr;
    QCheckBox* m_wholeWord = nullptr;
    QPushButton* m_save = nullptr;
};

// The replacement rules editor: the add row, then the rules or a message
// when there are none.
class ReplacementRulesView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplacementRulesView(ReplacementRulesViewModel& model, QWidget* parent = nullptr);

private:
    void updateAddRow();
    void rebuild();

    ReplacementRulesViewModel& m_model;
    QLineEdit* m_newFrom = nullptr;
    QLineEdit* m_newTo = nullptr;
    QToolButton* m_add = nullptr;
    QStackedWidget* m_pages = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace corvane
