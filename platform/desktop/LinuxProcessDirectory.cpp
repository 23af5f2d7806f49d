/*
 * Works out which desktop application a process belongs to by matching procfs data against an
 * index of .desktop files. A lookup reads the process's start time, answers from the cache when
 * that time matches, and otherwise refreshes the index and identifies the process anew. The index
 * is the entry table plus three hashes that lead to its ids; refreshEntries() fills them together
 * and has to run before identify(), which only reads them. The search by identifier goes through
 * the same lookup pid by pid, so both share one cache.
 */
#include "platform/desktop/LinuxProcessDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace corvane {

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers treat both
// as nothing known. The read is bounded by a count, not by the file's size, because procfs files
// report a size of 0.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// systemd escapes a unit name's special characters as \xNN.
QString unescapeUnitName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Needs three characters after the backslash. In "my\x2dapp" the backslash is at index 2:
        // "2d" is 45, a dash, and i moves to 5, so the loop's own step lands on the "a" at 6.
        // Digits that are not hex leave the backslash as ordinary text.
        if (name[i] == QLatin1Char('\\') && i + 3 < name.size() && name[i + 1] == QLatin1Char('x')) {
            bool ok = false;
            const int code = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

// The program an Exec line starts: the first word that is neither "env" nor
// one of env's assignments, unquoted.
QString execProgram(const QString& exec)
{
    const QStringList words = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool afterEnv = false;
    for (QString word : words) {
        if (word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"')) && word.size() >= 2)
            word = word.mid(1, word.size() - 2);
        // For "env LANG=C /usr/bin/foo %u" this sets afterEnv, the assignment is then skipped and
        // "/usr/bin/foo" is returned. An Exec line of nothing but env and assignments gives an
        // empty string.
        if (word == QLatin1String("env") || word.endsWith(QLatin1String("/env"))) {
            afterEnv = true;
            continue;
        }
        // Without a preceding env, a word with "=" is taken as the program itself.
        if (afterEnv && word.contains(QLatin1Char('=')))
            continue;
        return word;
    }
    return {};
}

// Resolves symbolic links so that an Exec path and a process's exe link compare equal when they
// lead to one file. A bare name is looked up in PATH first and gives nothing when it is not there.
// An absolute path that does not exist cannot be resolved and is returned as it was written.
QString canonicalProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    const QString found = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return {};
    const QString canonical = QFileInfo(found).canonicalFilePath();
    return canonical.isEmpty() ? found : canonical;
}

} // namespace

// Reads no folder yet; the first lookup fills the index. The emptiness test runs before the move,
// so the argument is still whole when it is tested.
LinuxProcessDirectory::LinuxProcessDirectory(QString procRoot, QStringList applicationFolders)
    : m_procRoot(std::move(procRoot))
    , m_folders(applicationFolders.isEmpty() ? QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)
                                             : std::move(applicationFolders))
{
}

LinuxProcessDirectory::~LinuxProcessDirectory() = default;

QList<QByteArray> LinuxProcessDirectory::statFields(const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    // simplified() removes the space after the bracket. Without it the split would start with an
    // empty item and every index would be off by one. For "42 (a) b) S 7 ..." the result starts
    // with "S", "7".
    return stat.mid(close + 1).simplified().split(' ');
}

std::optional<QString> LinuxProcessDirectory::applicationIdFromCgroup(const QByteArray& cgroup)
{
    for (const QByteArray& line : cgroup.split('\n')) {
        // "hierarchy:controllers:path"; the unified hierarchy is "0::".
        const qsizetype second = line.indexOf(':', line.indexOf(':') + 1);
        if (second < 0)
            continue;
        const QList<QByteArray> parts = line.mid(second + 1).split('/');
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
            const QString unit = QString::fromUtf8(*it);
            const bool scope = unit.endsWith(QLatin1String(".scope"));
            const bool service = unit.endsWith(QLatin1String(".service"));
            if (!scope && !service)
                continue;
            QString stem = unit.left(unit.lastIndexOf(QLatin1Char('.')));
            if (stem.startsWith(QLatin1String("snap."))) {
                // "snap.firefox.firefox-12.scope" gives "firefox", the field after the prefix.
                const QStringList fields = stem.split(QLatin1Char('.'));
                if (fields.size() >= 2 && !fields[1].isEmpty())
                    return fields[1];
                continue;
            }
            if (!stem.startsWith(QLatin1String("app-")))
                continue;
            stem = stem.mid(4);
            // A scope ends in "-<random>", a service may carry "@<random>".
            if (scope) {
                const qsizetype dash = stem.lastIndexOf(QLatin1Char('-'));
                if (dash > 0)
                    stem = stem.left(dash);
            } else if (const qsizetype at = stem.indexOf(QLatin1Char('@')); at >= 0) {
                stem = stem.left(at);
            }
            // "<launcher>-<id>": a dash inside the id itself is escaped.
            if (const qsizetype dash = stem.indexOf(QLatin1Char('-')); dash >= 0)
                stem = stem.mid(dash + 1);
            // Has to follow the cuts at the dashes. "app-my\x2dapp-77.scope" gives "my-app";
            // unescaped earlier, its own dash would pass for the launcher's and leave "app".
            stem = unescapeUnitName(stem);
            // The ids in m_entries carry no ".desktop", so the suffix is dropped here to let
            // entryById() find them.
            if (stem.endsWith(QLatin1String(".desktop")))
                stem.chop(8);
            if (!stem.isEmpty())
                return stem;
        }
    }
    return std::nullopt;
}

