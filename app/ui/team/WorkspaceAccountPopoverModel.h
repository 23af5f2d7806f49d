#pragma once

#include "app/server/WorkspaceStore.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvane {

class Bundle;
class BrowserOpener;

// What the sidebar's account popover shows and hands back: who is signed
// in, which space is active, the spaces to switch to and the account-level
// commands. It keeps no state of its own: every value is worked out from its
// fields and the store on each read, and `changed` follows the store. The
// choices go back to the owner through the actions. Main thread.
class WorkspaceAccountPopoverModel : public QObject {
    Q_OBJECT
public:
    struct Fields {
        WorkspaceStore* workspaceStore = nullptr; // required
        bool teamsEnabled = false;
        QString userName;
        QString userEmail;
        QString userInitials;
        std::function<void()> onDismiss;
        std::function<void()> onInviteTeammates;
        std::function<void()> onAddWorkspace;
        std::function<void()> onManageTemplates;
        std::function<void()> onOpenSettings;
        // None: the personal space.
        std::function<void(std::optional<QUuid>)> onSelectWorkspace;
        // The help center's opener and where its address is read; the
        // desktop's browser and the main bundle when null.
        BrowserOpener* browser = nullptr;
        const Bundle* bundle = nullptr;
    };

    explicit WorkspaceAccountPopoverModel(Fields fields, QObject* parent = nullptr);

    const Fields& fields() const { return m_fields; }
    WorkspaceStore& store() const { return *m_fields.workspaceStore; }

    // The selected workspace when teams are on and it is a team one.
    std::optional<APIWorkspaceResponseDto> activeTeamWorkspace() const;
    // Every team workspace, the default one included; none with teams off.
    QList<APIWorkspaceResponseDto> listedTeamWorkspaces() const;
    QString headerTitle() const;
    // The selected workspace's member text, whatever its type.
    QString headerSubtitle() const;
    // The avatar's letters: the active team's, else the user's.
    QString avatarInitials() const;
    bool personalSelected() const { return !activeTeamWorkspace().has_value(); }
    bool isSelected(const QUuid& workspaceId) const;

    static QString memberCountText(double memberCount);
    // Split at spaces: "?" for none, a lone piece's first two characters,
    // else the first characters of the first two pieces; upper case.
    static QString initials(const QString& text);

    // The service's public web site; none when no usable address forms.
    static std::optional<QUrl> helpCenterURL(const Bundle& bundle);
    // Opens it in the browser; nothing happens without an address.
    static void openHelpCenter(BrowserOpener& browser, const Bundle& bundle);

    // The user's choices, each calling back in its own order.
    void chooseInviteTeammates();
    void choosePersonal();
    void chooseTeamWorkspace(const QUuid& workspaceId);
    void chooseAddWorkspace();
    void chooseManageTemplates();
    void chooseHelpCenter();
    void chooseSettings();

    // The information-list key of the web site's address.
    static constexpr const char* websiteKey = "CorvaneWebsiteURL";

Q_SIGNALS:
    void changed();

private:
    Fields m_fields;
};

} // namespace corvane
