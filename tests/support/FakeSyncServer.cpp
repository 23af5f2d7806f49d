/*
 * Runs a small sync service in memory. A request is first checked against the scripted outcomes
 * and the token; its pushed changes are then merged by modification time, and the answer carries
 * what was stamped after the client's last sync. Each workspace, and the personal space, has its
 * own notes and folders, while one made-up clock stamps them all. The handler holds the same mutex
 * as the methods that read or set this state, so a test sees a request either wholly done or not
 * begun.
 */
#include "tests/support/FakeSyncServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

namespace corvane::test {

namespace {

// The personal space has the empty key. Routes and stored spaces both use this upper case form, so
// one workspace has one spelling.
QString key(const std::optional<QUuid>& workspace)
{
    return workspace ? workspace->toString(QUuid::WithoutBraces).toUpper() : QString();
}

QDateTime dateOf(const QJsonObject& record, const char* field)
{
    // A missing or unreadable field gives an invalid date.
    return QDateTime::fromString(record.value(QLatin1String(field)).toString(), Qt::ISODateWithMs);
}

// In UTC with milliseconds, such as "2026-01-01T00:00:01.000Z".
QString stampText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

bool isDeletedRecord(const QJsonObject& record)
{
    // The mere presence of deletedAt marks a deletion, whatever its value.
    return record.value(QStringLiteral("_deleted")).toBool() || record.contains(QStringLiteral("deletedAt"));
}

// A pushed note carries its transcriptions beside its recordings; an answer
// nests them in their recording.
QJsonObject asServerNote(QJsonObject note)
{
    // Taken out of the note, not copied, so they don't appear twice. With recordings r1 and r2 and
    // a transcription whose recordingId is r1, r1 gains a one-element list and r2 stays as it was.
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

// The clock starts at a fixed date, so the stamps don't depend on when a test runs.
FakeSyncServer::FakeSyncServer(QString token, int port)
    : m_token(std::move(token))
    , m_clock(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC))
    , m_http("127.0.0.1", port)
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
    // The id is captured by value, since the handler outlives this call.
    m_http.on("POST", path, [this, id](const FakeHttpServer::Request& r) { return handle(r, id); });
}

void FakeSyncServer::setPersonalScope(const std::optional<QUuid>& workspaceId)
{
    std::lock_guard lock(m_mutex);
    m_personalScope = workspaceId;
}

void FakeSyncServer::queueAnswer(FakeHttpServer::Response response)
{
    // Queued answers go out in order, one per request, ahead of the token check.
    std::lock_guard lock(m_mutex);
    m_queued.push_back(std::move(response));
}

void FakeSyncServer::failRequest(int n, FakeHttpServer::Response response)
{
    std::lock_guard lock(m_mutex);
    // Counts from now, with 1 as the next request: after three handled requests, failRequest(2)
    // hits the fifth. Requests refused while the server is down are not counted.
    m_failures[m_handled + n] = std::move(response);
}

void FakeSyncServer::setDown(bool down)
{
    std::lock_guard lock(m_mutex);
    m_down = down;
}

void FakeSyncServer::setUncompressedAnswers(bool uncompressed)
{
    std::lock_guard lock(m_mutex);
    m_uncompressed = uncompressed;
}

// Call it with the mutex held. Stamps rise by a whole second, which leaves room for the half
// second that handle adds to kept copies.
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
    // Goes by the same rule as a pushed change, so a note older than the stored one is ignored.
    // The null list means nobody asks which copies were kept.
    merge(m_spaces[key(workspace)].notes, note, nextStampLocked(), nullptr);
}

void FakeSyncServer::putFolder(const QJsonObject& folder, const std::optional<QUuid>& workspace)
{
    std::lock_guard lock(m_mutex);
    merge(m_spaces[key(workspace)].folders, folder, nextStampLocked(), nullptr);
}

QMap<QUuid, QJsonObject> FakeSyncServer::Records::liveRecords() const
{
    QMap<QUuid, QJsonObject> out;
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        // Parsed only here, for tests; sync answers reuse the stored text as it is.
        if (!it->deleted)
            out.insert(it.key(), QJsonDocument::fromJson(it->text).object());
    }
    return out;
}

QMap<QUuid, QJsonObject> FakeSyncServer::notes(const std::optional<QUuid>& workspace) const
{
    std::lock_guard lock(m_mutex);
    // value() works on a copy and adds nothing, so an unknown workspace reads as empty.
    return m_spaces.value(key(workspace)).notes.liveRecords();
}

