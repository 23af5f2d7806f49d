#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

class Note;

// What one sync round covers, and whose watermark it moves: the user's
// personal space or one team workspace.
class SyncTarget {
public:
    static SyncTarget personal() { return SyncTarget(std::nullopt); }
    static SyncTarget workspace(const QUuid& id) { return SyncTarget(id); }

    bool isPersonal() const { return !m_workspaceId; }
    // The workspace's identifier; absent for the personal target.
    const std::optional<QUuid>& workspaceId() const { return m_workspaceId; }

    // The defaults key of the watermark; also the suffix of the target's
    // other per-target keys.
    QString timestampDefaultsKey() const;
    // "personal" or "workspace:<UUID>" for log lines and records.
    QString logLabel() const;

    friend bool operator==(const SyncTarget&, const SyncTarget&) = default;

private:
    explicit SyncTarget(std::optional<QUuid> workspaceId)
        : m_workspaceId(std::move(workspaceId))
    {
    }

    std::optional<QUuid> m_workspaceId;
};

// A workspace note syncs with its workspace; everything else, a note whose
// scope says personal included, with the personal space.
SyncTarget syncTarget(const Note& note);

} // namespace corvane
