#include "tests/support/FakeSyncServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane::test {

namespace {

QString key(const std::optional<QUuid>& workspace)
{
    return workspace ? workspace->toString(QUuid::WithoutBraces).toUpper() : QString();
}

QDateTime dateOf(const QJsonObject& record, const char* field)
{
    return QDateTime::fromString(record.value(QLatin1String(field)).toString(), Qt::ISODateWithMs);
}

QString stampText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

bool isDeletedRecord(const QJsonObject& record)
{
    return record.value(QStringLiteral("_deleted")).toBool() || record.contains(QStringLiteral("deletedAt"));
}

// A pushed note carries its transcriptions beside its recordings; an answer
// nests them in their recording.
QJsonObject asServerNote(QJsonObject note)
{
    const QJsonArray transcriptions = note.take(QStringLiteral("transcriptions")).toArray();
    if (transcriptions.isEmpty() || !note.contains(QStringLiteral("recordings")))
        return note;
    QJsonArray recordings;
    for (const QJsonValue& value : note.value(QStringLiteral("recordings")).toArray()) {
        QJsonObject recording = value.toObject();
        QJsonArray own;
        for (const QJsonValue& transcription : transcriptions) {
            if (transcription.toObject().value(QStringLiteral("recordingId")) == recording.value(QStringLiteral("id")))
                own.append(transcription);
        }
        if (!own.isEmpty())
            recording.insert(QStringLiteral("transcriptions"), own);
        recordings.append(recording);
    }
    note.insert(QStringLiteral("recordings"), recordings);
    return note;
}

} // namespace

FakeSyncServer::FakeSyncServer(QString token)
    : m_token(std::move(token))
    , m_clock(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC))
{
    m_http.on("POST", "/notes/sync", [this](const FakeHttpServer::Request& r) { return handle(r, std::nullopt); });
}

void FakeSyncServer::setToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_token = token;
}

void FakeSyncServer::addWorkspace(const QUuid& id)
{
    const std::string path = "/workspaces/" + key(id).toStdString() + "/notes/sync";
    m_http.on("POST", path, [this, id](const FakeHttpServer::Request& r) { return handle(r, id); });
}

void FakeSyncServer::setPersonalScope(const std::optional<QUuid>& workspaceId)
{
    std::lock_guard lock(m_mutex);
    m_personalScope = workspaceId;
}

void FakeSyncServer::queueAnswer(FakeHttpServer::Response response)
{
    std::lock_guard lock(m_mutex);
    m_queued.push_back(std::move(response));
}

void FakeSyncServer::failRequest(int n, FakeHttpServer::Response response)
{
    std::lock_guard lock(m_mutex);
    m_failures[m_handled + n] = std::move(response);
}

QDateTime FakeSyncServer::nextStampLocked()
{
    m_clock = m_clock.addSecs(1);
    return m_clock;
}

void FakeSyncServer::putNote(const QJsonObject& note, const std::optional<QUuid>& workspace)
{
    if (workspace)
        addWorkspace(*workspace);
    std::lock_guard lock(m_mutex);
    merge(m_spaces[key(workspace)].notes, note, nextStampLocked(), nullptr);
}

void FakeSyncServer::putFolder(const QJsonObject& folder, const std::optional<QUuid>& workspace)
{
    std::lock_guard lock(m_mutex);
    merge(m_spaces[key(workspace)].folders, folder, nextStampLocked(), nullptr);
}

QMap<QUuid, QJsonObject> FakeSyncServer::notes(const std::optional<QUuid>& workspace) const
{
    std::lock_guard lock(m_mutex);
    QMap<QUuid, QJsonObject> out;
    const Space space = m_spaces.value(key(workspace));
    for (auto it = space.notes.cbegin(); it != space.notes.cend(); ++it) {
        if (!it->deleted)
            out.insert(it.key(), it->record);
    }
    return out;
}

