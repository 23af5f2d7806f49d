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
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>

namespace corvane {

namespace {

// Big enough to keep the socket busy, small enough that a slow disk never
// lets a transfer pile up in memory.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
constexpr qint64 kListingTimeoutMs = 60 * 1000;
constexpr qint64 kFileTimeoutMs = 1800 * 1000;

QString httpStatusText(int status) { return QStringLiteral("HTTP error %1").arg(status); }

QString downloadTemporaryFolder()
{
    // Beside the models where possible, so moving a file into place is a rename.
    const QString folder = StandardPaths::temporaryFolder();
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

bool startsWithAny(const QString& path, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

QByteArray normalisedSha256(QString oid)
{
    if (oid.startsWith(QStringLiteral("sha256:")))
        oid = oid.mid(7);
    oid = oid.toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(oid).hasMatch() ? oid.toLatin1() : QByteArray();
}

} // namespace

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
    }
    return {};
}

ModelHubDownloader& ModelHubDownloader::shared()
{
    static ModelHubDownloader* instance = new ModelHubDownloader();
    return *instance;
}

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
    if (endpoint.isValid() && !endpoint.host().isEmpty())
        return endpoint;
    return QUrl(QStringLiteral(CORVANE_MODEL_HUB_HOST));
}

std::optional<QByteArray> ModelHubDownloader::accessToken()
{
    for (const char* name : { "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN" }) {
        if (qEnvironmentVariableIsSet(name))
            return qgetenv(name);
    }
    return std::nullopt;
}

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

