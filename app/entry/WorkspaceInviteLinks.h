#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

class UserDefaults;

// The server's answer to an accepted invitation, as the handler logs it.
struct AcceptedInvite {
    QUuid workspaceID;
    QString role; // "owner", "admin" or "member"
};

// Accepts team-workspace invitations that reach the application as
// "corvane://workspace-invite…" links. A web page can open such a link, so
// the user confirms before joining. Nothing else of the handler is shown:
// what the user sees is the workspace list change. Main thread.
class WorkspaceInviteLinks : public QObject {
    Q_OBJECT
public:
    struct Services {
        // The token of an invitation link; none when it has none. Default:
        // WorkspaceService::parseInviteURL.
        std::function<std::optional<QString>(const QUrl&)> parseInviteURL;
        // Accepts on the server, reloads the workspaces and selects the
        // joined one; throws on failure.
        std::function<QCoro::Task<AcceptedInvite>(QString token)> acceptInvite;
        // Asks the user whether to join; false keeps everything as it is.
        std::function<QCoro::Task<bool>()> confirmJoin;
    };

    WorkspaceInviteLinks(UserDefaults& defaults, Services services, QObject* parent = nullptr);

    // Starts handling `link` on its own and returns at once.
    void handleOpenURL(const QString& link);
    // Never throws.
    QCoro::Task<> handleWorkspaceInviteLink(QString link);

    // The confirmation the application shows (object name
    // "dialog.joinWorkspace"): true when the user chose Join.
    static QCoro::Task<bool> askToJoin(QWidget* parent);

private:
    UserDefaults& m_defaults;
    Services m_services;
};

} // namespace corvane
