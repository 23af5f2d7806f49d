#pragma once

#include "app/server/WorkspaceStore.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;

// The invite card's state over the one workspace store: the typed name and
// address, the chosen role, the busy flags, the last error or invitation and
// which invitation's link was just copied, with the card's actions. Held by
// shared pointer so an action started from the card runs to its end after
// the card has closed. Main thread only.
class WorkspaceInviteModalModel : public QObject, public std::enable_shared_from_this<WorkspaceInviteModalModel> {
    Q_OBJECT
public:
    enum class Mode { invite, createWorkspace };
    enum class Layout { create, invite };
    using Role = APIInviteMemberDto::Role;

    // The store outlives the model; the system clock when `clock` is null.
    static std::shared_ptr<WorkspaceInviteModalModel> make(
        WorkspaceStore& store, Mode mode, std::function<void()> onDismiss, Clock* clock = nullptr);

    WorkspaceStore& store() const { return *m_store; }
    Mode mode() const { return m_mode; }

    const QString& workspaceName() const { return m_workspaceName; }
    void setWorkspaceName(const QString& name);
    const QString& inviteEmail() const { return m_inviteEmail; }
    void setInviteEmail(const QString& email);
    Role inviteRole() const { return m_inviteRole; }
    void setInviteRole(Role role);
    bool isCreatingWorkspace() const { return m_isCreatingWorkspace; }
    bool isInviting() const { return m_isInviting; }
    const std::optional<QString>& actionError() const { return m_actionError; }
    const std::optional<APIInviteResponseDto>& createdInvite() const { return m_createdInvite; }
    const std::optional<QUuid>& copiedInviteId() const { return m_copiedInviteId; }

    // Derived from the store and the state on every read.
    Layout layout() const;
    bool canCreateWorkspace() const;
    bool canInvite() const;
    bool isBusy() const { return m_isCreatingWorkspace || m_isInviting; }
    bool primaryEnabled() const { return layout() == Layout::create ? canCreateWorkspace() : canInvite(); }
    bool canManageMembers() const { return m_store->canManageActiveWorkspace(); }
    bool isCopied(const APIInviteResponseDto& invite) const { return m_copiedInviteId == invite.id; }
    QString headerSymbol() const;
    QString title() const;
    QString subtitle() const;
    QString createHint() const;
    QString primaryTitle() const;
    // The active workspace's name, or the generic team workspace text.
    QString workspaceRowName() const;
    QString inviteRoleTitle() const;
    // "<email> · <Role>" of the created invitation.
    QString createdInviteSummary() const;

    // Each checks its own condition first, so a repeated trigger while the
    // same action runs does nothing.
    void createWorkspace();
    void sendInvite();
    void submitPrimaryAction();
    // Puts the invitation's link on the clipboard and shows "Copied" on both
    // copy buttons for 2 seconds; a later copy never lengthens an earlier one.
    void copyInviteLink(const APIInviteResponseDto& invite);
    void dismiss();

    static constexpr qint64 copiedDurationMs = 2000;

Q_SIGNALS:
    void changed();

private:
    WorkspaceInviteModalModel(WorkspaceStore& store, Mode mode, std::function<void()> onDismiss, Clock& clock);
    void clearFeedback();
    static QCoro::Task<> runCreate(std::shared_ptr<WorkspaceInviteModalModel> self, QString name);
    static QCoro::Task<> runInvite(std::shared_ptr<WorkspaceInviteModalModel> self, QString email, Role role);

    WorkspaceStore* m_store;
    Mode m_mode;
    std::function<void()> m_onDismiss;
    Clock& m_clock;
    QString m_workspaceName;
    QString m_inviteEmail;
    Role m_inviteRole = Role::member;
    bool m_isCreatingWorkspace = false;
    bool m_isInviting = false;
    std::optional<QString> m_actionError;
    std::optional<APIInviteResponseDto> m_createdInvite;
    std::optional<QUuid> m_copiedInviteId;
};

} // namespace corvane
