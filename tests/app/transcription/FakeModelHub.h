/*
 * Answers model listing and download requests from canned routes, so a test can run against known
 * files without a network. serve() turns a flat list of files into one JSON listing per folder
 * plus one answer per file, and builds the routes with the same path helpers a test can call
 * itself. Every answer is computed when serve() runs, so later requests replay it. The second
 * class changes environment variables and puts the first remembered state back when it is
 * destroyed.
 */
#pragma once

#include "tests/support/FakeHttpServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvane::test {

// One file of a repository on the fake hub.
struct HubFile {
    HubFile(QString path, QByteArray body, bool listLfsHash = false)
        : path(std::move(path))
        , body(std::move(body))
        , listLfsHash(listLfsHash)
    {
    }
    QString path;
    QByteArray body;
    bool listLfsHash = false; // the listing carries the file's SHA-256
};

// A file answer with `body` as its bytes.
inline FakeHttpServer::Response fileAnswer(const QByteArray& body)
{
    FakeHttpServer::Response response;
    response.body = body;
    response.contentType = "application/octet-stream";
    return response;
}

// A model hub (file listings) and a model host (file bytes) on 127.0.0.1, each
// a server of its own so a test sees what reached which.
class FakeModelHub {
public:
    using FileResponse = std::function<FakeHttpServer::Response(const HubFile&)>;

    FakeHttpServer hub;
    FakeHttpServer host;

    // Serves `files` under `hubPath` at `revision`; `respond` decides each
    // file's answer. The files come from the host, or from the hub itself
    // (`fromHub`) as for the repositories the hub serves.
    void serve(const QString& hubPath, const QList<HubFile>& files, FileResponse respond = {},
        const QString& revision = QStringLiteral("main"), bool fromHub = false)
    {
        // The empty string stands for the repository root, so an empty file list still gets a root
        // listing, an empty array.
        QSet<QString> folders { QString() };
        for (const HubFile& file : files) {
            const QStringList parts = file.path.split(u'/');
            // Adds each ancestor folder but not the file itself: "a/b/c.bin" adds "a" and "a/b".
            for (int i = 1; i < parts.size(); ++i)
                folders.insert(parts.mid(0, i).join(u'/'));
        }
        // Each listing covers one level only, so a client has to follow the directory entries to
        // reach nested files.
        for (const QString& folder : folders) {
            QJsonArray entries;
            for (const QString& child : folders) {
                // The root is its own parent by parentOf(), so without the empty check it would
                // list itself as a directory.
                if (!child.isEmpty() && parentOf(child) == folder)
                    entries.append(QJsonObject { { "path", child }, { "type", "directory" } });
            }
            for (const HubFile& file : files) {
                if (parentOf(file.path) != folder)
                    continue;
                QJsonObject entry { { "path", file.path }, { "type", "file" }, { "size", double(file.body.size()) } };
                if (file.listLfsHash) {
                    entry.insert(
                        "lfs", QJsonObject { { "oid", sha256(file.body) }, { "size", double(file.body.size()) } });
                }
                entries.append(entry);
            }
            const QByteArray listing = QJsonDocument(entries).toJson(QJsonDocument::Compact);
            // The listing is captured by value because the handler is called after this function
            // has returned.
            hub.on("GET", listingPath(hubPath, folder, revision),
                [listing](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(200, listing); });
        }
        for (const HubFile& file : files) {
            // `respond` runs once per file here, not once per request, so it can't vary its answer
            // between repeated downloads.
            FakeHttpServer::Response response = respond ? respond(file) : fileAnswer(file.body);
            (fromHub ? hub : host)
                .on("GET", filePath(hubPath, file.path, revision),
                    [response](const FakeHttpServer::Request&) { return response; });
        }
    }

    static std::string listingPath(
        const QString& hubPath, const QString& folder, const QString& revision = QStringLiteral("main"))
    {
        QString path = QStringLiteral("/api/models/") + hubPath + QStringLiteral("/tree/") + revision;
        // The root listing ends at the revision without a trailing slash, as in
        // /api/models/a/b/tree/main, while folder "en-us" gives /api/models/a/b/tree/main/en-us.
        if (!folder.isEmpty())
            path += u'/' + folder;
        return path.toStdString();
    }
    static std::string filePath(
        const QString& hubPath, const QString& path, const QString& revision = QStringLiteral("main"))
    {
        return (u'/' + hubPath + QStringLiteral("/resolve/") + revision + u'/' + path).toStdString();
    }
    static QString sha256(const QByteArray& body)
    {
        return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    }

    // Debian's US English model, file by file, as the speech repository holds it.
    static QList<HubFile> installedSpeechModel(
        const QString& folder = QStringLiteral("/usr/share/pocketsphinx/model/en-us"))
    {
        QList<HubFile> files;
        const QStringList paths { "en-us/README", "en-us/feat.params", "en-us/mdef", "en-us/means", "en-us/noisedict",
            "en-us/sendump", "en-us/transition_matrices", "en-us/variances", "en-us.lm.bin", "cmudict-en-us.dict" };
        for (const QString& path : paths) {
            QFile file(QDir(folder).filePath(path));
            // A file that can't be opened is left out, so the list is empty where the model isn't
            // installed; callers have to check before relying on it.
            if (file.open(QIODevice::ReadOnly))
                files.append({ path, file.readAll() });
        }
        return files;
    }

private:
    static QString parentOf(const QString& path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        // "en-us/mdef" gives "en-us"; a name without a slash gives the empty string, which is the
        // key of the root.
        return slash < 0 ? QString() : path.left(slash);
    }
};

// Sets or clears environment variables for one test.
class EnvironmentGuard {
public:
    void set(const char* name, const QByteArray& value)
    {
        // The old state has to be saved before the change, or the guard would restore its own
        // value.
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~EnvironmentGuard()
    {
        for (const auto& [name, value] : m_saved) {
            // A variable that was set but empty comes back empty, while one that did not exist is
            // removed again.
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    void remember(const char* name)
    {
        // Only the state before the first change counts: after set("X", "1") and set("X", "2") the
        // entry still holds what X was at the start.
        for (const auto& [saved, value] : m_saved) {
            if (saved == name)
                return;
        }
        m_saved.push_back({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace corvane::test
