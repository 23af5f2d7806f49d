/*
 * Turns an invitation link into a workspace join in a fixed order: scheme and host, token, Teams
 * feature, the user's answer, then the server call. A stage that fails ends the coroutine before
 * the next one starts, so acceptInvite runs only with a token and a confirmed answer. The outside
 * work comes in through the Services callbacks, and the outcome is told only in the log.
 */
#include "app/entry/WorkspaceInviteLinks.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/AppFeatureAccess.h"
#include "app/server/WorkspaceService.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace corvane {

namespace {

const QString kInviteHost = QStringLiteral("workspace-invite");
const QString kInvitesHost = QStringLiteral("workspace-invites");

} // namespace

WorkspaceInviteLinks::WorkspaceInviteLinks(UserDefaults& defaults, Services services, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_services(std::move(services))
{
    // Only the parser gets a default here. An empty confirmJoin counts as a refusal, and an empty
    // acceptInvite ends in the logged failure.
    if (!m_services.parseInviteURL)
        m_services.parseInviteURL = &WorkspaceService::parseInviteURL;
}

void WorkspaceInviteLinks::handleOpenURL(const QString& link)
{
    // Dropping the Task does not cancel it: QCoro lets a suspended coroutine run on to its end.
    [[maybe_unused]] QCoro::Task<> handling = handleWorkspaceInviteLink(link);
}

QCoro::Task<> WorkspaceInviteLinks::handleWorkspaceInviteLink(QString link)
{
    // The scheme is compared as written: "CORVANE:" is not ours.
    if (link.section(u':', 0, 0) != QStringLiteral("corvane") || !link.contains(u':'))
        co_return;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || (url.host() != kInviteHost && url.host() != kInvitesHost))
        co_return;
    const std::optional<QString> token = m_services.parseInviteURL(url);
    if (!token) {
        qCCritical(AppLogs::api, "Workspace invite deeplink missing token: %s", qUtf8Printable(url.toString()));
        co_return;
    }
    if (!AppFeatureAccess::isTeamsFeatureEnabled(m_defaults)) {
        qCInfo(AppLogs::api, "Workspace invite deeplink ignored: Teams beta feature disabled");
        co_return;
    }
    // Any web page can open this link: joining is the user's choice.
    bool confirmed = false;
    try {
        if (m_services.confirmJoin)
            confirmed = co_await m_services.confirmJoin();
    } catch (const std::exception& error) {
        qCWarning(AppLogs::api, "Workspace invite confirmation failed: %s", error.what());
    }
    if (!confirmed) {
        qCInfo(AppLogs::api, "Workspace invite deeplink declined by the user");
        co_return;
    }
    QString failure;
    try {
        // Thrown inside the try so that a missing service takes the same logged path as a server
        // failure.
        if (!m_services.acceptInvite)
            throw std::runtime_error("Team workspaces are not available in this version");
        const AcceptedInvite accepted = co_await m_services.acceptInvite(*token);
        qCInfo(AppLogs::api, "Workspace invite accepted: workspace=%s role=%s",
            qUtf8Printable(accepted.workspaceID.toString(QUuid::WithoutBraces).toUpper()),
            qUtf8Printable(accepted.role));
        // Success leaves here; the critical log line below is reached only from the two handlers.
        co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    qCCritical(AppLogs::api, "Workspace invite deeplink failed: %s", qUtf8Printable(failure));
}

QCoro::Task<bool> WorkspaceInviteLinks::askToJoin(QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("dialog.joinWorkspace"));
    box->setWindowTitle(QStringLiteral("Join Team Workspace?"));
    box->setText(QStringLiteral("Join Team Workspace?"));
    box->setInformativeText(QStringLiteral("A link asks to add you to a team workspace. Join only if you expected "
                                           "this invitation; its members will see the notes you share there."));
    QPointer<QPushButton> join = box->addButton(QStringLiteral("Join"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter, Escape and closing the window all come out as Cancel; joining takes a deliberate
    // choice of the other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Not deleted on close: the answer reaches this coroutine through a
    // queued call on the box, which a box already deleted would drop.
    QPointer<QMessageBox> alive(box);
    box->open();
    co_await qCoro(box, &QMessageBox::finished);
    const bool joined = alive && join && alive->clickedButton() == join;
    // The box does not delete itself on close, so without this each question would leave one
    // behind until its parent goes, or for good without a parent.
    if (alive)
        alive->deleteLater();
    co_return joined;
}

} // namespace corvane
