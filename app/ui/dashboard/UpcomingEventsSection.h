/*
 * Declares a widget with two kinds of parts, reached through plain accessors. The header buttons
 * and the connect panel are made once and last as long as the card. Chips, rows and the state
 * widgets are replaced at each rebuild, so pointers to them go stale when the model next changes.
 * Qt parents own the widgets; the members here only refer to them.
 */
#pragma once

#include "app/ui/dashboard/ComingUpEventRow.h"
#include "app/ui/dashboard/UpcomingEventsSectionModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class ActivitySpinner;
class CalendarQuickConnect;
class WorkspaceCapsuleButton;

// The home screen's "Coming up" card over its model: the header with the
// connected sources, "Add" and refresh, the connect panel, and the list or
// the state that stands in its place.
class UpcomingEventsSection final : public QWidget {
    Q_OBJECT
public:
    UpcomingEventsSection(UpcomingEventsSectionModel::Dependencies dependencies,
        ComingUpEventRow::Links links = {}, QWidget* parent = nullptr);
    ~UpcomingEventsSection() override;

    UpcomingEventsSectionModel& model() const { return *m_model; }
    // In display order, and empty unless the list is showing.
    const std::vector<ComingUpEventRow*>& rows() const { return m_rows; }
    QStringList chipTexts() const;
    WorkspaceCapsuleButton* addButton() const { return m_add; }
    WorkspaceCapsuleButton* refreshButton() const { return m_refresh; }
    // Null while the list or the empty state is showing; only the denied and connect states have a
    // button.
    WorkspaceCapsuleButton* stateButton() const { return m_stateButton; }
    CalendarQuickConnect* quickConnect() const { return m_quickConnect; }
    // "list", "empty", "accessDenied" or "connect".
    QString contentName() const;
    // An empty string while the list is showing, which has no title.
    QString stateTitle() const;
    bool headerIsStacked() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildChips();
    void showPanel(bool open);
    void arrangeHeader();

    UpcomingEventsSectionModel* m_model = nullptr;
    // Kept for the life of the card, since each rebuild passes them to its new rows.
    ComingUpEventRow::Links m_links;
    QBoxLayout* m_header = nullptr;
    QWidget* m_titleGroup = nullptr;
    QWidget* m_controls = nullptr;
    QBoxLayout* m_chipsLayout = nullptr;
    std::vector<QWidget*> m_chips;
    WorkspaceCapsuleButton* m_add = nullptr;
    WorkspaceCapsuleButton* m_refresh = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QWidget* m_panel = nullptr;
    CalendarQuickConnect* m_quickConnect = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    std::vector<ComingUpEventRow*> m_rows;
    WorkspaceCapsuleButton* m_stateButton = nullptr;
    QLabel* m_stateTitle = nullptr;
    // What the last rebuild put on the card. The constructor's own rebuild replaces this starting
    // value.
    UpcomingEventsSectionModel::Content m_shownContent = UpcomingEventsSectionModel::Content::empty;
};

} // namespace corvane