QMap<QUuid, QJsonObject> FakeSyncServer::folders(const std::optional<QUuid>& workspace) const
{
    std::lock_guard lock(m_mutex);
    return m_spaces.value(key(workspace)).folders.liveRecords();
}

qint64 FakeSyncServer::liveNoteCount(const std::optional<QUuid>& workspace) const
{
    std::lock_guard lock(m_mutex);
    return m_spaces.value(key(workspace)).notes.live;
}

bool FakeSyncServer::isNoteDeleted(const QUuid& id, const std::optional<QUuid>& workspace) const
{
    std::lock_guard lock(m_mutex);
    const Space space = m_spaces.value(key(workspace));
    return space.notes.byId.contains(id) && space.notes.byId.value(id).deleted;
}

// Keeps the records, their index by stamp and the live count in step, so changes to a record must
// go through here.
void FakeSyncServer::Records::put(const QUuid& id, Stored stored)
{
    if (const auto existing = byId.constFind(id); existing != byId.constEnd()) {
        // All changes of one push share a stamp, so the entry is searched by id among its equals.
        // Left behind, it would list the record twice in a later answer.
        auto [first, last] = byStamp.equal_range(existing->stamp);
        for (auto it = first; it != last; ++it) {
            if (it->second == id) {
                byStamp.erase(it);
                break;
            }
        }
        // Takes the old version out of the count before the new one goes in: live to deleted
        // lowers it by one, live to live leaves it.
        live -= existing->deleted ? 0 : 1;
    }
    byStamp.emplace(stored.stamp, id);
    live += stored.deleted ? 0 : 1;
    // Comes last because it moves `stored`, whose stamp and flag are read above.
    byId.insert(id, std::move(stored));
}

void FakeSyncServer::Records::restamp(const QUuid& id, const QDateTime& stamp)
{
    // Works on a copy, because put replaces the entry. The id must exist, or a blank record would
    // be added.
    Stored stored = byId.value(id);
    stored.stamp = stamp;
    put(id, std::move(stored));
}

std::vector<QByteArray> FakeSyncServer::Records::since(const std::optional<QDateTime>& watermark) const
{
    std::vector<QUuid> ids;
    // A first sync gets everything, deleted records included.
    if (!watermark) {
        ids.reserve(size_t(byId.size()));
        for (auto it = byId.cbegin(); it != byId.cend(); ++it)
            ids.push_back(it.key());
    } else {
        // Strictly later than the watermark: a client that sends back the syncTimestamp it got
        // does not receive the changes stamped with that very time again.
        for (auto it = byStamp.upper_bound(*watermark); it != byStamp.end(); ++it)
            ids.push_back(it->second);
    }
    // Sorted by id, so the order in an answer does not depend on which branch collected them.
    std::sort(ids.begin(), ids.end());
    std::vector<QByteArray> texts;
    texts.reserve(ids.size());
    for (const QUuid& id : ids)
        texts.push_back(byId.constFind(id)->text);
    return texts;
}

// The later modifiedAt wins and a tie goes to the incoming record. Call it with the mutex held.
void FakeSyncServer::merge(
    Records& into, const QJsonObject& incoming, const QDateTime& stamp, QList<QUuid>* keptServerCopies)
{
    const QUuid id = QUuid::fromString(incoming.value(QStringLiteral("id")).toString());
    // A record without a readable id is skipped and not reported as a conflict.
    if (id.isNull())
        return;
    const auto existing = into.byId.constFind(id);
    const QDateTime modifiedAt = dateOf(incoming, "modifiedAt");
    // With 10:05 stored, an incoming 10:00 is dropped and its id noted, while another 10:05
    // replaces the record.
    if (existing != into.byId.constEnd() && existing->modifiedAt > modifiedAt) {
        if (keptServerCopies)
            keptServerCopies->append(id);
        return;
    }
    // Folders take this path too; without transcriptions they pass through asServerNote unchanged.
    // The text is made once here and reused by each answer.
    into.put(id,
        Stored { QJsonDocument(asServerNote(incoming)).toJson(QJsonDocument::Compact), stamp, modifiedAt,
            isDeletedRecord(incoming) });
}

