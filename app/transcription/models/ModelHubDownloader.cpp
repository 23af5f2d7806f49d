/*
 * Brings a speech model's folder up to date with a remote repository. A download returns early
 * when the required files are in place; otherwise it walks the hub's file listing, skips what is
 * already good on disk and fetches the rest one by one. Each transfer goes to a temporary file, is
 * hashed as it arrives, then checked and renamed into place. If a pinned revision is gone, the
 * main branch is tried instead, and its fetched files are held back until all have matched.
 * Cancelling works through a flag read between files and a list of running replies, both kept on
 * the downloader rather than per call.
 */
#include "app/transcription/models/ModelHubDownloader.h"

#include "app/diagnostics/AppLogs.h"
#include "core/async/CancellationError.h"
#include "core/net/ServiceAddress.h"
#include "platform/network/UrlError.h"
#include "platform/paths/StandardPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// Big enough to keep the socket busy, small enough that a slow disk never
// lets a transfer pile up in memory.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
// Applies to each listing request on its own: every directory visited is a separate request with a
// fresh 60 seconds.
constexpr qint64 kListingTimeoutMs = 60 * 1000;

QString httpStatusText(int status) { return QStringLiteral("HTTP error %1").arg(status); }

QString downloadTemporaryFolder()
{
    // Beside the models where possible, so moving a file into place is a rename.
    const QString folder = StandardPaths::temporaryFolder();
    // With the system folder as fallback, the later move may cross file systems, where
    // QFile::rename copies the contents instead of just renaming.
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

// A plain string comparison that knows nothing of path segments, so callers pass prefixes ending
// in a slash. An empty prefix list matches nothing, which is why callers test for that case
// separately.
bool startsWithAny(const QString& path, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

// Reduces a listed hash to the form fileSha256 and the transfer produce, lower-case hex, so that
// hashes can be compared byte by byte. "sha256:AB..." loses its seven-character prefix and becomes
// "ab...". Anything that is not 64 hex digits gives an empty array, which the rest of the code
// reads as "no hash listed".
QByteArray normalisedSha256(QString oid)
{
    if (oid.startsWith(QStringLiteral("sha256:")))
        oid = oid.mid(7);
    oid = oid.toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(oid).hasMatch() ? oid.toLatin1() : QByteArray();
}

// Off the main thread: a model's weights are hundreds of megabytes.
QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty result. The caller compares it with a non-empty hash, so
    // such a file counts as damaged and is fetched again.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace

// The same four slots serve every case, so their meaning depends on the case: the path slot may
// hold a file path, a hub path or a model name, and the detail slot a message, a number of seconds
// or two joined strings. Use the factories below, which fill the slots the way description() reads
// them.
ModelDownloadError::ModelDownloadError(Case c, int status, QString path, QString detail)
    : m_case(c)
    , m_status(status)
    , m_path(std::move(path))
    , m_detail(std::move(detail))
{
}

ModelDownloadError ModelDownloadError::rateLimited(int status, QString message)
{
    return { Case::rateLimited, status, {}, std::move(message) };
}
ModelDownloadError ModelDownloadError::downloadFailed(QString path, int httpStatus)
{
    return { Case::downloadFailed, httpStatus, std::move(path), httpStatusText(httpStatus) };
}
ModelDownloadError ModelDownloadError::stalled(QString path, qint64 seconds)
{
    return { Case::stalled, 0, std::move(path), QString::number(seconds) };
}
ModelDownloadError ModelDownloadError::revisionUnavailable(QString hubPath, QString revision, QString reason)
{
    // Two values share the detail slot, split by the first line break. The revision must therefore
    // contain none; the reason may.
    return { Case::revisionUnavailable, 0, std::move(hubPath), revision + u'\n' + reason };
}
ModelDownloadError ModelDownloadError::modelNotFound(QString name) { return { Case::modelNotFound, 0, name, {} }; }
ModelDownloadError ModelDownloadError::invalidResponse() { return { Case::invalidResponse, 0, {}, {} }; }
ModelDownloadError ModelDownloadError::invalidListing(QString detail)
{
    return { Case::invalidListing, 0, {}, std::move(detail) };
}
ModelDownloadError ModelDownloadError::unsafePath(QString path) { return { Case::unsafePath, 0, std::move(path), {} }; }
ModelDownloadError ModelDownloadError::verificationFailed(QString path, QString reason)
{
    return { Case::verificationFailed, 0, std::move(path), std::move(reason) };
}

// The two-argument form of arg() replaces both placeholders in one pass, so a "%2" inside a file
// path is left as it is. The rate-limit text can chain its calls because the first value inserted
// is a number.
QString ModelDownloadError::description() const
{
    switch (m_case) {
    case Case::rateLimited:
        return QStringLiteral("Rate limited (HTTP %1): %2").arg(m_status).arg(m_detail);
    case Case::downloadFailed:
        return QStringLiteral("Failed to download %1: %2").arg(m_path, m_detail);
    case Case::modelNotFound:
        return QStringLiteral("Model not found: %1").arg(m_path);
    case Case::invalidResponse:
        return QStringLiteral("Invalid response from the model server");
    case Case::invalidListing:
        return QStringLiteral("Invalid model file listing: %1").arg(m_detail);
    case Case::unsafePath:
        return QStringLiteral("Refused a model file outside its folder: %1").arg(m_path);
    case Case::verificationFailed:
        return QStringLiteral("Downloaded model file %1 failed its check: %2").arg(m_path, m_detail);
    case Case::stalled:
        return QStringLiteral("The download of %1 stalled: no data for %2 s. Try again.").arg(m_path, m_detail);
    case Case::revisionUnavailable:
        // Undoes the packing done in revisionUnavailable: section 0 is the revision, and
        // everything from section 1 on is the reason, including further line breaks.
        return QStringLiteral("The model hub no longer serves revision %1 of %2, and its current files differ from "
                              "the pinned ones (%3)")
            .arg(m_detail.section(u'\n', 0, 0), m_path, m_detail.section(u'\n', 1));
    }
    return {};
}

// Created on first use and not deleted, so no destructor runs during program exit. The object
// belongs to the thread that makes the first call, and its queued calls are delivered there.
ModelHubDownloader& ModelHubDownloader::shared()
{
    static ModelHubDownloader* instance = new ModelHubDownloader();
    return *instance;
}

// The hub address is read from the environment once, here; later changes to the variable do not
// reach an existing downloader. The access token, by contrast, is looked up again for each listing
// request.
ModelHubDownloader::ModelHubDownloader(QObject* parent, Clock& clock)
    : QObject(parent)
    , m_clock(clock)
    , m_hubHost(builtInHubHost())
{
}

QUrl ModelHubDownloader::builtInHubHost()
{
    // The hub's own clients read their endpoint from HF_ENDPOINT; so does this one.
    const QUrl endpoint(qEnvironmentVariable("HF_ENDPOINT"));
    // The host test matters because a bare host name without a scheme still parses as a valid URL,
    // only with the name as its path. Such a value falls through to the built-in address.
    if (endpoint.isValid() && !endpoint.host().isEmpty())
        return endpoint;
    return QUrl(QStringLiteral(CORVANE_MODEL_HUB_HOST));
}

std::optional<QByteArray> ModelHubDownloader::accessToken()
{
    // The order is the precedence: the first variable that is set wins and the later ones are not
    // looked at.
    for (const char* name : { "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN" }) {
        if (qEnvironmentVariableIsSet(name))
            return qgetenv(name);
    }
    return std::nullopt;
}

// Works on the text alone, without touching the disk. Splitting at the slashes turns "a//b" and
// "a/" into paths with an empty part, so these are refused along with "a/../b". Backslashes are
// refused because Windows treats them as separators, which the split would not see.
bool ModelHubDownloader::isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    for (const QStringView part : QStringView(path).split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

// Decides whether the listing descends into a directory. It must accept the parents of a wanted
// path as well as its contents: for the prefix "a/b/c/", the directories "a", "a/b", "a/b/c" and
// "a/b/c/d" all qualify, while "a/x" does not. Refusing a parent would hide everything below it,
// as each level is listed by its own request.
bool ModelHubDownloader::directoryQualifies(
    const QString& path, const std::optional<QString>& folderFilter, const QStringList& prefixes)
{
    const bool matchesPrefix = startsWithAny(path, prefixes) || [&] {
        // The added slash makes the match end at a segment border, so "a/b" is a parent of
        // "a/b/c/" but not of "a/bc/".
        const QString withSlash = path + u'/';
        for (const QString& prefix : prefixes) {
            if (prefix.startsWith(withSlash))
                return true;
        }
        return false;
    }();
    if (folderFilter)
        return path == *folderFilter || path.startsWith(*folderFilter + u'/') || matchesPrefix;
    return prefixes.isEmpty() || matchesPrefix;
}

// The looser file filter, used when a listing is not limited to the required paths. Exact required
// paths pass first, whatever folder they are in. Inside a folder filter, .json and .model files
// pass even when no prefix covers them; without a filter, .json and .txt files do.
bool ModelHubDownloader::fileQualifies(const QString& path, const std::optional<QString>& folderFilter,
    const QStringList& prefixes, const QStringList& requiredPaths)
{
    if (requiredPaths.contains(path))
        return true;
    if (folderFilter) {
        if (!path.startsWith(*folderFilter + u'/'))
            return false;
        if (path.endsWith(QStringLiteral(".json")))
            return true;
        return path.endsWith(QStringLiteral(".model")) || prefixes.isEmpty() || startsWithAny(path, prefixes);
    }
    if (prefixes.isEmpty())
        return true;
    return startsWithAny(path, prefixes) || path.endsWith(QStringLiteral(".json"))
        || path.endsWith(QStringLiteral(".txt"));
}

void ModelHubDownloader::authorize(HttpRequest& request) const
{
    const std::optional<QByteArray> token = accessToken();
    // Without a token the request simply goes out anonymously; that is not an error here.
    if (!token)
        return;
    // The token is the user's hub credential: never in the clear, never to
    // another host.
    if (!mayCarrySecrets(request.url)) {
        qCWarning(AppLogs::transcription) << "HF downloader: hub address is not secure; access token not sent";
        return;
    }
    request.setHeader("Authorization", "Bearer " + *token);
}

// Not a coroutine itself: it passes on the task of the overload below, which takes the repository
// by reference. That description has to stay alive until the task has finished.
QCoro::Task<> ModelHubDownloader::download(
    SpeechModelRepository repository, QString destination, Progress progress, CancellationToken token)
{
    return download(SpeechModelCatalog::info(repository), std::move(destination), std::move(progress), std::move(token));
}

QCoro::Task<> ModelHubDownloader::download(
    const SpeechModelRepositoryInfo& repo, QString destination, Progress progress, CancellationToken token)
{
    // This state belongs to the downloader, so downloads on one instance have to run one after
    // another. Clearing the flag also means that a cancelAll made before this point does not
    // affect the new download.
    m_cancelled = false;
    m_activeTasks.clear();
    m_revisionNotice.clear();
    const QString repoFolder = QDir(destination).filePath(repo.folderName);
    if (!QDir().mkpath(repoFolder))
        throw UrlError(UrlError::cannotCreateFile, QStringLiteral("Could not create the folder %1").arg(repoFolder));

    // Every pinned file already in place (the hub's checked by their hash):
    // the hub need not be asked.
    const bool inPlace = !repo.requiredModels.isEmpty()
        && std::all_of(repo.requiredModels.begin(), repo.requiredModels.end(), [&](const RequiredModel& model) {
               // Files from the hub need a recorded check of their contents, others only have to
               // be there. A file that is intact but has no record thus fails this quick test and
               // is settled by hashing further down.
               return repo.servedByHub ? SpeechModelCatalog::modelIsVerified(model, repoFolder)
                                       : SpeechModelCatalog::modelIsInPlace(model, repoFolder);
           });
    // An empty list of required models does not count as complete. all_of over nothing is true,
    // hence the separate isEmpty test above.
    if (inPlace) {
        qCInfo(AppLogs::transcription, "HF downloader: all files already exist for %s", qPrintable(repo.folderName));
        if (progress)
            progress(repo.folderName, 0, 1);
        co_return;
    }

    const std::optional<QString>& variant = repo.variant;
    Listing listing;
    listing.folderFilter = variant;
    listing.onlyRequired = repo.servedByHub;
    // Listed paths are relative to the repository, so the variant folder is put in front. For
    // variant "v" and name "Enc", the prefix is "v/Enc/" and the required path "v/Enc". The slash
    // at the end of the prefix keeps "v/Enc2/x" from matching.
    for (const QString& name : repo.requiredModelNames()) {
        const QString inRepo = variant ? *variant + u'/' + name : name;
        listing.prefixes.append(inRepo + u'/');
        listing.requiredPaths.append(inRepo);
    }
    // Only repositories served by the hub count as pinned. For the others this stays empty, main
    // is listed directly and the fallback below cannot start.
    const QString pinnedRevision = repo.servedByHub ? repo.revision : QString();
    QString revision = pinnedRevision.isEmpty() ? QStringLiteral("main") : pinnedRevision;
    bool revisionMissing = false;
    try {
        // Arguments are built before the co_await: GCC 12 may destroy
        // temporaries of an awaited call twice.
        QCoro::Task<> listing_ = listFiles(repo, revision, variant.value_or(QString()), &listing);
        co_await listing_;
    } catch (const ModelDownloadError& error) {
        // Only "not found" for a pinned revision leads to the fallback. Rate limits, bad listings
        // and a missing main end the download.
        if (pinnedRevision.isEmpty() || error.kind() != ModelDownloadError::Case::modelNotFound)
            throw;
        // Only noted here, because C++ does not allow co_await inside a catch block; the second
        // listing has to wait until the handler has been left.
        revisionMissing = true;
    }
    // The pinned files are what counts, not the commit: main is taken only
    // when every one of them is there unchanged.
    const bool atMain = revisionMissing;
    if (atMain) {
        qCWarning(AppLogs::transcription,
            "HF downloader: the hub does not serve revision %s of %s; trying main, accepted only if every file "
            "matches its pinned SHA-256",
            qPrintable(pinnedRevision), qPrintable(repo.hubPath));
        revision = QStringLiteral("main");
        // The failed attempt may already have added files, since a nested directory can be the one
        // that was not found. Without this they would be listed twice.
        listing.files.clear();
        QCoro::Task<> listing_ = listFiles(repo, revision, variant.value_or(QString()), &listing);
        co_await listing_;
    }
    const auto mainDiffers = [&](const QString& reason) {
        return ModelDownloadError::revisionUnavailable(repo.hubPath, pinnedRevision, reason);
    };
    qCInfo(AppLogs::transcription, "HF downloader: found %ld files for %s", long(listing.files.size()),
        qPrintable(repo.folderName));

    struct Queued {
        ListedFile file;
        QString localPath; // inside the repository folder
        const PinnedModelFile* pinned = nullptr;
    };
    QList<Queued> listed;
    // Every path is checked before anything is written, so a bad listing
    // leaves the folder as it was.
    for (const ListedFile& file : listing.files) {
        // The variant folder exists only in the repository and is dropped on disk: "v/Enc/w.bin"
        // is stored as "Enc/w.bin". Both forms are checked, because cutting off the front could
        // leave something unsuitable, such as an empty name.
        QString local = file.path;
        if (variant && local.startsWith(*variant + u'/'))
            local = local.mid(variant->size() + 1);
        if (!isSafeRelativePath(file.path) || !isSafeRelativePath(local))
            throw ModelDownloadError::unsafePath(file.path);
        const QString target = QDir::cleanPath(repoFolder + u'/' + local);
        // The slash belongs to the comparison: without it, a sibling folder whose name merely
        // starts with this folder's name would pass.
        if (!target.startsWith(QDir::cleanPath(repoFolder) + u'/'))
            throw ModelDownloadError::unsafePath(file.path);
        // Pinned files are looked up by their local path, without the variant folder.
        const PinnedModelFile* pinned = repo.pinnedFile(local);
        // The hub's own hash of a large file tells a changed one before any byte of it.
        if (pinned && !file.lfsSha256.isEmpty() && file.lfsSha256 != pinned->sha256) {
            const QString reason = QStringLiteral("the hub lists another SHA-256 than the pinned one");
            if (atMain)
                throw mainDiffers(file.path + QStringLiteral(": ") + reason);
            throw ModelDownloadError::verificationFailed(file.path, reason);
        }
        listed.append({ file, local, pinned });
    }

    QList<Queued> queued;
    qint64 total = 0;
    // Sorts out what needs fetching. Pinned size and hash take precedence over the listed ones. A
    // file with a hash is skipped if its size fits and either its record or a fresh hash agrees; a
    // file without one is judged by its size, or by mere presence when no size is known (-1).
    for (const Queued& item : listed) {
        const QString target = repoFolder + u'/' + item.localPath;
        const QFileInfo existing(target);
        const qint64 expected = item.pinned ? item.pinned->size : item.file.size;
        const QByteArray sha256 = item.pinned ? item.pinned->sha256 : item.file.lfsSha256;
        if (existing.exists()) {
            if (sha256.isEmpty()) {
                // Nothing to check it by: a file cut short by an earlier
                // attempt is fetched again (and then refused).
                if (expected < 0 || (existing.isFile() && existing.size() == expected))
                    continue;
            } else if (existing.isFile() && existing.size() == expected) {
                // Checked once by its bytes; after that by the record beside it.
                if (SpeechModelCatalog::isVerified(repoFolder, item.localPath, expected, sha256))
                    continue;
                qCInfo(AppLogs::transcription, "HF downloader: checking %s", qPrintable(item.localPath));
                QFuture<QByteArray> hashing = QtConcurrent::run(fileSha256, target);
                // Hashing runs on the thread pool while this coroutine is suspended, so the event
                // loop stays responsive. The function gets its own copy of the path.
                const QByteArray actual = co_await hashing;
                if (actual == sha256) {
                    // A failed write of the record is only logged. The file is still good, and the
                    // price is another hash next time.
                    if (!SpeechModelCatalog::recordVerified(repoFolder, item.localPath, sha256))
                        qCWarning(AppLogs::transcription)
                            << "HF downloader: could not record the check in" << repoFolder;
                    continue;
                }
                qCWarning(AppLogs::transcription, "HF downloader: %s in place is damaged; fetching it again",
                    qPrintable(item.localPath));
            }
        }
        queued.append(item);
        // Sizes of 0 and -1 (unknown) add nothing, so the total covers only the bytes known to be
        // outstanding, not files that were skipped.
        if (item.file.size >= 1)
            total += item.file.size;
    }

    if (queued.isEmpty()) {
        qCInfo(AppLogs::transcription, "HF downloader: all files already exist for %s", qPrintable(repo.folderName));
        if (progress)
            progress(repo.folderName, 0, 1);
        co_return;
    }
    qCInfo(AppLogs::transcription, "HF downloader: %ld files to download, %lld bytes total", long(queued.size()),
        static_cast<long long>(total));

    // At main, nothing is moved into place until every file has matched.
    struct Staged {
        QString tempPath;
        QString localPath;
        QByteArray sha256;
    };
    QList<Staged> staged;
    // Empties the list before deleting, so a second call finds nothing left to remove.
    const auto discardStaged = [&staged] {
        for (const Staged& file : std::exchange(staged, {}))
            QFile::remove(file.tempPath);
    };
    const auto moveIntoPlace = [&](const Staged& file) {
        const QString target = repoFolder + u'/' + file.localPath;
        // Both tests are needed: exists() follows links and reports false for a dangling one,
        // while isSymLink() still sees it. The old entry has to go first because QFile::rename
        // does not overwrite.
        if (QFileInfo(target).isSymLink() || QFileInfo::exists(target))
            QFile::remove(target);
        if (!QFile::rename(file.tempPath, target)) {
            QFile::remove(file.tempPath);
            throw UrlError(UrlError::cannotWriteToFile, QStringLiteral("Could not move %1 into place").arg(target));
        }
        if (!file.sha256.isEmpty() && !SpeechModelCatalog::recordVerified(repoFolder, file.localPath, file.sha256))
            qCWarning(AppLogs::transcription) << "HF downloader: could not record the check in" << repoFolder;
    };

    qint64 done = 0;
    std::exception_ptr failure;
    try {
        for (const Queued& item : queued) {
            // Two ways to cancel are looked at before each file: the caller's token, and the flag
            // set by cancelAll for the whole downloader.
            if (token.isCancelled() || m_cancelled)
                throw CancellationError();
            const QString target = repoFolder + u'/' + item.localPath;
            if (!QDir().mkpath(QFileInfo(target).path()))
                throw UrlError(
                    UrlError::cannotCreateFile, QStringLiteral("Could not create the folder for %1").arg(target));
            if (item.file.size == 0) {
                // A pinned size other than 0 contradicts the listing, and creating an empty file
                // would then replace the model's data with nothing.
                if (item.pinned && item.pinned->size != 0)
                    throw ModelDownloadError::verificationFailed(item.file.path, QStringLiteral("listed as empty"));
                QFile empty(target);
                if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    throw UrlError(UrlError::cannotCreateFile, empty.errorString());
                continue;
            }
            // Slashes stay as they are so the path keeps its segments, while characters that would
            // change the meaning of the URL are encoded: "a b#1.bin" becomes "a%20b%231.bin". Both
            // address builders below expect a path encoded this way and must not encode it again.
            QByteArray encoded = QUrl::toPercentEncoding(item.file.path, "/!$&'()*+,;=:@");
            HttpRequest request;
            request.url = repo.servedByHub ? hubFileUrl(repo.hubPath, revision, QString::fromLatin1(encoded))
                                           : SpeechModelRegistry::resolve(repo.hubPath, QString::fromLatin1(encoded));
            // A slow line may take long for a large file; what fails a
            // transfer is a stall, not its length.
            request.timeoutMs = 0;
            // Files come from the model host: the hub token is never sent there,
            // so the host may hand them on to another (its CDN); the checksums
            // vouch for what arrives.
            request.mayLeaveOrigin = true;
            // Written to disk as it arrives, and checked against the listed size.
            request.maxResponseBytes = 0;
            // The limit at which the transfer is cut off. It is -1 when nothing is pinned and no
            // size is listed, which turns the cut-off off.
            const qint64 expected = item.pinned ? item.pinned->size : item.file.size;
            QCoro::Task<Fetched> transfer
                = downloadWithTracking(request, item.file.path, repo.folderName, done, total, expected, progress);
            const Fetched fetched = co_await transfer;
            const int status = fetched.head.statusCode;
            // The status has to be checked before the contents: the body of an error reply was
            // written to the temporary file too, and would otherwise be reported as a checksum
            // failure.
            if (status < 200 || status > 299) {
                QFile::remove(fetched.tempPath);
                throw ModelDownloadError::downloadFailed(item.file.path, status);
            }
            try {
                verify(fetched, item.file, item.pinned);
            } catch (const ModelDownloadError& error) {
                QFile::remove(fetched.tempPath);
                // At main a mismatch says that the hub's files have moved on from the pinned ones,
                // so it is reported as an unavailable revision, with the file and the original
                // reason attached.
                if (atMain && error.kind() == ModelDownloadError::Case::verificationFailed)
                    throw mainDiffers(item.file.path + QStringLiteral(": ") + error.detail());
                throw;
            }
            // From here the temporary file has an owner: either the staged list, which is cleaned
            // up on failure, or moveIntoPlace, which removes the file itself if the rename fails.
            const Staged file { fetched.tempPath, item.localPath, fetched.sha256 };
            if (atMain)
                staged.append(file);
            else
                moveIntoPlace(file);
            done += item.file.size;
            if (progress)
                progress(repo.folderName, done, total);
        }
        // Reached only after every queued file has been handled. Each entry leaves the list before
        // it is moved, so if one move fails, the cleanup deals with just the files still waiting.
        while (!staged.isEmpty())
            moveIntoPlace(staged.takeFirst());
    } catch (...) {
        failure = std::current_exception();
    }
    // Only staged files are discarded. At a revision that is served, files moved before the
    // failure stay in place, and the next attempt skips them by their record.
    if (failure) {
        discardStaged();
        std::rethrow_exception(failure);
    }

    // A last check by name: the listing may simply not have contained a required model, in which
    // case nothing above has failed.
    for (const QString& name : repo.requiredModelNames()) {
        if (!QFileInfo::exists(repoFolder + u'/' + name))
            throw ModelDownloadError::modelNotFound(name);
    }
    // Set only once the fallback has succeeded, and cleared when the next download starts.
    if (atMain) {
        m_revisionNotice = QStringLiteral("The model hub no longer serves revision %1 of %2; its current files "
                                          "match the pinned ones and were used.")
                               .arg(pinnedRevision, repo.hubPath);
    }
    qCInfo(AppLogs::transcription, "HF downloader: completed %s", qPrintable(repo.folderName));
}

// Expects an encoded path and parses strictly, so a malformed address is refused instead of being
// silently repaired. For hub path "org/m", revision "main" and file "v/w.bin", the part after the
// host is "/org/m/resolve/main/v/w.bin". Stripping the trailing slash avoids a double one there.
QUrl ModelHubDownloader::hubFileUrl(const QString& hubPath, const QString& revision, const QString& encodedPath) const
{
    const QUrl url(m_hubHost.toString(QUrl::StripTrailingSlash) + u'/' + hubPath + QStringLiteral("/resolve/")
            + revision + u'/' + encodedPath,
        QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw ModelDownloadError::invalidResponse();
    return url;
}

// Requires something to compare with, then agreement with every source there is: the listed size
// if known, the pinned size and hash, and the listed hash. A file that is both pinned and listed
// with a hash must match both. Sizes come first, as they give the clearer message for a transfer
// cut short.
void ModelHubDownloader::verify(const Fetched& fetched, const ListedFile& file, const PinnedModelFile* pinned) const
{
    if (!pinned && file.lfsSha256.isEmpty())
        throw ModelDownloadError::verificationFailed(file.path, QStringLiteral("no checksum to compare with"));
    if (file.size >= 0 && fetched.bytes != file.size)
        throw ModelDownloadError::verificationFailed(
            file.path, QStringLiteral("%1 bytes received, %2 listed").arg(fetched.bytes).arg(file.size));
    if (pinned && (fetched.bytes != pinned->size || fetched.sha256 != pinned->sha256))
        throw ModelDownloadError::verificationFailed(file.path, QStringLiteral("does not match the pinned file"));
    if (!file.lfsSha256.isEmpty() && fetched.sha256 != file.lfsSha256)
        throw ModelDownloadError::verificationFailed(file.path, QStringLiteral("SHA-256 differs from the listing"));
}

// Lists one directory and calls itself for each qualifying subdirectory, one request at a time,
// adding to the same Listing. The repository and the listing are borrowed, so the caller must keep
// both alive until the task ends. On an error the listing may be partly filled.
QCoro::Task<> ModelHubDownloader::listFiles(
    const SpeechModelRepositoryInfo& repo, QString revision, QString path, Listing* listing)
{
    QString address = m_hubHost.toString(QUrl::StripTrailingSlash) + QStringLiteral("/api/models/") + repo.hubPath
        + QStringLiteral("/tree/") + revision;
    if (!path.isEmpty())
        address += u'/' + path;
    HttpRequest request;
    request.url = QUrl(address);
    if (!request.url.isValid() || request.url.host().isEmpty())
        throw ModelDownloadError::invalidResponse();
    request.timeoutMs = kListingTimeoutMs;
    authorize(request);
    QCoro::Task<HttpResponse> sending = sendHttp(m_network, request, m_clock);
    const HttpResponse response = co_await sending;
    // Has to come before the general status check, so that a busy hub is told apart from a broken
    // listing.
    if (response.statusCode == 429 || response.statusCode == 503)
        throw ModelDownloadError::rateLimited(response.statusCode, QStringLiteral("Rate limited while listing files"));
    // The hub answers a revision or repository it does not have with 404
    // (400 for a revision it cannot read).
    if (response.statusCode == 404 || response.statusCode == 400)
        throw ModelDownloadError::modelNotFound(QStringLiteral("%1 at revision %2").arg(repo.hubPath, revision));
    if (response.statusCode < 200 || response.statusCode > 299)
        throw ModelDownloadError::invalidListing(httpStatusText(response.statusCode));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ModelDownloadError::invalidListing(parseError.errorString());
    // An error object is valid JSON too; only an array is a listing.
    if (!document.isArray()) {
        throw ModelDownloadError::invalidListing(document.isObject()
                ? QStringLiteral("an object where a list of files belongs")
                : QStringLiteral("not a list of files"));
    }
    const QJsonArray entries = document.array();
    for (const QJsonValue& value : entries) {
        if (!value.isObject())
            throw ModelDownloadError::invalidListing(QStringLiteral("an entry that is not an object"));
        const QJsonObject entry = value.toObject();
        const QJsonValue entryPath = entry.value(QStringLiteral("path"));
        const QJsonValue type = entry.value(QStringLiteral("type"));
        // Entries without a usable path or type are passed over, whereas an entry that is not an
        // object at all fails the whole listing. Types other than "directory" and "file" are also
        // ignored further down.
        if (!entryPath.isString() || !type.isString())
            continue;
        const QString itemPath = entryPath.toString();
        if (type.toString() == u"directory") {
            if (!directoryQualifies(itemPath, listing->folderFilter, listing->prefixes))
                continue;
            // Checked before the recursion, because the path becomes part of the next request's
            // address.
            if (!isSafeRelativePath(itemPath))
                throw ModelDownloadError::unsafePath(itemPath);
            QCoro::Task<> nested = listFiles(repo, revision, itemPath, listing);
            co_await nested;
        } else if (type.toString() == u"file") {
            // With onlyRequired the path must equal a required one exactly; the prefixes then
            // serve only to find the directories to descend into.
            if (listing->onlyRequired
                    ? !listing->requiredPaths.contains(itemPath)
                    : !fileQualifies(itemPath, listing->folderFilter, listing->prefixes, listing->requiredPaths))
                continue;
            ListedFile file;
            file.path = itemPath;
            const QJsonValue size = entry.value(QStringLiteral("size"));
            // JSON numbers arrive as doubles. -1 stands for an unknown size and switches off the
            // size comparisons later on.
            file.size = size.isDouble() ? qint64(size.toDouble()) : -1;
            const QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
            // A file without an "lfs" entry needs no special case: the missing object reads as
            // empty, its oid as an empty string, and the result is an empty hash.
            file.lfsSha256 = normalisedSha256(lfs.value(QStringLiteral("oid")).toString());
            listing->files.append(file);
        }
    }
}

// Streams one reply into a uniquely named temporary file, counting and hashing the bytes on the
// way, and returns the path, size, hash and response head. On success the file belongs to the
// caller; each failure after the transfer has ended removes it first. The HTTP status is not
// judged here, so an error page also comes back as a Fetched.
QCoro::Task<ModelHubDownloader::Fetched> ModelHubDownloader::downloadWithTracking(HttpRequest request, QString filePath,
    QString folderName, qint64 cumulativeBytes, qint64 totalBytes, qint64 expectedBytes, Progress progress)
{
    Fetched fetched;
    fetched.tempPath = downloadTemporaryFolder() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile file(fetched.tempPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UrlError(UrlError::cannotCreateFile, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Released with deleteLater, because a queued abort or a signal of the reply may still be
    // pending when this coroutine ends.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        startHttp(m_network, request, m_clock), [](QNetworkReply* r) { r->deleteLater(); });
    // Once this much is waiting unread, the reply stops taking data from the socket. That bounds
    // the memory used, and it means drain must keep emptying the buffer or the transfer stands
    // still.
    reply->setReadBufferSize(kReadBufferBytes);
    m_activeTasks.append(reply.get());
    enum class Stop { none, writeFailed, tooLarge, stalled };
    Stop stop = Stop::none;
    // Aborted on the next turn of the event loop, never inside the reply's
    // own signal; nothing more is read or written meanwhile.
    const auto stopWith = [&](Stop why) {
        // The first reason wins; later ones would only be consequences of the stop already under
        // way.
        if (stop != Stop::none)
            return;
        stop = why;
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QTimer stall;
    stall.setSingleShot(true);
    // QTimer takes an int, so the 64-bit setting is kept between 1 ms and the largest int; a
    // setting of 0 becomes 1 ms.
    stall.setInterval(int(std::clamp<qint64>(m_stallTimeoutMs, 1, std::numeric_limits<int>::max())));
    connect(&stall, &QTimer::timeout, this, [&] { stopWith(Stop::stalled); });
    stall.start();
    const auto is2xx = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    QByteArray chunk;
    // Moves what has arrived from the reply to the file and the hash. Once a stop is set it does
    // nothing, so bytes that arrive before the abort runs are not written.
    const auto drain = [&] {
        if (stop != Stop::none)
            return;
        // Restarting the timer at each arrival makes it measure silence, not the length of the
        // transfer: a slow download goes on as long as something keeps coming.
        stall.start();
        while (stop == Stop::none && reply->bytesAvailable() > 0) {
            chunk = reply->read(kReadBufferBytes);
            // A host that sends more than the file's size is cut off at once.
            if (expectedBytes >= 0 && is2xx() && fetched.bytes + chunk.size() > expectedBytes) {
                stopWith(Stop::tooLarge);
                return;
            }
            // A short write counts as a failure too. Hash and byte count are updated only after a
            // full write, so they describe what was handed to the file.
            if (file.write(chunk) != chunk.size()) {
                stopWith(Stop::writeFailed);
                return;
            }
            hash.addData(chunk);
            fetched.bytes += chunk.size();
        }
        if (progress && stop == Stop::none)
            progress(folderName, cumulativeBytes + fetched.bytes, totalBytes);
    };
    // Refuses an oversized file from its announced length, before the body is read. Only 2xx
    // replies are measured, as an error page may well be longer than a small model file and should
    // be reported by its status.
    const auto headers = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (expectedBytes >= 0 && is2xx() && length.isValid() && length.toLongLong() > expectedBytes)
            stopWith(Stop::tooLarge);
    };
    const QMetaObject::Connection connection = connect(reply.get(), &QNetworkReply::readyRead, this, drain);
    const QMetaObject::Connection headConnection = connect(reply.get(), &QNetworkReply::metaDataChanged, this, headers);
    // Waiting is skipped for a reply that is already done.
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    // The handlers capture this coroutine's locals by reference, so they are detached before the
    // function winds up.
    disconnect(connection);
    disconnect(headConnection);
    stall.stop();
    // Picks up bytes that were still buffered when the reply finished; without it the end of the
    // file could be missing. It can still set a stop reason, so it has to run before the switch.
    drain();
    m_activeTasks.removeAll(reply.get());
    file.close();
    // Looked at before the transport error: aborting leaves an error of its own on the reply,
    // which would hide why the transfer was stopped.
    switch (stop) {
    case Stop::none:
        break;
    case Stop::writeFailed:
        QFile::remove(fetched.tempPath);
        throw UrlError(UrlError::cannotWriteToFile, file.errorString());
    case Stop::tooLarge:
        QFile::remove(fetched.tempPath);
        throw ModelDownloadError::verificationFailed(
            filePath, QStringLiteral("the host sent more than the %1 bytes expected").arg(expectedBytes));
    case Stop::stalled:
        QFile::remove(fetched.tempPath);
        // Whole seconds for the message, at least 1: 45000 ms gives 45, and 500 ms gives 1 instead
        // of 0.
        throw ModelDownloadError::stalled(filePath, std::max<qint64>(1, m_stallTimeoutMs / 1000));
    }
    if (std::exception_ptr error = transportError(reply.get())) {
        QFile::remove(fetched.tempPath);
        std::rethrow_exception(error);
    }
    fetched.head = responseHead(reply.get());
    fetched.sha256 = hash.result().toHex();
    co_return fetched;
}

void ModelHubDownloader::cancelAll()
{
    // Aborting ends only the running transfer; the flag is what keeps the download loop from
    // starting the next file.
    m_cancelled = true;
    const auto tasks = std::exchange(m_activeTasks, {});
    // Aborted on the next turn of the event loop: cancelAll may be called from
    // a progress report, inside the transfer's own read handler.
    for (const QPointer<QNetworkReply>& reply : tasks) {
        // The list holds guarded pointers, so a reply deleted in the meantime reads as null and is
        // skipped.
        if (reply)
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
    qCInfo(AppLogs::transcription) << "HF downloader: cancelled all downloads";
}

} // namespace corvane
