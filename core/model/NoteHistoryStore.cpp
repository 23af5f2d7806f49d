#include "core/model/NoteHistoryStore.h"

#include "core/model/Note.h"
#include "core/model/NoteRevision.h"
#include "core/telemetry/Log.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

#include <QSet>

namespace corvane {

namespace {

const QLoggingCategory& logger() { return Log::makeLogger(QStringLiteral("NoteHistory")); }

// All revisions of a note, newest first, unsaved ones included; nothing when
// the store cannot be read.
std::optional<std::vector<std::shared_ptr<NoteRevision>>> fetchRevisions(const QUuid& noteId, ModelContext& context)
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

} // namespace

std::vector<std::shared_ptr<NoteRevision>> NoteHistoryStore::collapseRevisions(
    const std::vector<std::shared_ptr<NoteRevision>>& newestFirst)
{
    std::vector<std::shared_ptr<NoteRevision>> kept;
    for (const auto& revision : newestFirst) {
        if (!revision->hasContent())
            continue;
        if (!kept.empty() && revision->isEquivalent(*kept.back()))
            continue;
        kept.push_back(revision);
    }
    return kept;
}

std::vector<std::shared_ptr<NoteRevision>> NoteHistoryStore::revisions(
    const QUuid& noteId, ModelContext& context, std::optional<qsizetype> limit)
{
    auto kept = collapseRevisions(fetchRevisions(noteId, context).value_or(std::vector<std::shared_ptr<NoteRevision>>()));
    if (limit && qsizetype(kept.size()) > std::max<qsizetype>(*limit, 0))
        kept.resize(size_t(std::max<qsizetype>(*limit, 0)));
    return kept;
}

void NoteHistoryStore::captureRevision(
    const Note& note, NoteRevisionReason reason, ModelContext& context, const Clock& clock)
{
    const auto snapshot = NoteRevision::snapshot(note, reason, clock.now());
    if (!snapshot->hasContent())
        return;
    const auto latest = revisions(note.id(), context, 1);
    if (!latest.empty() && snapshot->isEquivalent(*latest.front()))
        return;
    context.insert(snapshot);
    pruneRevisions(note.id(), context);
}

void NoteHistoryStore::pruneRevisions(const QUuid& noteId, ModelContext& context)
{
    const auto all = fetchRevisions(noteId, context);
    if (!all)
        return;
    QSet<QUuid> keep;
    for (const auto& revision : collapseRevisions(*all)) {
        if (keep.size() >= maxRevisionsPerNote)
            break;
        keep.insert(revision->id());
    }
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
