/*
 * Builds the title row and a two-page stack below it, one page for the note grid and one for the
 * empty state, all reading a single model that the section owns. The model's changed signal
 * reaches both the grid, which lays out and repaints its cards, and refresh, which picks the page
 * and shows or hides the button. The stack reports the size of its current page, so a page switch
 * also changes the height the section asks for.
 */
#include "app/ui/dashboard/RecentNotesSection.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/LibraryRestorePlaceholder.h"
#include "app/ui/dashboard/DashboardGettingStartedPanel.h"
#include "app/ui/dashboard/RecentNotesGrid.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A stack page that takes the height of the page shown, not of the tallest.
class RecentNotesStack final : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
    // A stack with no page yet has no current widget, hence the null check here and in the
    // overrides below.
    QSize sizeHint() const override { return currentWidget() ? currentWidget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return currentWidget() ? currentWidget()->minimumSizeHint() : QSize(); }
    bool hasHeightForWidth() const override { return currentWidget() && currentWidget()->hasHeightForWidth(); }
    // Passes the width on to the page, so the grid's height, which depends on its column count,
    // reaches the outer layout.
    int heightForWidth(int width) const override
    {
        return currentWidget() ? currentWidget()->heightForWidth(width) : 0;
    }
};

} // namespace

RecentNotesSection::RecentNotesSection(RecentNotesSectionModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(new RecentNotesSectionModel(std::move(dependencies), this))
{
    setObjectName(QStringLiteral("dashboard.recentNotes"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    m_title = plainTextLabel(localized("dashboard.label_recent_notes", "Recent Notes"), 15, QFont::DemiBold,
        primaryLabel(currentColorScheme()), this);
    titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    titleRow->addStretch();
    m_showAll
        = new WorkspaceCapsuleButton(localized("dashboard.button_show_all", "Show all"), false, false, true, this);
    m_showAll->setObjectName(QStringLiteral("dashboard.recentNotes.showAll"));
    connect(m_showAll, &QAbstractButton::clicked, m_model, &RecentNotesSectionModel::showAll);
    titleRow->addWidget(m_showAll, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    m_content = new RecentNotesStack(this);
    // The grid connects to the model here, before the section does, so on a change it updates
    // itself before refresh runs.
    m_grid = new RecentNotesGrid(*m_model, m_content);
    m_content->addWidget(m_grid);
    m_emptySurface = new WorkspaceSurface(22, m_content);
    m_emptySurface->setObjectName(QStringLiteral("dashboard.recentNotes.empty"));
    auto* inset = new QVBoxLayout(m_emptySurface);
    inset->setContentsMargins(20, 28, 20, 28);
    m_gettingStarted = new DashboardGettingStartedPanel;
    m_placeholder = new LibraryRestorePlaceholder(m_model->syncClient(), m_gettingStarted, m_emptySurface);
    inset->addWidget(m_placeholder);
    m_content->addWidget(m_emptySurface);
    column->addWidget(m_content);

    connect(m_model, &RecentNotesSectionModel::changed, this, &RecentNotesSection::refresh);
    // The model filled its list in its own constructor, before anything was connected, so the
    // first state has to be read by hand.
    refresh();
}

void RecentNotesSection::refresh()
{
    m_showAll->setVisible(m_model->showsShowAllButton());
    QWidget* page = m_model->isEmpty() ? static_cast<QWidget*>(m_emptySurface) : m_grid;
    // A change that stays on the same page needs nothing here, as the grid handles its own cards.
    // After a switch the size hints come from another widget, so the parent layout must ask again.
    if (m_content->currentWidget() != page) {
        m_content->setCurrentWidget(page);
        m_content->updateGeometry();
    }
}

} // namespace corvane
