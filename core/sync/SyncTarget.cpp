/*
 * Derives a target's watermark key and log label from its optional workspace id, and chooses the
 * target a note belongs to.
 */
#include "core/sync/SyncTarget.h"

#include "core/model/Note.h"
#include "core/sync/SyncClient.h"
#include "core/util/UuidString.h"

namespace corvane {

QString SyncTarget::timestampDefaultsKey() const
{
    if (!m_workspaceId)
        return SyncClient::lastSyncTimestampKey;
    return SyncClient::workspaceLastSyncTimestampPrefix + uuidString(*m_workspaceId);
}

QString SyncTarget::logLabel() const
{
    if (!m_workspaceId)
        return QStringLiteral("personal");
    return QStringLiteral("workspace:") + uuidString(*m_workspaceId);
}

SyncTarget syncTarget(const Note& note)
{
    const auto workspaceId = note.workspaceId();
    // Both tests matter: a workspace id on a note that is not a workspace note still leads to
    // personal.
    if (workspaceId && note.isWorkspaceNote())
        return SyncTarget::workspace(*workspaceId);
    return SyncTarget::personal();
}

} // namespace corvane
