#pragma once

#include "platform/desktop/ProcessDirectory.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QStringList>

namespace corvane {

// Processes from /proc and their applications from the desktop entries.
// The application id is, in this order: the Flatpak id (the sandbox's
// .flatpak-info, or the cgroup's flatpak scope), the snap name, the desktop id
// of the systemd scope or service the process runs in, the desktop entry
// whose Exec or StartupWMClass names the process's program, else
// "exe:<program file name>". Name and icon come from the desktop entry; a
// process without one is named after its program. Identities are cached per
// process and start time, so a reused pid is looked at afresh. One thread at
// a time.
class LinuxProcessDirectory final : public ProcessDirectory {
public:
    // `procRoot` stands for /proc; `applicationFolders` empty: the XDG
    // applications folders.
    explicit LinuxProcessDirectory(QString procRoot = QStringLiteral("/proc"), QStringList applicationFolders = {});
    ~LinuxProcessDirectory() override;

    std::optional<ProcessApplication> application(qint64 pid) override;
    std::optional<ProcessApplication> applicationWithIdentifier(const QString& bundleIdentifier) override;
    std::optional<qint64> parentProcessID(qint64 pid) override;

    // The fields after the command name of /proc/<pid>/stat, field 3 first.
    // The name may hold spaces and brackets, so the split is after its last ')'.
    static QList<QByteArray> statFields(const QByteArray& stat);
    // The application id a cgroup path names: a Flatpak id, a snap name or a
    // desktop id; nothing for a path of no application.
    static std::optional<QString> applicationIdFromCgroup(const QByteArray& cgroup);

private:
    struct DesktopEntry {
        QString id;
        QString name;
        QString icon;
    };
    struct Cached {
        QByteArray startTime;
        qint64 parent = 0;
        ProcessApplication application;
    };
    struct Stat {
        qint64 parent = 0;
        QByteArray startTime;
    };

    std::optional<Stat> readStat(qint64 pid) const;
    ProcessApplication identify(qint64 pid) const;
    std::optional<QString> flatpakId(qint64 pid) const;
    QString programPath(qint64 pid) const;
    void refreshEntries();
    const DesktopEntry* entryById(const QString& id) const;

    QString m_procRoot;
    QStringList m_folders;
    QHash<qint64, Cached> m_cache;
    // Desktop entries by id, and the id of each program path, program file
    // name and window class they name.
    QHash<QString, DesktopEntry> m_entries;
    QHash<QString, QString> m_byExecPath;
    QHash<QString, QString> m_byExecName;
    QHash<QString, QString> m_byWindowClass;
    QList<QDateTime> m_folderStamps;
    bool m_entriesRead = false;
};

} // namespace corvane
