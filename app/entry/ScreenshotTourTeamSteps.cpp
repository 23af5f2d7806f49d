#include "app/entry/ScreenshotTourScene.h"

#include "app/server/AppFeatureAccess.h"
#include "app/server/WorkspaceStore.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/permissions/PermissionsSettingsView.h"
#include "app/ui/settings/permissions/SettingsPermissionRow.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "app/ui/team/TeamManagementView.h"
#include "core/model/Note.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContext.h"

#include <QScrollBar>
#include <memory>

namespace corvane {

// A team as its owner sees it: who is in it, one invitation still open.
// The store's own member load has run (in screenshot mode nobody is signed
// in, so it ends empty at once): what is staged here stays.
bool stageDemoTeam(WorkspaceStore& store)
{
    std::optional<APIWorkspaceResponseDto> design;
    for (const APIWorkspaceResponseDto& workspace : store.workspaces())
        if (workspace.name == QStringLiteral("Design Team"))
            design = workspace;
    if (!design)
        return false;
    if (store.selectedWorkspaceId() != design->id)
        store.setSelectedWorkspaceId(design->id);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* email;
        APIMemberResponseDto::Role role;
        APIMemberResponseDto::Status status;
        int daysAgo;
    } people[] = {
        { "maya.lindqvist@example.com", APIMemberResponseDto::Role::owner, APIMemberResponseDto::Status::active, 210 },
        { "jonas.berg@example.com", APIMemberResponseDto::Role::admin, APIMemberResponseDto::Status::active, 180 },
        { "priya.shah@example.com", APIMemberResponseDto::Role::member, APIMemberResponseDto::Status::active, 64 },
        { "tom.okafor@example.com", APIMemberResponseDto::Role::member, APIMemberResponseDto::Status::active, 21 },
        { "ana.ruiz@example.com", APIMemberResponseDto::Role::member, APIMemberResponseDto::Status::invited, 2 },
    };
    QList<APIMemberResponseDto> members;
    for (const auto& person : people) {
        APIMemberResponseDto member;
        member.id = QUuid::createUuid();
        member.userID = QUuid::createUuid();
        member.email = QString::fromUtf8(person.email);
        member.role = person.role;
        member.status = person.status;
        member.createdAt = now.addDays(-person.daysAgo);
        if (person.status == APIMemberResponseDto::Status::active)
            member.joinedAt = member.createdAt;
        members << member;
    }
    APIInviteResponseDto invite;
    invite.id = QUuid::createUuid();
    invite.email = QStringLiteral("leo.martin@example.com");
    invite.role = APIInviteResponseDto::Role::member;
    invite.status = APIInviteResponseDto::Status::pending;
    invite.inviteURL = QStringLiteral("https://corvane.app/workspace-invites/3f9c2a7e");
    store.setErrorMessage(std::nullopt);
    store.setMembers(members);
    store.setPendingInvites({ invite });
    return true;
}

// Whether a team screen may be shot: the store's own load has ended and the
// demo team is in it (staged now when the load left no members).
bool demoTeamShown(WorkspaceStore& store)
{
    if (store.isLoading() || store.isLoadingMembers())
        return false;
    return !store.members().isEmpty() || !stageDemoTeam(store);
}

// Two teams in the workspace header, a team note open.
void addWorkspaceSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    const auto& library = tour.library;
    steps.insert(steps.end(),
        {
            { QStringLiteral("workspace-header"),
                [&view, library] {
                    library()->clearSearch();
                    // Two teams, the first with its own notes. Teams come on
                    // through the user's settings: a flag written by hand would
                    // fall back at the next write of the defaults.
                    APIWorkspaceResponseDto design;
                    design.id = QUuid::createUuid();
                    design.name = QStringLiteral("Design Team");
                    design.type = APIWorkspaceResponseDto::Type::team;
                    design.defaultNoteScope = APIWorkspaceResponseDto::DefaultNoteScope::workspace;
                    design.memberCount = 5;
                    APIWorkspaceResponseDto research = design;
                    research.id = QUuid::createUuid();
                    research.name = QStringLiteral("User Research");
                    research.role = APIWorkspaceResponseDto::Role::member;
                    research.memberCount = 3;
                    view.workspaceStore().setWorkspaces({ design, research });
                    stageDemoTeam(view.workspaceStore());
                    const std::pair<const char*, const char*> notes[] = {
                        { "Design critique: onboarding flow", "Three screens become one; keep the skip link." },
                        { "Icon set review", "Outline weights at 1.5 pt; the folder glyph needs a tab." },
                        { "Sprint 14 planning", "Goals: ship the share sheet, fix dark-mode contrast." },
                    };
                    QDateTime at = QDateTime::currentDateTime().addSecs(-3600);
                    std::shared_ptr<Note> newest;
                    for (const auto& [title, body] : notes) {
                        auto note = std::make_shared<Note>(QString::fromUtf8(title), QString::fromUtf8(body),
                            std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
                            NoteVisibility::private_);
                        note->assignScope(design.id, std::nullopt);
                        note->setCreatedAt(at);
                        note->setUpdatedAt(at);
                        at = at.addSecs(-26 * 3600);
                        view.context().insert(note);
                        if (!newest)
                            newest = note;
                    }
                    view.context().save();
                    UserDefaults::standard().setBool(AppFeatureAccess::participatesInBetaKey, true);
                    UserDefaults::standard().setBool(AppFeatureAccess::teamsUserEnabledKey, true);
                    library()->setViewMode(NotesViewMode::detail);
                    // Opening a team note brings its workspace's scope with it.
                    view.openNote(newest);
                } },
        });
}

// The settings window at each of its sections, the team section among them.
void addSettingsSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    MainAppWindowContent& content = tour.content;
    const auto& ready = tour.ready;
    for (SettingsSection section : visibleSections(true)) {
        const QString name
            = QStringLiteral("settings-") + toRaw(section).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        steps.emplace_back(name, [&view, &content, ready, section] {
            UserDefaults::standard().setBool(AppFeatureAccess::participatesInBetaKey, true);
            UserDefaults::standard().setBool(AppFeatureAccess::teamsUserEnabledKey, true);
            content.presentSettings(section);
            if (section != SettingsSection::team)
                return;
            // The team pane picks its workspace as it appears, and the pick
            // reloads the members: staged once that load has ended.
            *ready = [&view] { return demoTeamShown(view.workspaceStore()); };
        });
        if (section == SettingsSection::permissions)
            steps.emplace_back(QStringLiteral("settings-permissions-calendar"), [&content] {
                // Calendar access asked for: what the pane says back.
                SettingsView* settings = content.settingsView();
                auto* pane = settings ? settings->findChild<SettingsUI::PermissionsSettingsView*>() : nullptr;
                if (pane && pane->rows().size() > 3)
                    pane->rows()[3]->allowButton()->click();
            });
        if (section == SettingsSection::team)
            steps.emplace_back(QStringLiteral("settings-team-members"), [&content] {
                // The member list and the open invitation, below the window's
                // fold, the list's title clear of the window's bar.
                SettingsView* settings = content.settingsView();
                auto* pane = settings ? settings->findChild<TeamManagementView*>() : nullptr;
                QWidget* count = pane ? pane->findChild<QWidget*>(QStringLiteral("team.members.count")) : nullptr;
                if (count && pane->widget())
                    pane->verticalScrollBar()->setValue(std::min(
                        pane->verticalScrollBar()->maximum(), count->mapTo(pane->widget(), QPoint()).y() - 110));
            });
    }
}

} // namespace corvane
