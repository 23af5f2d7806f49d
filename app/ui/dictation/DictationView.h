#pragma once

#include "app/ui/dictation/DictationViewModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ReplacementRulesView;
class ReplacementRulesViewModel;

// One entry of the dictation history with its badge, text, time, target
// application and, on hover, its buttons.
class DictationRecordRow final : public QWidget {
    Q_OBJECT
public:
    DictationRecordRow(DictationViewModel& model, DictationRecord record, QWidget* parent = nullptr);
    const DictationRecord& record() const { return m_record; }
    void refresh();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutMainText();

    DictationViewModel& m_model;
    DictationRecord m_record;
    bool m_isHovering = false;
    QString m_mainText;
    int m_mainLines = 2;
    QLabel* m_badge = nullptr;
    QLabel* m_main = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_time = nullptr;
    QWidget* m_target = nullptr;
    QToolButton* m_retry = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_delete = nullptr;
};

// The main window's dictation screen: the header with the hotkey, the
// History and Auto-Replace tabs, the searchable history with its clear
// command, and the rules editor.
class DictationView final : public QWidget {
    Q_OBJECT
public:
    DictationView(DictationViewModel& model, ReplacementRulesViewModel& rules, QWidget* parent = nullptr);

    DictationViewModel& model() { return m_model; }
    QList<DictationRecordRow*> rows() const;

private:
    void rebuild();
    void rebuildList();
    void askToClear();

    DictationViewModel& m_model;
    QLabel* m_subtitle = nullptr;
    QList<QToolButton*> m_tabs;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clearSearch = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyHint = nullptr;
    QStackedWidget* m_historyPages = nullptr;
    ReplacementRulesView* m_rules = nullptr;
    QList<QUuid> m_shownIds;
};

} // namespace corvane