FakeHttpServer::Response FakeSyncServer::handle(
    const FakeHttpServer::Request& request, const std::optional<QUuid>& workspace)
{
    std::lock_guard lock(m_mutex);
    // Comes before the count and the queue, so an outage uses up neither queued answers nor
    // numbered failures.
    if (m_down) {
        FakeHttpServer::Response closed;
        closed.closeWithoutAnswer = true;
        return closed;
    }
    ++m_handled;
    // A queued answer still counts as a request, so a failure set for the same number is passed
    // over for good.
    if (!m_queued.empty()) {
        FakeHttpServer::Response scripted = std::move(m_queued.front());
        m_queued.pop_front();
        return scripted;
    }
    if (auto failure = m_failures.find(m_handled); failure != m_failures.end())
        return failure->second;
    if (request.header("Authorization") != "Bearer " + m_token.toStdString())
        return FakeHttpServer::Response::json(401, R"({"message":"Unauthorized"})");

    // A body that is not a JSON object reads as an empty one: no changes and no watermark, so it
    // gets the full answer.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const std::optional<QDateTime> since = body.contains(QStringLiteral("lastSyncTimestamp"))
        ? std::optional(dateOf(body, "lastSyncTimestamp"))
        : std::nullopt;
    // Creates the space on first use. The reference stays good because nothing below adds another
    // space.
    Space& space = m_spaces[key(workspace)];
    // One stamp for the whole push, also sent back as syncTimestamp.
    const QDateTime now = nextStampLocked();
    QList<QUuid> keptNotes;
    QList<QUuid> keptFolders;
    for (const QJsonValue& change : body.value(QStringLiteral("changes")).toArray())
        merge(space.notes, change.toObject(), now, &keptNotes);
    for (const QJsonValue& change : body.value(QStringLiteral("folderChanges")).toArray())
        merge(space.folders, change.toObject(), now, &keptFolders);

    // Written by hand around the records' stored text, keys in the order
    // QJsonDocument would give them.
    const std::vector<QByteArray> notes = space.notes.since(since);
    const std::vector<QByteArray> folders = space.folders.since(since);
    // A workspace's own route always names that workspace; the personal route names one only when
    // a personal scope is set.
    const std::optional<QUuid> scope = workspace ? workspace : m_personalScope;
    // Sized once: growing a large answer piece by piece copied it over and over.
    qsizetype length = 256;
    for (const auto* texts : { &notes, &folders }) {
        // The extra byte is for the comma. The 256 above covers the fixed keys and values, and a
        // short guess would only cost a regrowth.
        for (const QByteArray& text : *texts)
            length += text.size() + 1;
    }
    QByteArray answer;
    answer.reserve(length);
    const auto appendArray = [&answer](const std::vector<QByteArray>& texts) {
        answer.append('[');
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                answer.append(',');
            answer.append(texts[i]);
        }
        answer.append(']');
    };
    answer.append("{\"changes\":");
    appendArray(notes);
    // Counts the pushed changes that lost to a newer stored copy.
    answer.append(",\"conflictsResolved\":").append(QByteArray::number(keptNotes.size() + keptFolders.size()));
    answer.append(",\"folderChanges\":");
    appendArray(folders);
    if (scope)
        answer.append(",\"scopeWorkspaceId\":\"")
            .append(scope->toString(QUuid::WithoutBraces).toUpper().toLatin1())
            .append('"');
    answer.append(",\"syncTimestamp\":\"").append(stampText(now).toLatin1()).append("\",\"totalNotes\":");
    // Counts the live notes of the whole space, not those in this answer.
    answer.append(QByteArray::number(space.notes.live)).append('}');
    // The pusher skipped the server's kept copies in this answer; a later
    // stamp hands them to it next time.
    const QDateTime later = now.addMSecs(500);
    // With `now` at 00:00:05 the client keeps that as its watermark, and the copies move to
    // 00:00:05.500, past it but before the next stamp at 00:00:06. This must follow the since
    // calls, which still go by the old stamps.
    for (const QUuid& id : keptNotes)
        space.notes.restamp(id, later);
    for (const QUuid& id : keptFolders)
        space.folders.restamp(id, later);
    FakeHttpServer::Response response = FakeHttpServer::Response::json(200, answer);
    // The library compresses only the bare "application/json".
    if (m_uncompressed)
        response.contentType = "application/json; charset=utf-8";
    return response;
}

} // namespace corvane::test
