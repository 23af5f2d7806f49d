/*
 * Finds installed applications in .desktop files and starts one of them with a URL. Folders come
 * from the environment, each file is parsed into a key map, and the map becomes a record whose
 * flags the public lookups filter on. The first folder holding an id decides for that id before
 * its flags are looked at, so a hidden copy in the user's folder masks the system's. Launching
 * splits the entry's Exec value into arguments and runs them detached, without a shell. Nothing
 * read is kept between calls.
 */
#include "platform/desktop/XdgDesktopApplications.h"

#include "platform/paths/OwnerOnlyFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>

namespace corvane {

namespace {

// A larger file is treated like one that cannot be opened: it gives no keys, so it never counts as
// an application.
constexpr qint64 maxEntryBytes = 256 * 1024;

// The escapes of a desktop entry's string values.
QString unescapeValue(const QString& raw)
{
    // One pass from left to right, so each backslash is used once: two backslashes and an "s" give
    // a backslash and an "s", not a backslash and a space.
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Not a string escape: kept for the Exec rules, which have their own.
            out += c;
            out += next;
        }
    }
    return out;
}

QStringList splitList(const QString& value)
{
    QStringList items = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& item : items)
        item = item.trimmed();
    // Trimming can empty an item that the split let through: "a/b; ;c/d;" gives "a/b", a blank and
    // "c/d", and only the two types remain.
    items.removeAll(QString());
    return items;
}

QString absoluteOrEmpty(const QString& folder) { return QDir::isAbsolutePath(folder) ? folder : QString(); }

} // namespace

DesktopApplications& DesktopApplications::system()
{
    // Built on the first call and kept until the program ends; callers get a reference and do not
    // own it.
    static XdgDesktopApplications applications;
    return applications;
}

QStringList XdgDesktopApplications::applicationFolders()
{
    QStringList bases;
    // A relative path counts as unset, so the usual folder under the home folder is used.
    QString home = absoluteOrEmpty(qEnvironmentVariable("XDG_DATA_HOME"));
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    bases << home;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // The defaults stand in only for a blank variable. A list that holds nothing but relative
    // paths adds no folder at all.
    if (dirs.trimmed().isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!absoluteOrEmpty(dir).isEmpty())
            bases << dir;
    }
    QStringList folders;
    for (const QString& base : bases) {
        // Cleaning makes "/usr/share" and "/usr/share/" the same folder, so the test below drops
        // the second. The earlier position is kept, since the order decides which entry wins.
        const QString folder = QDir::cleanPath(base + QStringLiteral("/applications"));
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QMap<QString, QString> XdgDesktopApplications::readEntry(const QString& path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    // The caller cannot tell an unreadable file from one without the group; both give an empty
    // map.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxEntryBytes)
        return keys;
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 for a line without "=" and 0 for one with an empty key; neither holds a value.
        if (!inEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of two equal keys is kept.
        if (key.contains(QLatin1Char('[')) || keys.contains(key))
            continue;
        // Trimmed before unescaping, so a space written as \s at either end of the value survives.
        keys.insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
    }
    return keys;
}

// Filters nothing itself; that is left to the callers. A missing key reads as an empty string, so
// a file without Type, or one that could not be read, comes out with isApplication false and is
// turned down by them.
XdgDesktopApplications::Found XdgDesktopApplications::fromFile(const QString& id, const QString& path)
{
    const QMap<QString, QString> keys = readEntry(path);
    Found found;
    found.application.id = id;
    found.application.path = path;
    found.application.name = keys.value(QStringLiteral("Name"));
    found.application.icon = keys.value(QStringLiteral("Icon"));
    found.application.exec = keys.value(QStringLiteral("Exec"));
    found.application.mimeTypes = splitList(keys.value(QStringLiteral("MimeType")));
    found.hidden = keys.value(QStringLiteral("Hidden")) == QLatin1String("true");
    found.noDisplay = keys.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    found.isApplication = keys.value(QStringLiteral("Type")) == QLatin1String("Application");
    return found;
}

QList<XdgDesktopApplications::Found> XdgDesktopApplications::allEntries()
{
    QList<Found> entries;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders()) {
        const QDir root(folder);
        QStringList paths;
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        // Two files in one folder can share an id: "a-b.desktop" and "a/b.desktop" both become
        // "a-b.desktop". In sorted order the first of these is the one kept, and application()
        // sorts too so that it picks the same file.
        paths.sort(); // the same order on every call
        for (const QString& path : paths) {
            QString id = root.relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue; // an earlier folder's entry of this id wins, hidden or not
            // Marked before the file is read, so even a broken entry keeps later folders from
            // supplying that id.
            seen.insert(id);
            entries << fromFile(id, path);
        }
    }
    return entries;
}

