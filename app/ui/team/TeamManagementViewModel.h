#pragma once

#include "app/server/WorkspaceStore.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

// The Team pane's own state over the one workspace store: typed texts, busy
// flags, the two feedback messages and the focus, with the pane's actions.
// Held by shared pointer so an action started from the pane finishes after
// the pane has gone. Main thread only.
class TeamManagementViewModel : public QObject, public std::enable_shared_from_this<TeamManagementViewModel> {
    Q_OBJECT
public:
    enum class FocusField { createWorkspace, inviteEmail, inviteToken, memberSearch };
    enum class MainArea { loading, team, empty };
    struct Feedback {
        enum class Kind { error, success };
        Kind kind = Kind::error;
        QString text;
    };

    // Over WorkspaceStore::shared() when `store` is null; the store outlives
    // the model.
    static std::shared_ptr<TeamManagementViewModel> make(WorkspaceStore* store = nullptr);

    WorkspaceStore& store() const { return *m_store; }

    // Typed texts and the disclosure, set by the view.
    const QString& newWorkspaceName() const { return m_newWorkspaceName; }
    void setNewWorkspaceName(const QString& name);
    const QString& inviteTokenInput() const { return m_inviteTokenInput; }
    void setInviteTokenInput(const QString& input);
    bool showsWorkspaceSetup() const { return m_showsWorkspaceSetup; }
    void setShowsWorkspaceSetup(bool shows);
    std::optional<FocusField> focusedField() const { return m_focusedField; }
    void setFocusedField(std::optional<FocusField> field);

    bool isCreatingWorkspace() const { return m_isCreatingWorkspace; }
    bool isAcceptingInvite() const { return m_isAcceptingInvite; }
    bool isUpdatingDefaultScope() const { return m_isUpdatingDefaultScope; }
    const std::optional<QString>& actionError() const { return m_actionError; }
    const std::optional<QString>& acceptedInviteMessage() const { return m_acceptedInviteMessage; }

    // Derived from the store on every read.
    QList<APIWorkspaceResponseDto> teamWorkspaces() const { return m_store->teamWorkspaces(); }
    std::optional<APIWorkspaceResponseDto> activeWorkspace() const { return m_store->activeWorkspace(); }
    bool canManageMembers() const;
    APIWorkspaceResponseDto::DefaultNoteScope effectiveDefaultScope() const;
    MainArea mainArea() const;
    std::optional<Feedback> feedback() const;
    QString workspaceSubtitle() const;
    bool canCreate() const;
    bool canJoin() const;

    // The pane came into view: loads the list, picks a team workspace and
    // loads its members. The empty state with no name typed takes the focus.
    QCoro::Task<> loadOnAppear();
    void ensureTeamWorkspaceSelected();
    // The empty state came into view.
    void emptyStateShown();

    // Actions: each checks its own guard, so Return and the buttons agree.
    void createTeamWorkspace();
    void joinWorkspace();
    void updateDefaultNoteScope(APIUpdateWorkspaceDto::DefaultNoteScope scope);
    void selectWorkspace(const QUuid& id);

    // Capitalised raw role ("Owner"), as the badges show it.
    static QString roleTitle(const QString& raw);
    // A member count shown whole; what is not a finite number within range
    // counts as 0.
    static qint64 wholeCount(double count);

Q_SIGNALS:
    // Any of the pane's state or the store's changed.
    void changed();

private:
    explicit TeamManagementViewModel(WorkspaceStore& store);
    void clearMessages();
    QCoro::Task<> runCreate(std::shared_ptr<TeamManagementViewModel> self, QString name);
    QCoro::Task<> runJoin(std::shared_ptr<TeamManagementViewModel> self, QString token);
    QCoro::Task<> runUpdateScope(
        std::shared_ptr<TeamManagementViewModel> self, APIUpdateWorkspaceDto::DefaultNoteScope scope);
    QCoro::Task<> reloadMembers(std::shared_ptr<TeamManagementViewModel> self);

    WorkspaceStore* m_store;
    QString m_newWorkspaceName;
    QString m_inviteTokenInput;
    bool m_isCreatingWorkspace = false;
    bool m_isAcceptingInvite = false;
    bool m_isUpdatingDefaultScope = false;
    std::optional<QString> m_actionError;
    std::optional<QString> m_acceptedInviteMessage;
    bool m_showsWorkspaceSetup = false;
    std::optional<FocusField> m_focusedField;
    // The list observer leaves alone the value present at appearance.
    bool m_appeared = false;
};

} // namespace corvane