QMap<QUuid, QJsonObject> FakeSyncServer::folders(const std::optional<QUuid>& workspace) const
{
    std::lock_guard lock(m_mutex);
    QMap<QUuid, QJsonObject> out;
    const Space space = m_spaces.value(key(workspace));
    for (auto it = space.folders.cbegin(); it != space.folders.cend(); ++it) {
        if (!it->deleted)
            out.insert(it.key(), it->record);
    }
    return out;
}

bool FakeSyncServer::isNoteDeleted(const QUuid& id, const std::optional<QUuid>& workspace) const
{
    std::lock_guard lock(m_mutex);
    const Space space = m_spaces.value(key(workspace));
    return space.notes.contains(id) && space.notes.value(id).deleted;
}

void FakeSyncServer::merge(
    QMap<QUuid, Stored>& into, const QJsonObject& incoming, const QDateTime& stamp, QList<QUuid>* keptServerCopies)
{
    const QUuid id = QUuid::fromString(incoming.value(QStringLiteral("id")).toString());
    if (id.isNull())
        return;
    auto existing = into.find(id);
    if (existing != into.end() && dateOf(existing->record, "modifiedAt") > dateOf(incoming, "modifiedAt")) {
        if (keptServerCopies)
            keptServerCopies->append(id);
        return;
    }
    into.insert(id, Stored { asServerNote(incoming), stamp, isDeletedRecord(incoming) });
}

FakeHttpServer::Response FakeSyncServer::handle(
    const FakeHttpServer::Request& request, const std::optional<QUuid>& workspace)
{
    std::lock_guard lock(m_mutex);
    ++m_handled;
    if (!m_queued.empty()) {
        FakeHttpServer::Response scripted = std::move(m_queued.front());
        m_queued.pop_front();
        return scripted;
    }
    if (auto failure = m_failures.find(m_handled); failure != m_failures.end())
        return failure->second;
    if (request.header("Authorization") != "Bearer " + m_token.toStdString())
        return FakeHttpServer::Response::json(401, R"({"message":"Unauthorized"})");

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const std::optional<QDateTime> since = body.contains(QStringLiteral("lastSyncTimestamp"))
        ? std::optional(dateOf(body, "lastSyncTimestamp"))
        : std::nullopt;
    Space& space = m_spaces[key(workspace)];
    const QDateTime now = nextStampLocked();
    QList<QUuid> keptNotes;
    QList<QUuid> keptFolders;
    for (const QJsonValue& change : body.value(QStringLiteral("changes")).toArray())
        merge(space.notes, change.toObject(), now, &keptNotes);
    for (const QJsonValue& change : body.value(QStringLiteral("folderChanges")).toArray())
        merge(space.folders, change.toObject(), now, &keptFolders);

    QJsonArray notes;
    qint64 total = 0;
    for (const Stored& stored : std::as_const(space.notes)) {
        total += stored.deleted ? 0 : 1;
        if (!since || stored.stamp > *since)
            notes.append(stored.record);
    }
    QJsonArray folders;
    for (const Stored& stored : std::as_const(space.folders)) {
        if (!since || stored.stamp > *since)
            folders.append(stored.record);
    }
    QJsonObject answer {
        { QStringLiteral("changes"), notes },
        { QStringLiteral("folderChanges"), folders },
        { QStringLiteral("syncTimestamp"), stampText(now) },
        { QStringLiteral("conflictsResolved"), qint64(keptNotes.size() + keptFolders.size()) },
        { QStringLiteral("totalNotes"), total },
    };
    const std::optional<QUuid> scope = workspace ? workspace : m_personalScope;
    if (scope)
        answer.insert(QStringLiteral("scopeWorkspaceId"), scope->toString(QUuid::WithoutBraces).toUpper());
    // The pusher skipped the server's kept copies in this answer; a later
    // stamp hands them to it next time.
    const QDateTime later = now.addMSecs(500);
    for (const QUuid& id : keptNotes)
        space.notes[id].stamp = later;
    for (const QUuid& id : keptFolders)
        space.folders[id].stamp = later;
    return FakeHttpServer::Response::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

} // namespace corvane::test