std::optional<LinuxProcessDirectory::Stat> LinuxProcessDirectory::readStat(qint64 pid) const
{
    // The list starts at field 3, so field n is at index n - 3: the parent at 1 and the start time
    // at 19, which takes at least 20 items.
    const QList<QByteArray> fields = statFields(readSmallFile(QStringLiteral("%1/%2/stat").arg(m_procRoot).arg(pid)));
    // Field 4 is the parent, field 22 the start time.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    Stat stat;
    stat.parent = fields[1].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Kept as text, since it is only ever compared for equality.
    stat.startTime = fields[19];
    return stat;
}

// Looks through the process's own root, so the file found is the one inside its sandbox. A root
// that may not be read gives no id, and identify() goes on to the cgroup.
std::optional<QString> LinuxProcessDirectory::flatpakId(qint64 pid) const
{
    const QByteArray info = readSmallFile(QStringLiteral("%1/%2/root/.flatpak-info").arg(m_procRoot).arg(pid));
    bool inApplication = false;
    for (const QByteArray& raw : info.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Set anew at each group header, so a "name=" line in another group is not taken for
            // the id.
            inApplication = line == "[Application]";
            continue;
        }
        if (inApplication && line.startsWith("name=")) {
            const QString name = QString::fromUtf8(line.mid(5)).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return std::nullopt;
}

// Gives a full path when the exe link can be read, else the bare command name, which the kernel
// cuts to 15 characters. Callers must accept both forms, and an empty string when neither can be
// read.
QString LinuxProcessDirectory::programPath(qint64 pid) const
{
    QString target = QFileInfo(QStringLiteral("%1/%2/exe").arg(m_procRoot).arg(pid)).symLinkTarget();
    // The kernel adds this to the link once the program file is unlinked, as when an update
    // replaces it under a running process. Without the cut the path would match no entry.
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    if (!target.isEmpty())
        return target;
    // Another user's process: only its command name is readable.
    return QString::fromUtf8(readSmallFile(QStringLiteral("%1/%2/comm").arg(m_procRoot).arg(pid)).trimmed());
}

void LinuxProcessDirectory::refreshEntries()
{
    // A folder that does not exist gives an invalid time, which equals itself on the next call and
    // so causes no new scan.
    QList<QDateTime> stamps;
    for (const QString& folder : m_folders)
        stamps << QFileInfo(folder).lastModified();
    if (m_entriesRead && stamps == m_folderStamps)
        return;
    m_entriesRead = true;
    // These times were taken before the scan, so a folder that changes while it is being read
    // differs at the next call and is read again.
    m_folderStamps = stamps;
    // The three hashes below hold ids of m_entries, so all four are emptied and refilled together.
    // Cached identities stay as they are.
    m_entries.clear();
    m_byExecPath.clear();
    m_byExecName.clear();
    m_byWindowClass.clear();
    for (const QString& folder : m_folders) {
        const QDir root(folder);
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = root.relativeFilePath(path);
            // "kde/foo.desktop" below the folder becomes "kde/foo" and then "kde-foo".
            id.chop(8);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (m_entries.contains(id))
                continue; // an earlier folder's entry of that id wins
            DesktopEntry entry { id, {}, {} };
            QString exec;
            QString windowClass;
            bool inGroup = false;
            bool hidden = false;
            for (const QByteArray& raw : readSmallFile(path).split('\n')) {
                const QByteArray line = raw.trimmed();
                if (line.startsWith('[')) {
                    inGroup = line == "[Desktop Entry]";
                    continue;
                }
                if (!inGroup)
                    continue;
                const qsizetype eq = line.indexOf('=');
                if (eq < 0)
                    continue;
                const QByteArray key = line.left(eq).trimmed();
                const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
                if (key == "Name")
                    entry.name = value;
                else if (key == "Icon")
                    entry.icon = value;
                else if (key == "Exec")
                    exec = value;
                else if (key == "StartupWMClass")
                    windowClass = value;
                else if (key == "Hidden")
                    hidden = value == QLatin1String("true");
            }
            // A hidden entry is stored as well, so that it still blocks the same id in later
            // folders. It is left out of the other hashes, so no program is matched to it.
            m_entries.insert(id, entry);
            if (hidden)
                continue;
            const QString program = execProgram(exec);
            if (!program.isEmpty()) {
                m_byExecName.insert(QFileInfo(program).fileName(), id);
                if (const QString canonical = canonicalProgram(program); !canonical.isEmpty())
                    m_byExecPath.insert(canonical, id);
            }
            // Lower case here and in identify(); the two must stay alike or the class never
            // matches.
            if (!windowClass.isEmpty())
                m_byWindowClass.insert(windowClass.toLower(), id);
        }
    }
}

