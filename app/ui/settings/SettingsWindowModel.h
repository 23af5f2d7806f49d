#pragma once

#include "app/settings/SettingsEnums.h"

#include <QList>
#include <QObject>

#include <optional>

namespace corvane {

class TeamsFeatureFlag;

// The settings window's state and rules, without a window: which sections
// are offered (the team section only while team workspaces are on, the
// developer section never), which one is chosen and which one is shown, the
// list's keyboard focus and its arrow-key walk. Main thread.
class SettingsWindowModel : public QObject {
    Q_OBJECT
public:
    enum class MoveDirection { up, down, left, right };

    // Starts at `requested`, else at the account section.
    SettingsWindowModel(
        TeamsFeatureFlag& teams, std::optional<SettingsSection> requested = std::nullopt, QObject* parent = nullptr);

    SettingsSection selectedSection() const { return m_selected; }
    bool teamsEnabled() const;
    QList<SettingsSection> visibleSections() const;
    // The chosen section when it is offered, else the account section:
    // everything drawn follows this one.
    SettingsSection displayedSection() const;
    bool sidebarHasFocus() const { return m_sidebarHasFocus; }
    void setSidebarHasFocus(bool focused);

    // On appearing and whenever the teams switches change: a chosen section
    // that is no longer offered falls back to the account section.
    void ensureVisibleSelection();
    // A click on a row: chooses it and gives the list the keyboard focus, so
    // the arrow keys work at once.
    void selectSection(SettingsSection section);
    // Chooses a section without touching the focus (a request from outside
    // while the window is open).
    void showSection(SettingsSection section);
    // Up and down step through the offered sections without wrapping; left
    // and right do nothing, and so does every move while the list has no
    // focus. Gives the section moved to, so the list can scroll to its row.
    std::optional<SettingsSection> moveSelection(MoveDirection direction);

Q_SIGNALS:
    void visibleSectionsChanged();
    // The shown section changed: highlight its row and build its pane.
    void displayedSectionChanged(SettingsSection section);
    void sidebarHasFocusChanged(bool focused);

private:
    void setSelected(SettingsSection section);
    void announceDisplayed();

    TeamsFeatureFlag& m_teams;
    SettingsSection m_selected;
    SettingsSection m_announced;
    bool m_sidebarHasFocus = false;
};

} // namespace corvane
