/*
 * Keeps the state behind a note's version list and runs the restore, with no drawing of its own.
 * `loadRevisions` fills the list, and the selection is held as an id that is looked up in that
 * list on each use, so a reload may replace the revision objects. A restore goes from
 * `requestRestore` through `answerRestoreConfirmation` to `restoreSelectedRevision`, which saves,
 * restores, saves again, syncs and dismisses. Signals carry no data: listeners read the new state
 * back through the getters.
 */
#include "app/ui/note/NoteHistorySheet.h"

#include "app/models/ErrorAlertState.h"
#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/model/NoteRevision.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "platform/persistence/ModelContext.h"

#include <QPointer>

namespace corvane {

// The list stays empty until `loadRevisions` is called. `resolved` does not supply a context, so
// the caller must.
NoteHistorySheet::NoteHistorySheet(
    NoteOrganisationServices services, std::shared_ptr<Note> note, std::function<void()> onRestore, QObject* parent)
    : QObject(parent)
    , m_services(services.resolved())
    , m_note(std::move(note))
    , m_onRestore(std::move(onRestore))
{
}

void NoteHistorySheet::loadRevisions()
{
    m_revisions = NoteHistoryStore::revisions(m_note->id(), *m_services.context, listLimit);
    // The cache runs parallel to the list by row, so it is emptied and resized with it; an old
    // entry would show another version's text.
    m_snippets.assign(m_revisions.size(), std::nullopt);
    const bool keep = m_selectedId
        && std::any_of(m_revisions.begin(), m_revisions.end(), [&](const auto& r) { return r->id() == *m_selectedId; });
    // A selection that is no longer listed moves to the newest version, or to none when the list
    // is empty, which makes `canRestore` false.
    if (!keep)
        m_selectedId = m_revisions.empty() ? std::nullopt : std::optional<QUuid>(m_revisions.front()->id());
    Q_EMIT revisionsChanged();
    Q_EMIT selectionChanged();
}

std::shared_ptr<NoteRevision> NoteHistorySheet::selectedRevision() const
{
    if (!m_selectedId)
        return nullptr;
    for (const auto& revision : m_revisions)
        if (revision->id() == *m_selectedId)
            return revision;
    return nullptr;
}

// The row must be below the list's size, or `at` throws. The reference holds until the next
// `loadRevisions`.
const QString& NoteHistorySheet::snippet(size_t row) const
{
    std::optional<QString>& made = m_snippets.at(row);
    if (!made)
        made = previewSnippet(*m_revisions.at(row));
    return *made;
}

void NoteHistorySheet::selectRevision(const QUuid& id)
{
    if (m_selectedId == id)
        return;
    m_selectedId = id;
    Q_EMIT selectionChanged();
}

void NoteHistorySheet::requestRestore()
{
    if (!canRestore())
        return;
    m_confirming = true;
    Q_EMIT confirmationChanged();
}

void NoteHistorySheet::answerRestoreConfirmation(bool restore)
{
    // Cleared and announced before the restore, so the confirmation is over by the time a failure
    // alert or the dismissal follows.
    m_confirming = false;
    Q_EMIT confirmationChanged();
    if (restore)
        restoreSelectedRevision();
}

namespace {

// The alert may outlive the sheet.
QCoro::Task<> noteHistoryRetryRestore(QPointer<NoteHistorySheet> sheet)
{
    if (sheet)
        sheet->restoreSelectedRevision();
    co_return;
}

} // namespace

void NoteHistorySheet::showFailure(const std::exception& error)
{
    QPointer<NoteHistorySheet> self(this);
    m_services.alerts->showError(
        error, QStringLiteral("Restore version"), [self] { return noteHistoryRetryRestore(self); });
}

void NoteHistorySheet::restoreSelectedRevision()
{
    // Holds its own reference, since `loadRevisions` replaces the list further down.
    const std::shared_ptr<NoteRevision> revision = selectedRevision();
    if (!revision)
        return;
    ModelContext& context = *m_services.context;
    try {
        // Pending edits of the note are stored before anything changes.
        context.save();
    } catch (const std::exception& error) {
        showFailure(error);
        return;
    }
    if (!NoteHistoryStore::restore(*revision, *m_note, context, *m_services.clock)) {
        dismiss();
        return;
    }
    try {
        context.save();
    } catch (const std::exception& error) {
        // Because the pending edits were saved first, the rollback drops only what the restore
        // changed. The list is then read again and the sheet stays open for a retry.
        context.rollback();
        loadRevisions();
        showFailure(error);
        return;
    }
    // The note's own space: a workspace note syncs its workspace.
    m_services.syncNow(context, syncTarget(*m_note));
    if (m_onRestore)
        m_onRestore();
    loadRevisions();
    dismiss();
}

void NoteHistorySheet::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    Q_EMIT dismissed();
}

QString NoteHistorySheet::subtitle()
{
    return localizedFormat("Last %lld local saves", { QString::number(NoteHistoryStore::maxRevisionsPerNote) });
}

QString NoteHistorySheet::reasonLabel(NoteRevisionReason reason)
{
    switch (reason) {
    case NoteRevisionReason::titleSave:
        return localized("note-detail.title_edit", "Title edit");
    case NoteRevisionReason::restore:
        return localized("note-detail.restore_point", "Restore point");
    case NoteRevisionReason::bodySave:
        break;
    }
    return localized("note-detail.text_edit", "Text edit");
}

QString NoteHistorySheet::displayTitle(const QString& title)
{
    return title.isEmpty() ? localized("note-detail.untitled", "Untitled") : title;
}

QString NoteHistorySheet::previewSnippet(const NoteRevision& revision)
{
    const QString text = revision.plainText();
    if (text.isEmpty())
        return localized("note-detail.empty_note", "Empty note");
    return graphemePrefix(text, snippetLength);
}

QString NoteHistorySheet::previewText(const NoteRevision& revision) { return revision.bodyText(); }

} // namespace corvane