std::optional<DesktopApplication> XdgDesktopApplications::application(const QString& id)
{
    // Ids here keep their suffix, so one without it could match nothing and the folders need not
    // be walked.
    if (id.isEmpty() || !id.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    // Only the entry asked for is read: the first folder holding the id wins,
    // as in the full list, and the others are never opened.
    for (const QString& folder : applicationFolders()) {
        const QDir root(folder);
        QStringList paths;
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        for (const QString& path : paths) {
            QString entryID = root.relativeFilePath(path);
            entryID.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (entryID != id)
                continue;
            const Found found = fromFile(entryID, path);
            // Ends the search instead of trying the next folder; going on would bring back an
            // application that the user's copy hides. NoDisplay is no obstacle here, unlike in
            // applicationsForScheme(), since the caller already knows the id.
            if (found.hidden || !found.isApplication || found.application.exec.isEmpty())
                return std::nullopt;
            return found.application;
        }
    }
    return std::nullopt;
}

QList<DesktopApplication> XdgDesktopApplications::applicationsForScheme(const QString& scheme)
{
    // "HTTPS" becomes "x-scheme-handler/https". Results come in folder order, then path order.
    const QString handler = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    QList<DesktopApplication> out;
    for (const Found& found : allEntries()) {
        if (found.hidden || found.noDisplay || !found.isApplication || found.application.exec.isEmpty())
            continue;
        if (found.application.mimeTypes.contains(handler, Qt::CaseInsensitive))
            out << found.application;
    }
    return out;
}

QStringList XdgDesktopApplications::execArguments(const QString& exec, const QUrl& url)
{
    const QString link = url.toString(QUrl::FullyEncoded);
    QStringList arguments;
    QString current;
    // Tells an empty argument from none: "" in quotes sets it and yields an empty argument, while
    // a second space in a row yields nothing.
    bool hasArgument = false;
    bool inQuotes = false;
    bool urlPlaced = false;
    const auto finish = [&] {
        if (hasArgument)
            arguments << current;
        current.clear();
        hasArgument = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            // Inside quotes a backslash escapes only these four characters and otherwise stays.
            // This comes after the string escapes of readEntry(), so "a\\$b" in the file arrives
            // as "a\$b" and gives a$b. Field codes are not expanded inside quotes.
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            finish();
        } else if (c == QLatin1Char('"')) {
            // Quotes may open in the middle of a word: a"b c"d becomes the one argument "ab cd".
            inQuotes = true;
            hasArgument = true;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            // The code letter is consumed even when nothing is put in, so a lone %i leaves no
            // argument behind. A percent sign that ends the line never gets here and is kept as
            // text.
            const QChar code = exec.at(++i);
            if (code == QLatin1Char('%')) {
                current += QLatin1Char('%');
                hasArgument = true;
            } else if (code == QLatin1Char('u') || code == QLatin1Char('U')) {
                // Put in whole and never split again: the URL stays one argument.
                current += link;
                hasArgument = true;
                urlPlaced = true;
            }
            // Other field codes (files, icon, name, location) have nothing to give here.
        } else {
            current += c;
            hasArgument = true;
        }
    }
    // A quote left open makes the whole line unusable, and launch() reports the empty result as an
    // error.
    if (inQuotes)
        return {};
    finish();
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return {};
    // "foo %u --new" gives foo, the URL and --new; plain "foo" gives foo and the URL.
    if (!urlPlaced)
        arguments << link;
    return arguments;
}

bool XdgDesktopApplications::launch(const DesktopApplication& application, const QUrl& url, QString* error)
{
    QStringList arguments = execArguments(application.exec, url);
    if (arguments.isEmpty()) {
        if (error)
            *error = QStringLiteral("the desktop entry %1 has no command that can be run").arg(application.id);
        return false;
    }
    QProcess process;
    // Takes the program off the list, so the next line passes on only its arguments. The list is
    // known not to be empty here.
    process.setProgram(arguments.takeFirst());
    process.setArguments(arguments);
    // Keeps the started application from reading this process's standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    // The application started is the user's, not owner-only.
    const OwnerOnlyFiles::UserUmaskScope userUmask;
    // A child inherits the umask in force when it is started, so the scope object above must still
    // be alive at this call. Success means only that the program was started; how it ends is not
    // followed.
    if (!process.startDetached()) {
        if (error)
            *error = process.errorString();
        return false;
    }
    return true;
}

} // namespace corvane
