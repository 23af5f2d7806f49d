/*
 * Resolves stored recording paths against a base folder and places, measures and removes the files
 * they name. Containment rests on canonicalForm, which follows links and also copes with paths
 * that do not exist yet; remainderInside compares two such forms. Copies go through a temporary
 * sibling and a rename, while moves try a plain rename first and fall back to that copy. Failures
 * are reported through return values, and those of placing and removing are logged too. No state
 * is kept between calls.
 */
#include "core/model/RecordingFiles.h"

#include "core/telemetry/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace corvane::RecordingFiles {

const QLoggingCategory& logger() { return Log::makeLogger(QStringLiteral("NoteRecording")); }

bool entryExists(const QString& path)
{
    // exists() follows a link and is false when the target is gone; isSymLink() looks at the link
    // itself.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

namespace {

// The canonical form of `path`, also when it (or its last parts) does not
// exist yet: the deepest existing ancestor is resolved and the rest appended.
QString canonicalForm(const QString& path)
{
    // A relative path is taken from the current directory, and "." and ".." parts are folded as
    // text before any link is resolved.
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QString existing = clean;
    QStringList missing;
    while (true) {
        // canonicalFilePath() is empty for a path that does not exist, which sends the loop one
        // level up. If /data/rec links to /vol/rec and holds no folder "a", then /data/rec/a/b.wav
        // collects "b.wav" and "a", resolves /data/rec and gives /vol/rec/a/b.wav.
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString out = canonical;
            // The missing parts were collected from the last one upwards, so they are appended in
            // reverse. The root already ends in a slash and gets no second one.
            for (auto it = missing.crbegin(); it != missing.crend(); ++it)
                out += (out.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + *it;
            return out;
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || existing == QStringLiteral("/"))
            return clean;
        missing.append(existing.mid(slash + 1));
        // A slash at position 0 means the parent is the root; left(0) would give an empty string
        // instead.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

// The remainder of `path` after `base` and a separator, on canonical forms.
std::optional<QString> remainderInside(const QString& base, const QString& path)
{
    const QString canonicalBase = canonicalForm(base);
    const QString canonicalPath = canonicalForm(path);
    // The closing slash keeps siblings out: /data/rec2/x does not start with /data/rec/. A base
    // that is the root already has it.
    const QString prefix = canonicalBase.endsWith(QLatin1Char('/')) ? canonicalBase : canonicalBase + QLatin1Char('/');
    if (canonicalPath.size() <= prefix.size() || !canonicalPath.startsWith(prefix))
        return std::nullopt;
    return canonicalPath.mid(prefix.size());
}

// For /rec/a.wav this gives /rec/.a.wav. followed by a random UUID and .part. Staying in the same
// folder lets the later rename work within one file system, and the UUID keeps parallel copies
// apart.
QString temporarySibling(const QString& destination)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
}

bool renameOver(const QString& from, const QString& to)
{
    std::error_code error;
    // This rename replaces an existing file, which QFile::rename refuses to do.
    std::filesystem::rename(from.toStdString(), to.toStdString(), error);
    if (error)
        qCWarning(logger()) << "rename failed:" << QString::fromStdString(error.message());
    return !error;
}

// Copies to a temporary name beside `destination`, then renames over it.
bool copyInto(const QString& source, const QString& destination)
{
    const QString temporary = temporarySibling(destination);
    if (!QFile::copy(source, temporary)) {
        // Clears whatever a failed copy left behind; the destination has not been touched yet.
        QFile::remove(temporary);
        qCWarning(logger()) << "copying a recording failed; the destination is left as it was";
        return false;
    }
    if (!renameOver(temporary, destination)) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> pathInside(const QString& base, const QString& relativePath)
{
    if (base.isEmpty() || relativePath.isEmpty() || QDir::isAbsolutePath(relativePath))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Refused wherever it appears, so "a/../b.wav" yields nothing even though it would end up
        // inside the base.
        if (part == QStringLiteral(".."))
            return std::nullopt;
        if (part != QStringLiteral("."))
            parts.append(part);
    }
    // A path such as "." names the base itself, which is not strictly inside.
    if (parts.isEmpty())
        return std::nullopt;
    const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    // The text is inside by now, but a link among the folders can still lead out, so the canonical
    // forms decide. The caller gets the candidate spelled with its own base, not the resolved
    // form.
    if (!remainderInside(base, candidate))
        return std::nullopt;
    return candidate;
}

std::optional<QString> relativePathInside(const QString& base, const QString& path)
{
    // An empty base would otherwise be resolved as the current directory.
    if (base.isEmpty() || path.isEmpty())
        return std::nullopt;
    return remainderInside(base, path);
}

bool isSameFile(const QString& a, const QString& b)
{
    std::error_code error;
    // Compares the files rather than the spelling of the paths, so a link and its target count as
    // the same. A missing file sets the error and gives false.
    return std::filesystem::equivalent(a.toStdString(), b.toStdString(), error) && !error;
}

std::optional<qint64> fileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

bool place(const QString& source, const QString& destination, Placement mode)
{
    if (!QFileInfo(source).isFile()) {
        qCWarning(logger()) << "no recording file to store at the source";
        return false;
    }
    // Only logged, since the copy or rename below then fails and decides the result.
    if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
        qCWarning(logger()) << "could not create the recordings folder";
    // Must precede the mode checks: a file already in place would otherwise be copied over itself,
    // or its move refused because the destination exists. A move that ends here leaves the source
    // where it is.
    if (isSameFile(source, destination))
        return true;

    if (mode == Placement::copy)
        return copyInto(source, destination);

    // The rename below would replace an existing file without notice, so this test has to come
    // before it. A dangling link at the destination also blocks the move.
    if (entryExists(destination)) {
        qCWarning(logger()) << "not moving a recording over an existing file";
        return false;
    }
    std::error_code error;
    std::filesystem::rename(source.toStdString(), destination.toStdString(), error);
    if (!error)
        return true;
    // Another file system: copy, then drop the source.
    if (!copyInto(source, destination))
        return false;
    // The result stays true when this fails, because the destination already holds the content;
    // the source merely remains as a second copy.
    if (!QFile::remove(source))
        qCWarning(logger()) << "moved recording copied, but its source could not be removed";
    return true;
}

bool remove(const QString& path)
{
    // entryExists rather than a plain existence test, so that a dangling link is still removed and
    // not reported as already gone.
    if (!entryExists(path))
        return true;
    if (QFile::remove(path))
        return true;
    qCWarning(logger()) << "removing a recording file failed; keeping its path";
    return false;
}

qsizetype removeAllInside(const QString& base, const QStringList& relativePaths)
{
    if (base.isEmpty() || relativePaths.isEmpty())
        return 0;
    const QString canonicalBase = canonicalForm(base);
    const QString prefix = canonicalBase.endsWith(QLatin1Char('/')) ? canonicalBase : canonicalBase + QLatin1Char('/');
    // Stored folder -> its canonical form, when it lies inside the base.
    QHash<QString, std::optional<QString>> folders;
    qsizetype failed = 0;
    qsizetype refused = 0;
    for (const QString& relative : relativePaths) {
        if (relative.isEmpty() || QDir::isAbsolutePath(relative)) {
            ++refused;
            continue;
        }
        QStringList parts;
        bool climbs = false;
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QStringLiteral("..")) {
                climbs = true;
                break;
            }
            if (part != QStringLiteral("."))
                parts.append(part);
        }
        if (climbs || parts.isEmpty()) {
            ++refused;
            continue;
        }
        // The name is split off and never resolved, so a link under that name is unlinked itself.
        // Taking the last part is valid because an empty list was refused above.
        const QString name = parts.takeLast();
        const QString folder = parts.join(QLatin1Char('/'));
        // "x/a.wav" and "x/b.wav" share the key "x", so the folder is resolved for the first and
        // looked up for the second. Files directly in the base use the empty key.
        auto known = folders.constFind(folder);
        if (known == folders.cend()) {
            const QString canonical = folder.isEmpty() ? canonicalBase : canonicalForm(base + QLatin1Char('/') + folder);
            std::optional<QString> inside;
            // The folder may equal the base here, unlike in remainderInside, because the file name
            // is still to be added and makes the result strictly inside.
            if (canonical == canonicalBase || canonical.startsWith(prefix))
                inside = canonical;
            // A folder outside the base is stored as an empty optional, so its further files are
            // refused without resolving it again.
            known = folders.insert(folder, inside);
        }
        if (!*known) {
            ++refused;
            continue;
        }
        const QString path = (**known).endsWith(QLatin1Char('/')) ? **known + name : **known + QLatin1Char('/') + name;
        // unlink, never rmdir: a folder under a recording's name stays.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            ++failed;
    }
    // Refused paths are logged but not part of the result: three paths, one refused and two
    // unlinked, return 0.
    if (refused > 0)
        qCWarning(logger()) << "not removing" << refused << "recording paths outside the recordings folder";
    if (failed > 0)
        qCWarning(logger()) << "removing" << failed << "recording files failed";
    return failed;
}

} // namespace corvane::RecordingFiles
