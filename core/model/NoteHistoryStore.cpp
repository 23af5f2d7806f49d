#include "core/model/NoteHistoryStore.h"

#include "core/model/Note.h"
#include "core/model/NoteRevision.h"
#include "core/telemetry/Log.h"
#include "core/util/Graphemes.h"
#include "core/util/TextStripping.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"
#include "platform/persistence/SqliteConnection.h"

#include <QSet>

#include <algorithm>
#include <unordered_set>

namespace corvane {

namespace {

const QLoggingCategory& logger() { return Log::makeLogger(QStringLiteral("NoteHistory")); }

using Revisions = std::vector<std::shared_ptr<NoteRevision>>;

// All revisions of a note, newest first, unsaved ones included; nothing when
// the store cannot be read.
std::optional<Revisions> fetchRevisions(const QUuid& noteId, ModelContext& context)
{
    FetchDescriptor<NoteRevision> descriptor;
    descriptor.predicate = Where(QStringLiteral("noteId")) == noteId;
    descriptor.sortBy = { { QStringLiteral("createdAt"), SortOrder::Reverse } };
    try {
        return context.fetch(descriptor);
    } catch (const PersistenceError& error) {
        qCWarning(logger()) << "reading the revisions of note" << uuidString(noteId) << "failed:" << error.reason();
        return std::nullopt;
    }
}

// The first `limit` versions `collapseRevisions` keeps.
Revisions collapsed(const Revisions& newestFirst, qsizetype limit)
{
    Revisions kept;
    for (const auto& revision : newestFirst) {
        if (qsizetype(kept.size()) >= limit)
            break;
        if (!revision->hasContent())
            continue;
        if (!kept.empty() && revision->isEquivalent(*kept.back()))
            continue;
        kept.push_back(revision);
    }
    return kept;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// QString::trimmed on text that is all ASCII.
QByteArrayView trimmedAscii(QByteArrayView bytes)
{
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && space(bytes[begin]))
        ++begin;
    while (end > begin && space(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

// Trimmed bodies canonically equal, judged on their UTF-8 bytes: decoding
// two 50 KB bodies costs far more than comparing them, and most are ASCII.
bool equivalentBodies(const QByteArray& a, const QByteArray& b)
{
    if (a == b)
        return true;
    if (isAscii(a) && isAscii(b))
        return trimmedAscii(a) == trimmedAscii(b);
    return canonicallyEqual(QString::fromUtf8(a).trimmed(), QString::fromUtf8(b).trimmed());
}

// A note's versions as a capture and its prune judge them: the stored rows
// are read without their bodies (a body is read as bytes, on a connection of
// its own, when two neighbours' titles agree), and merged with the context's
// unsaved changes as a fetch would merge them. The context then loads only
// the rows it deletes.
class VersionList {
public:
    struct Version {
        qint64 key = 0; // 0: an unsaved insert
        QString title;
        std::optional<qint64> createdAt; // milliseconds
        std::shared_ptr<NoteRevision> object; // pending objects only
        std::optional<QByteArray> body; // Markdown, else plain; UTF-8
    };

    // Throws PersistenceError.
    VersionList(const QUuid& noteId, ModelContext& context)
        : m_context(context)
    {
        const EntityDescription& entity = NoteRevision::entityDescription();
        std::unordered_set<qint64> pendingKeys;
        Revisions pending;
        auto collect = [&](const std::vector<std::shared_ptr<PersistentModel>>& models, bool keep) {
            for (const auto& model : models) {
                if (&model->entity() != &entity)
                    continue;
                if (const qint64 key = model->persistentModelID().primaryKey)
                    pendingKeys.insert(key);
                auto revision = std::static_pointer_cast<NoteRevision>(model);
                if (keep && !revision->isDeleted() && revision->noteId() == noteId)
                    pending.push_back(std::move(revision));
            }
        };
        collect(context.insertedModels(), true);
        collect(context.changedModels(), true);
        collect(context.deletedModels(), false);

        // On the context's own connection: its cache holds the pages it has
        // just written, where a new connection would read them all again.
        FetchDescriptor<NoteRevision> descriptor;
        descriptor.predicate = Where(QStringLiteral("noteId")) == noteId;
        const auto rows = context.fetchProperties(descriptor, { QStringLiteral("title"), QStringLiteral("createdAt") });
        for (const ModelContext::PropertyRow& row : rows) {
            if (!row.key || pendingKeys.count(row.key))
                continue;
            Version v;
            v.key = row.key;
            if (const auto* text = std::get_if<QString>(&row.values[0]))
                v.title = *text;
            if (const auto* date = std::get_if<QDateTime>(&row.values[1]))
                v.createdAt = date->toMSecsSinceEpoch();
            m_versions.push_back(std::move(v));
        }
        for (auto& revision : pending)
            m_versions.push_back(of(std::move(revision)));
        // Newest first, as the store orders: absent dates last, then saved
        // rows by key, then unsaved inserts as they came.
        std::stable_sort(m_versions.begin(), m_versions.end(), [](const Version& a, const Version& b) {
            if (a.createdAt.has_value() != b.createdAt.has_value())
                return a.createdAt.has_value();
            if (a.createdAt && *a.createdAt != *b.createdAt)
                return *a.createdAt > *b.createdAt;
            if ((a.key == 0) != (b.key == 0))
                return b.key == 0;
            return a.key < b.key;
        });
    }

    static Version of(std::shared_ptr<NoteRevision> revision)
    {
        Version v;
        v.key = revision->persistentModelID().primaryKey;
        v.title = revision->title();
        if (const auto* date = std::get_if<QDateTime>(&revision->primitiveValue(NoteRevision::CreatedAt)))
            v.createdAt = date->toMSecsSinceEpoch();
        v.object = std::move(revision);
        return v;
    }

    // An unsaved insert joins where a fetch would put it: after every
    // version of its date.
    void add(std::shared_ptr<NoteRevision> revision)
    {
        Version added = of(std::move(revision));
        const auto at = std::find_if(m_versions.begin(), m_versions.end(),
            [&](const Version& v) { return !v.createdAt || (added.createdAt && *v.createdAt < *added.createdAt); });
        m_versions.insert(at, std::move(added));
    }

    std::vector<Version>& versions() { return m_versions; }

    bool hasContent(Version& v)
    {
        if (v.object)
            return v.object->hasContent();
        return !v.title.trimmed().isEmpty() || !strippingHTML(QString::fromUtf8(body(v))).trimmed().isEmpty();
    }

    bool isEquivalent(Version& a, Version& b)
    {
        if (a.object && b.object)
            return a.object->isEquivalent(*b.object);
        return canonicallyEqual(a.title.trimmed(), b.title.trimmed()) && equivalentBodies(body(a), body(b));
    }

    // The versions a collapse keeps, at most `limit`.
    std::vector<Version*> kept(qsizetype limit)
    {
        std::vector<Version*> out;
        for (Version& v : m_versions) {
            if (qsizetype(out.size()) >= limit)
                break;
            if (!hasContent(v))
                continue;
            if (!out.empty() && isEquivalent(v, *out.back()))
                continue;
            out.push_back(&v);
        }
        return out;
    }

    std::shared_ptr<NoteRevision> object(const Version& v)
    {
        if (v.object)
            return v.object;
        return std::static_pointer_cast<NoteRevision>(
            m_context.model({ NoteRevision::entityDescription().name(), v.key }));
    }

private:
    const QByteArray& body(Version& v)
    {
        if (!v.body) {
            if (v.object) {
                v.body = v.object->bodyText().toUtf8();
            } else {
                if (!m_db)
                    m_db = m_context.openReaderConnection();
                sqlite::Query q(
                    *m_db, "SELECT COALESCE(ZUSERNOTESMARKDOWN, ZUSERNOTES) FROM ZNOTEREVISION WHERE Z_PK = ?");
                q.bindInt(1, v.key);
                v.body = q.step() ? q.utf8(0).toByteArray() : QByteArray();
            }
        }
        return *v.body;
    }

    ModelContext& m_context;
    std::unique_ptr<sqlite::Connection> m_db;
    std::vector<Version> m_versions;
};

// Deletes the versions outside the kept set. Throws PersistenceError before
// deleting anything.
void pruneLightly(const QUuid& noteId, ModelContext& context, VersionList& list)
{
    const auto kept = list.kept(NoteHistoryStore::maxRevisionsPerNote);
    std::vector<std::shared_ptr<NoteRevision>> doomed;
    for (auto& v : list.versions()) {
        if (std::find(kept.begin(), kept.end(), &v) != kept.end())
            continue;
        if (auto revision = list.object(v))
            doomed.push_back(std::move(revision));
        else
            qCInfo(logger()) << "a version of note" << uuidString(noteId) << "went before it was pruned";
    }
    for (const auto& revision : doomed)
        context.deleteObject(revision);
}

// The light read of a note's versions; nothing (and a log line) when the
// store refuses it, and the callers then take the way through objects.
std::optional<VersionList> readVersions(const QUuid& noteId, ModelContext& context)
{
    try {
        return std::optional<VersionList>(std::in_place, noteId, context);
    } catch (const PersistenceError& error) {
        qCWarning(logger()) << "reading the versions of note" << uuidString(noteId)
                            << "lightly failed:" << error.reason();
        return std::nullopt;
    }
}

} // namespace

std::vector<std::shared_ptr<NoteRevision>> NoteHistoryStore::collapseRevisions(
    const std::vector<std::shared_ptr<NoteRevision>>& newestFirst)
{
    return collapsed(newestFirst, qsizetype(newestFirst.size()));
}

std::vector<std::shared_ptr<NoteRevision>> NoteHistoryStore::revisions(
    const QUuid& noteId, ModelContext& context, std::optional<qsizetype> limit)
{
    const auto all = fetchRevisions(noteId, context);
    if (!all)
        return {};
    return collapsed(*all, limit ? std::max<qsizetype>(*limit, 0) : qsizetype(all->size()));
}

void NoteHistoryStore::captureRevision(
    const Note& note, NoteRevisionReason reason, ModelContext& context, const Clock& clock)
{
    const auto snapshot = NoteRevision::snapshot(note, reason, clock.now());
    if (!snapshot->hasContent())
        return;
    // At the cap this runs on every title commit and body save: the light
    // read keeps it from loading twenty long bodies twice.
    if (auto list = readVersions(note.id(), context)) {
        try {
            const auto latest = list->kept(1);
            auto present = VersionList::of(snapshot);
            if (!latest.empty() && list->isEquivalent(present, *latest.front()))
                return;
            context.insert(snapshot);
            list->add(snapshot);
            pruneLightly(note.id(), context, *list);
            return;
        } catch (const PersistenceError& error) {
            qCWarning(logger()) << "judging the versions of note" << uuidString(note.id())
                                << "lightly failed:" << error.reason();
            if (snapshot->modelContext()) {
                pruneRevisions(note.id(), context);
                return;
            }
        }
    }
    const auto latest = revisions(note.id(), context, 1);
    if (!latest.empty() && snapshot->isEquivalent(*latest.front()))
        return;
    context.insert(snapshot);
    pruneRevisions(note.id(), context);
}

void NoteHistoryStore::pruneRevisions(const QUuid& noteId, ModelContext& context)
{
    if (auto list = readVersions(noteId, context)) {
        try {
            pruneLightly(noteId, context, *list);
            return;
        } catch (const PersistenceError& error) {
            qCWarning(logger()) << "judging the versions of note" << uuidString(noteId)
                                << "lightly failed:" << error.reason();
        }
    }
    const auto all = fetchRevisions(noteId, context);
    if (!all)
        return;
    QSet<QUuid> keep;
    for (const auto& revision : collapsed(*all, maxRevisionsPerNote))
        keep.insert(revision->id());
    for (const auto& revision : *all) {
        if (!keep.contains(revision->id()))
            context.deleteObject(revision);
    }
}

bool NoteHistoryStore::restore(const NoteRevision& revision, Note& note, ModelContext& context, const Clock& clock)
{
    // Read first: the capture's prune may delete this very revision.
    const QString title = revision.title();
    const QString userNotes = revision.userNotes();
    const auto userNotesRTF = revision.userNotesRTF();
    const auto userNotesMarkdown = revision.userNotesMarkdown();
    if (revision.matches(note))
        return false;
    captureRevision(note, NoteRevisionReason::restore, context, clock);
    note.setTitle(title);
    note.setUserNotes(userNotes);
    note.setUserNotesRTF(userNotesRTF);
    note.setUserNotesMarkdown(userNotesMarkdown);
    note.markModified(clock);
    pruneRevisions(note.id(), context);
    return true;
}

bool NoteHistoryStore::deleteRevisions(const QUuid& noteId, ModelContext& context)
{
    const auto all = fetchRevisions(noteId, context);
    if (!all)
        return false;
    for (const auto& revision : *all)
        context.deleteObject(revision);
    return true;
}

} // namespace corvane