// The pointer leads into m_entries and is valid only until refreshEntries() rebuilds it. With the
// id "firefox" the second attempt looks for "firefox_firefox".
const LinuxProcessDirectory::DesktopEntry* LinuxProcessDirectory::entryById(const QString& id) const
{
    auto it = m_entries.constFind(id);
    // A snap's entry is named "<snap>_<app>".
    if (it == m_entries.constEnd())
        it = m_entries.constFind(id + QLatin1Char('_') + id);
    return it == m_entries.constEnd() ? nullptr : &*it;
}

ProcessApplication LinuxProcessDirectory::identify(qint64 pid) const
{
    ProcessApplication app;
    app.pid = pid;
    std::optional<QString> id = flatpakId(pid);
    if (!id)
        id = applicationIdFromCgroup(readSmallFile(QStringLiteral("%1/%2/cgroup").arg(m_procRoot).arg(pid)));
    const QString program = programPath(pid);
    const QString fileName = QFileInfo(program).fileName();
    // Runs only when neither the sandbox nor the cgroup gave an id. The full path is tried first
    // because programs in different folders can share a file name.
    if (!id && !program.isEmpty()) {
        const QString canonical = QFileInfo(program).canonicalFilePath();
        if (auto byPath = m_byExecPath.constFind(canonical.isEmpty() ? program : canonical);
            byPath != m_byExecPath.constEnd())
            id = *byPath;
        else if (auto byName = m_byExecName.constFind(fileName); byName != m_byExecName.constEnd())
            id = *byName;
        else if (auto byClass = m_byWindowClass.constFind(fileName.toLower()); byClass != m_byWindowClass.constEnd())
            id = *byClass;
    }
    // A kernel thread has no exe link but does have a command name, so it ends up as, for example,
    // "exe:kthreadd". With no name at all the id stays unset.
    if (!id && !fileName.isEmpty())
        id = QStringLiteral("exe:") + fileName;
    app.bundleIdentifier = id;
    const DesktopEntry* entry = id ? entryById(*id) : nullptr;
    if (entry && !entry->name.isEmpty())
        app.localizedName = entry->name;
    else if (!fileName.isEmpty())
        app.localizedName = fileName;
    if (entry)
        app.iconName = entry->icon;
    return app;
}

std::optional<ProcessApplication> LinuxProcessDirectory::application(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<Stat> stat = readStat(pid);
    if (!stat) {
        m_cache.remove(pid);
        return std::nullopt;
    }
    auto cached = m_cache.find(pid);
    // A pid alone does not tell two processes apart, but pid and start time together do. A hit
    // returns before any folder is looked at.
    if (cached != m_cache.end() && cached->startTime == stat->startTime)
        return cached->application;
    refreshEntries();
    // The start time was read before identify(). Should the pid pass to another process in
    // between, the stored time no longer matches at the next call and the identity is worked out
    // again.
    Cached fresh { stat->startTime, stat->parent, identify(pid) };
    m_cache.insert(pid, fresh);
    return fresh.application;
}

std::optional<ProcessApplication> LinuxProcessDirectory::applicationWithIdentifier(const QString& bundleIdentifier)
{
    QList<qint64> pids;
    const QDir proc(m_procRoot);
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // Fails for names such as "self" or "sys", which leaves only the process folders.
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid > 0)
            pids << pid;
    }
    // The folder list is sorted by name, with "10" before "9". Numeric order is needed by the
    // binary search below and makes the first match the lowest pid.
    std::sort(pids.begin(), pids.end());
    // Forget the processes that have gone, so the cache stays as big as /proc.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (std::binary_search(pids.cbegin(), pids.cend(), it.key()))
            ++it;
        else
            it = m_cache.erase(it);
    }
    for (const qint64 pid : pids) {
        // A cached identity is checked against the start time only when it matches.
        auto cached = m_cache.constFind(pid);
        // Skips processes already known as another application, so a repeated search identifies
        // only new ones.
        const bool candidate = cached == m_cache.constEnd() || cached->application.bundleIdentifier == bundleIdentifier;
        if (!candidate)
            continue;
        // This call may add to or remove from m_cache, so the iterator above must not be used
        // after it.
        const std::optional<ProcessApplication> app = application(pid);
        if (app && app->bundleIdentifier == bundleIdentifier)
            return app;
    }
    return std::nullopt;
}

std::optional<qint64> LinuxProcessDirectory::parentProcessID(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    // Read afresh and not taken from the cache, because a process gets a new parent when its own
    // one ends. The first process has parent 0, which is given as none.
    const std::optional<Stat> stat = readStat(pid);
    if (!stat || stat->parent <= 0)
        return std::nullopt;
    return stat->parent;
}

} // namespace corvane
