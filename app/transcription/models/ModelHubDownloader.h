#pragma once

#include "app/transcription/models/SpeechModelCatalog.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"
#include "core/net/HttpCall.h"
#include "core/util/ErrorDescription.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

// Why a model download failed.
class ModelDownloadError final : public DescribedError {
public:
    enum class Case {
        rateLimited,
        downloadFailed,
        modelNotFound,
        invalidResponse,
        // The listing is not JSON.
        invalidListing,
        // A listed path that would land outside the repository folder.
        unsafePath,
        // Downloaded bytes that do not match their size or SHA-256, or a file
        // with nothing to check it against.
        verificationFailed,
        // No byte arrived for the stall window.
        stalled,
        // The hub serves neither the pinned revision nor, at main, the
        // pinned files.
        revisionUnavailable,
    };

    static ModelDownloadError rateLimited(int status, QString message);
    // `httpStatus` -1: the answer was not an HTTP answer.
    static ModelDownloadError downloadFailed(QString path, int httpStatus);
    static ModelDownloadError modelNotFound(QString name);
    static ModelDownloadError invalidResponse();
    static ModelDownloadError invalidListing(QString detail);
    static ModelDownloadError unsafePath(QString path);
    static ModelDownloadError verificationFailed(QString path, QString reason);
    static ModelDownloadError stalled(QString path, qint64 seconds);
    static ModelDownloadError revisionUnavailable(QString hubPath, QString revision, QString reason);

    Case kind() const { return m_case; }
    int statusCode() const { return m_status; }
    const QString& path() const { return m_path; }
    const QString& detail() const { return m_detail; }
    QString description() const override;

private:
    ModelDownloadError(Case c, int status, QString path, QString detail);

    Case m_case;
    int m_status = 0;
    QString m_path;
    QString m_detail;
};

// Fetches one model repository into a local folder, file by file: lists its
// files on the model hub (at the repository's pinned revision when it has
// one), keeps what the engine needs, skips what is already in place and
// checked, downloads the rest from the model host, checks each file's size
// and SHA-256 before moving it into place, and finally checks that every
// required model is there. A transfer stops at the first byte past the size
// it should have and when no byte arrives for the stall window. Main thread
// only.
class ModelHubDownloader final : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(const QString& folderName, qint64 bytesDone, qint64 bytesTotal)>;

    struct ListedFile {
        QString path; // inside the repository, as the hub gives it
        qint64 size = -1;
        QByteArray lfsSha256; // lower-case hex; empty when the hub gives none
    };

    static ModelHubDownloader& shared();

    explicit ModelHubDownloader(QObject* parent = nullptr, Clock& clock = Clock::system());

    // The hub's origin (scheme, host, port). The access token goes only there,
    // and only over https or to this machine.
    static QUrl builtInHubHost();
    const QUrl& hubHost() const { return m_hubHost; }
    void setHubHost(const QUrl& host) { m_hubHost = host; }

    // Downloads `repository` into `destination`/<its folder name>. Progress
    // calls run on the main thread.
    QCoro::Task<> download(
        SpeechModelRepository repository, QString destination, Progress progress, CancellationToken token = {});
    // The same for one catalog entry (a whisper model other than the one in
    // use); `repository` must outlive the download, as the catalog's do.
    QCoro::Task<> download(const SpeechModelRepositoryInfo& repository, QString destination, Progress progress,
        CancellationToken token = {});
    // A transfer that moves no byte for this long fails; the next try
    // fetches what is missing.
    static constexpr qint64 defaultStallTimeoutMs = 30 * 1000;
    void setStallTimeoutMs(qint64 ms) { m_stallTimeoutMs = ms; }
    // Set by the last download when the hub did not serve the pinned
    // revision and the files at main, all matching the pinned ones, were
    // taken instead; empty otherwise.
    const QString& revisionNotice() const { return m_revisionNotice; }

    // Stops the transfer under way; a running download fails with its
    // cancellation, or between files with CancellationError.
    void cancelAll();
    int activeTaskCount() const { return int(m_activeTasks.size()); }

    // "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN": the
    // first present, even empty.
    static std::optional<QByteArray> accessToken();

    // Which listed entries are taken. `requiredPaths` are the required model
    // names as repository paths: a required model may be a single file.
    static bool directoryQualifies(
        const QString& path, const std::optional<QString>& folderFilter, const QStringList& prefixes);
    static bool fileQualifies(const QString& path, const std::optional<QString>& folderFilter,
        const QStringList& prefixes, const QStringList& requiredPaths);
    // Relative, no empty, "." or ".." parts, no backslash or NUL.
    static bool isSafeRelativePath(const QString& path);

private:
    struct Listing {
        std::optional<QString> folderFilter;
        QStringList prefixes;
        QStringList requiredPaths;
        bool onlyRequired = false;
        QList<ListedFile> files;
    };
    struct Fetched {
        QString tempPath;
        HttpResponse head;
        QByteArray sha256;
        qint64 bytes = 0;
    };

    QCoro::Task<> listFiles(const SpeechModelRepositoryInfo& repo, QString revision, QString path, Listing* listing);
    // `expectedBytes` -1: no size known.
    QCoro::Task<Fetched> downloadWithTracking(HttpRequest request, QString filePath, QString folderName,
        qint64 cumulativeBytes, qint64 totalBytes, qint64 expectedBytes, Progress progress);
    // <hub>/<hub path>/resolve/<revision>/<encoded path>.
    QUrl hubFileUrl(const QString& hubPath, const QString& revision, const QString& encodedPath) const;
    void verify(const Fetched& fetched, const ListedFile& file, const PinnedModelFile* pinned) const;
    void authorize(HttpRequest& request) const;

    QNetworkAccessManager m_network;
    Clock& m_clock;
    QUrl m_hubHost;
    QList<QPointer<QNetworkReply>> m_activeTasks;
    bool m_cancelled = false;
    qint64 m_stallTimeoutMs = defaultStallTimeoutMs;
    QString m_revisionNotice;
};

} // namespace corvane
