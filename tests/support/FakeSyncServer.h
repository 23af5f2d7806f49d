#pragma once

#include "tests/support/FakeHttpServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane::test {

// The service's sync endpoint in memory, for sync clients in tests: notes
// (with their recordings and transcriptions) and folders per target, stamped
// with the server's time. A push keeps the copy with the later "modifiedAt";
// a kept server copy is stamped after the answer, so the pushing client
// receives it on its next round. Answers carry "totalNotes", and
// "scopeWorkspaceId" when one is set for the personal space.
class FakeSyncServer {
public:
    // Requests must carry "Bearer <token>"; others get 401. `port` as for FakeHttpServer.
    explicit FakeSyncServer(QString token = QStringLiteral("token"), int port = 0);

    QString baseUrl() const { return m_http.baseUrl().toString(); }
    FakeHttpServer& http() { return m_http; }
    size_t requestCount() const { return m_http.requestCount(); }

    void setToken(const QString& token);
    // Serves the sync path of workspace `id`.
    void addWorkspace(const QUuid& id);
    void setPersonalScope(const std::optional<QUuid>& workspaceId);
    // The next sync requests get these answers instead (in order), whatever
    // they carry: a scripted 401, an HTML 500, a delay, a hang.
    void queueAnswer(FakeHttpServer::Response response);
    // Fails the `n`-th sync request from now (1 = the next) with `response`.
    void failRequest(int n, FakeHttpServer::Response response);
    // While down, each sync request's connection is closed once the request
    // has arrived, with no answer: a server front that went away.
    void setDown(bool down);
    // Answers go out as they are, never gzipped for a client that accepts it:
    // the HTTP library's gzip took 1 s per 10 MB of a large library's answer.
    void setUncompressedAnswers(bool uncompressed);

    // A note put on the server as another device would; `workspace` absent
    // for the personal space.
    void putNote(const QJsonObject& note, const std::optional<QUuid>& workspace = std::nullopt);
    void putFolder(const QJsonObject& folder, const std::optional<QUuid>& workspace = std::nullopt);
    // Live (not deleted) notes of a target, by id.
    QMap<QUuid, QJsonObject> notes(const std::optional<QUuid>& workspace = std::nullopt) const;
    QMap<QUuid, QJsonObject> folders(const std::optional<QUuid>& workspace = std::nullopt) const;
    // How many live notes a target holds, without reading them back.
    qint64 liveNoteCount(const std::optional<QUuid>& workspace = std::nullopt) const;
    // Whether the server holds `id` as deleted.
    bool isNoteDeleted(const QUuid& id, const std::optional<QUuid>& workspace = std::nullopt) const;

private:
    // A record is kept as its compact text only, written once when stored:
    // answers of a large library would otherwise write every record again
    // each time, and a held object beside it would double what a large
    // library costs this process.
    struct Stored {
        QByteArray text;
        QDateTime stamp;
        QDateTime modifiedAt;
        bool deleted = false;
    };
    // Records by id, and by stamp so an answer finds what changed since a
    // watermark without a pass over the whole library.
    struct Records {
        QHash<QUuid, Stored> byId;
        std::multimap<QDateTime, QUuid> byStamp;
        qint64 live = 0;

        void put(const QUuid& id, Stored stored);
        void restamp(const QUuid& id, const QDateTime& stamp);
        // The compact texts of those stamped after `watermark` (all without
        // one), in id order.
        std::vector<QByteArray> since(const std::optional<QDateTime>& watermark) const;
        // The live records, read back from their text.
        QMap<QUuid, QJsonObject> liveRecords() const;
    };
    struct Space {
        Records notes;
        Records folders;
    };

    FakeHttpServer::Response handle(const FakeHttpServer::Request& request, const std::optional<QUuid>& workspace);
    QDateTime nextStampLocked();
    static void merge(
        Records& into, const QJsonObject& incoming, const QDateTime& stamp, QList<QUuid>* keptServerCopies);

    mutable std::mutex m_mutex;
    QString m_token;
    std::optional<QUuid> m_personalScope;
    std::deque<FakeHttpServer::Response> m_queued;
    std::map<int, FakeHttpServer::Response> m_failures;
    int m_handled = 0;
    bool m_down = false;
    bool m_uncompressed = false;
    QDateTime m_clock;
    QMap<QString, Space> m_spaces; // "" for the personal space
    FakeHttpServer m_http;
};

} // namespace corvane::test
