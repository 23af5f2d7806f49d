#pragma once

#include "app/ui/dashboard/RecentNotesSectionModel.h"

#include <QWidget>

class QStackedWidget;
class QLabel;

namespace corvane {

class DashboardGettingStartedPanel;
class LibraryRestorePlaceholder;
class RecentNotesGrid;
class WorkspaceCapsuleButton;
class WorkspaceSurface;

// The home screen's "Recent Notes" over its model: the title row with
// "Show all", then the cards, or with no note the getting-started panel on
// a card surface (the restoring message while a first sync brings notes).
class RecentNotesSection final : public QWidget {
    Q_OBJECT
public:
    explicit RecentNotesSection(RecentNotesSectionModel::Dependencies dependencies, QWidget* parent = nullptr);

    RecentNotesSectionModel& model() const { return *m_model; }
    QLabel* title() const { return m_title; }
    WorkspaceCapsuleButton* showAllButton() const { return m_showAll; }
    RecentNotesGrid* grid() const { return m_grid; }
    WorkspaceSurface* emptySurface() const { return m_emptySurface; }
    LibraryRestorePlaceholder* placeholder() const { return m_placeholder; }
    DashboardGettingStartedPanel* gettingStarted() const { return m_gettingStarted; }

private:
    void refresh();

    RecentNotesSectionModel* m_model;
    QLabel* m_title = nullptr;
    WorkspaceCapsuleButton* m_showAll = nullptr;
    QStackedWidget* m_content = nullptr;
    RecentNotesGrid* m_grid = nullptr;
    WorkspaceSurface* m_emptySurface = nullptr;
    LibraryRestorePlaceholder* m_placeholder = nullptr;
    DashboardGettingStartedPanel* m_gettingStarted = nullptr;
};

} // namespace corvane