bool ModelHubDownloader::directoryQualifies(
    const QString& path, const std::optional<QString>& folderFilter, const QStringList& prefixes)
{
    const bool matchesPrefix = startsWithAny(path, prefixes) || [&] {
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

QCoro::Task<> ModelHubDownloader::download(
    SpeechModelRepository repository, QString destination, Progress progress, CancellationToken token)
{
    m_cancelled = false;
    m_activeTasks.clear();
    const SpeechModelRepositoryInfo& repo = SpeechModelCatalog::info(repository);
    const QString repoFolder = QDir(destination).filePath(repo.folderName);
    if (!QDir().mkpath(repoFolder))
        throw UrlError(UrlError::cannotCreateFile, QStringLiteral("Could not create the folder %1").arg(repoFolder));

    const std::optional<QString>& variant = repo.variant;
    Listing listing;
    listing.folderFilter = variant;
    listing.onlyRequired = repo.servedByHub;
    for (const QString& name : repo.requiredModelNames()) {
        const QString inRepo = variant ? *variant + u'/' + name : name;
        listing.prefixes.append(inRepo + u'/');
        listing.requiredPaths.append(inRepo);
    }
    // Arguments are built before the co_await: GCC 12 may destroy temporaries
    // of an awaited call twice.
    QCoro::Task<> listing_ = listFiles(repo, variant.value_or(QString()), &listing);
    co_await listing_;
    qCInfo(AppLogs::transcription, "HF downloader: found %ld files for %s", long(listing.files.size()),
        qPrintable(repo.folderName));

    struct Queued {
        ListedFile file;
        QString localPath; // inside the repository folder
        const PinnedModelFile* pinned = nullptr;
    };
    QList<Queued> queued;
    qint64 total = 0;
    // Every path is checked before anything is written, so a bad listing
    // leaves the folder as it was.
    for (const ListedFile& file : listing.files) {
        QString local = file.path;
        if (variant && local.startsWith(*variant + u'/'))
            local = local.mid(variant->size() + 1);
        if (!isSafeRelativePath(file.path) || !isSafeRelativePath(local))
            throw ModelDownloadError::unsafePath(file.path);
        const QString target = QDir::cleanPath(repoFolder + u'/' + local);
        if (!target.startsWith(QDir::cleanPath(repoFolder) + u'/'))
            throw ModelDownloadError::unsafePath(file.path);
        const PinnedModelFile* pinned = repo.pinnedFile(local);
        const QFileInfo existing(target);
        // A file cut short by an earlier attempt is fetched again.
        const qint64 expected = pinned ? pinned->size : file.size;
        if (existing.exists() && (expected < 0 || (existing.isFile() && existing.size() == expected)))
            continue;
        queued.append({ file, local, pinned });
        if (file.size >= 1)
            total += file.size;
    }

    if (queued.isEmpty()) {
        qCInfo(AppLogs::transcription, "HF downloader: all files already exist for %s", qPrintable(repo.folderName));
        if (progress)
            progress(repo.folderName, 0, 1);
        co_return;
    }
    qCInfo(AppLogs::transcription, "HF downloader: %ld files to download, %lld bytes total", long(queued.size()),
        static_cast<long long>(total));

    qint64 done = 0;
    for (const Queued& item : queued) {
        if (token.isCancelled() || m_cancelled)
            throw CancellationError();
        const QString target = repoFolder + u'/' + item.localPath;
        if (!QDir().mkpath(QFileInfo(target).path()))
            throw UrlError(
                UrlError::cannotCreateFile, QStringLiteral("Could not create the folder for %1").arg(target));
        if (item.file.size == 0) {
            if (item.pinned && item.pinned->size != 0)
                throw ModelDownloadError::verificationFailed(item.file.path, QStringLiteral("listed as empty"));
            QFile empty(target);
            if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw UrlError(UrlError::cannotCreateFile, empty.errorString());
            continue;
        }
        QByteArray encoded = QUrl::toPercentEncoding(item.file.path, "/!$&'()*+,;=:@");
        HttpRequest request;
        request.url = repo.servedByHub ? hubFileUrl(repo.hubPath, QString::fromLatin1(encoded))
                                       : SpeechModelRegistry::resolve(repo.hubPath, QString::fromLatin1(encoded));
        request.timeoutMs = kFileTimeoutMs;
        // Files come from the model host: the hub token is never sent there,
        // so the host may hand them on to another (its CDN); the checksums
        // vouch for what arrives.
        request.mayLeaveOrigin = true;
        // Written to disk as it arrives, and checked against the listed size.
        request.maxResponseBytes = 0;
        QCoro::Task<Fetched> transfer = downloadWithTracking(request, repo.folderName, done, total, progress);
        const Fetched fetched = co_await transfer;
        const int status = fetched.head.statusCode;
        if (status < 200 || status > 299) {
            QFile::remove(fetched.tempPath);
            throw ModelDownloadError::downloadFailed(item.file.path, status);
        }
        try {
            verify(fetched, item.file, item.pinned);
        } catch (...) {
            QFile::remove(fetched.tempPath);
            throw;
        }
        if (QFileInfo(target).isSymLink() || QFileInfo::exists(target))
            QFile::remove(target);
        if (!QFile::rename(fetched.tempPath, target)) {
            QFile::remove(fetched.tempPath);
            throw UrlError(UrlError::cannotWriteToFile, QStringLiteral("Could not move %1 into place").arg(target));
        }
        done += item.file.size;
        if (progress)
            progress(repo.folderName, done, total);
    }

    for (const QString& name : repo.requiredModelNames()) {
        if (!QFileInfo::exists(repoFolder + u'/' + name))
            throw ModelDownloadError::modelNotFound(name);
    }
    qCInfo(AppLogs::transcription, "HF downloader: completed %s", qPrintable(repo.folderName));
}

QUrl ModelHubDownloader::hubFileUrl(const QString& hubPath, const QString& encodedPath) const
{
    const QUrl url(
        m_hubHost.toString(QUrl::StripTrailingSlash) + u'/' + hubPath + QStringLiteral("/resolve/main/") + encodedPath,
        QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw ModelDownloadError::invalidResponse();
    return url;
}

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

QCoro::Task<> ModelHubDownloader::listFiles(const SpeechModelRepositoryInfo& repo, QString path, Listing* listing)
{
    QString address = m_hubHost.toString(QUrl::StripTrailingSlash) + QStringLiteral("/api/models/") + repo.hubPath
        + QStringLiteral("/tree/main");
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
    if (response.statusCode == 429 || response.statusCode == 503)
        throw ModelDownloadError::rateLimited(response.statusCode, QStringLiteral("Rate limited while listing files"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ModelDownloadError::invalidListing(parseError.errorString());
    if (!document.isArray())
        co_return;
    const QJsonArray entries = document.array();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QJsonValue entryPath = entry.value(QStringLiteral("path"));
        const QJsonValue type = entry.value(QStringLiteral("type"));
        if (!entryPath.isString() || !type.isString())
            continue;
        const QString itemPath = entryPath.toString();
        if (type.toString() == u"directory") {
            if (!directoryQualifies(itemPath, listing->folderFilter, listing->prefixes))
                continue;
            if (!isSafeRelativePath(itemPath))
                throw ModelDownloadError::unsafePath(itemPath);
            QCoro::Task<> nested = listFiles(repo, itemPath, listing);
            co_await nested;
        } else if (type.toString() == u"file") {
            if (listing->onlyRequired
                    ? !listing->requiredPaths.contains(itemPath)
                    : !fileQualifies(itemPath, listing->folderFilter, listing->prefixes, listing->requiredPaths))
                continue;
            ListedFile file;
            file.path = itemPath;
            const QJsonValue size = entry.value(QStringLiteral("size"));
            file.size = size.isDouble() ? qint64(size.toDouble()) : -1;
            const QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
            file.lfsSha256 = normalisedSha256(lfs.value(QStringLiteral("oid")).toString());
            listing->files.append(file);
        }
    }
}

QCoro::Task<ModelHubDownloader::Fetched> ModelHubDownloader::downloadWithTracking(
    HttpRequest request, QString folderName, qint64 cumulativeBytes, qint64 totalBytes, Progress progress)
{
    Fetched fetched;
    fetched.tempPath = downloadTemporaryFolder() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile file(fetched.tempPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UrlError(UrlError::cannotCreateFile, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        startHttp(m_network, request, m_clock), [](QNetworkReply* r) { r->deleteLater(); });
    reply->setReadBufferSize(kReadBufferBytes);
    m_activeTasks.append(reply.get());
    bool writeFailed = false;
    QByteArray chunk;
    const auto drain = [&] {
        while (!writeFailed && reply->bytesAvailable() > 0) {
            chunk = reply->read(kReadBufferBytes);
            if (file.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            hash.addData(chunk);
            fetched.bytes += chunk.size();
        }
        if (progress && !writeFailed)
            progress(folderName, cumulativeBytes + fetched.bytes, totalBytes);
    };
    const QMetaObject::Connection connection = connect(reply.get(), &QNetworkReply::readyRead, this, drain);
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    disconnect(connection);
    drain();
    m_activeTasks.removeAll(reply.get());
    file.close();
    if (writeFailed) {
        QFile::remove(fetched.tempPath);
        throw UrlError(UrlError::cannotWriteToFile, file.errorString());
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
    m_cancelled = true;
    const auto tasks = std::exchange(m_activeTasks, {});
    // Aborted on the next turn of the event loop: cancelAll may be called from
    // a progress report, inside the transfer's own read handler.
    for (const QPointer<QNetworkReply>& reply : tasks) {
        if (reply)
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
    qCInfo(AppLogs::transcription) << "HF downloader: cancelled all downloads";
}

} // namespace corvane
