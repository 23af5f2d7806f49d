/*
 * Carries out what the user does to notes: creating, filing, marking as favourite, duplicating,
 * deleting and sharing them, and setting up a team workspace to hold them. Most note operations
 * follow one path: change the note in memory, mark it modified, save the context, then schedule a
 * sync of the target the note belongs to. Operations that add or delete a note also read the rows
 * again once the save has run. Work outside the library goes through the callbacks in
 * `m_deps.services`. The sharing and workspace coroutines check a `QPointer` to the list after
 * each wait, before they touch its members again.
 */
#include "app/ui/library/NotesListView.h"
#include "app/ui/library/NotesListViewLog.h"

#include "app/models/NavigationCoordinator.h"
#include "app/models/NoteTemplate.h"
#include "app/server/AppFeatureAccess.h"
#include "app/server/TeamsFeatureFlag.h"
#include "app/server/WorkspaceStore.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/model/NoteRecording.h"
#include "core/store/IndexedLibrarySearch.h"
#include "core/store/NoteSearchIndex.h"
#include "core/sync/SyncClient.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"

#include <algorithm>

namespace corvane {

namespace {

// A note or folder without a workspace is logged as "nil", so the log of a refused move shows
// which side had none.
QString uuidOrNil(const std::optional<QUuid>& id) { return id ? uuidString(*id) : QStringLiteral("nil"); }
QString uuidText(const QUuid& id) { return uuidString(id); }

} // namespace

// --- Note operations ---

void NotesListView::save(const char* operation)
{
    // Callers get no result from here, so an operation goes on to its sync and tracking steps
    // whether or not the save succeeded.
    try {
        m_deps.context->save();
    } catch (const std::exception& error) {
        // The change stays in the context and the scheduled sync still runs.
        qCWarning(lcNotes) << "Saving after" << operation << "failed:" << error.what();
    }
}

void NotesListView::log(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
    const RemoteLogger::Metadata& metadata) const
{
    m_deps.services.log.write(message, level, category, metadata);
}

void NotesListView::track(const AnalyticEvent& event) const { m_deps.services.track(event); }

void NotesListView::scheduleSync(const Note& note)
{
    // Both tests are needed: a note can carry a workspace id without being a workspace note, and
    // such a note syncs with the personal target.
    if (note.workspaceId() && note.isWorkspaceNote())
        m_deps.services.scheduleSync(*m_deps.context, SyncTarget::workspace(*note.workspaceId()));
    else
        m_deps.services.scheduleSync(*m_deps.context, SyncTarget::personal());
}

// Files a note in a folder, or takes it out of its folder when `folder` is null. Note and folder
// must end up in the same workspace. A mismatch is refused if it involves a team workspace, and
// otherwise settled by moving one side over. A refusal returns before anything has been changed.
bool NotesListView::moveNote(NotePtr note, FolderPtr folder)
{
    if (!note)
        return false;
    if (!folder) {
        note->setFolderId(std::nullopt);
    } else {
        const auto nw = note->workspaceId();
        const auto fw = folder->workspaceId();
        // Two empty ids count as equal, so a note and a folder that both lack a workspace skip the
        // whole check.
        if (nw != fw) {
            const QSet<QUuid> teams = teamWorkspaceIds();
            // One side in a team workspace is enough to refuse, even when the other side has no
            // workspace at all.
            bool block = (nw && teams.contains(*nw)) || (fw && teams.contains(*fw));
            // The ids differ, so at least one is set and the dereference holds. The note's
            // workspace wins when it has one.
            const QUuid target = nw ? *nw : *fw;
            // With teams off no workspace counts as a team's, so any mismatch
            // would heal: only the user's own personal workspaces may be adopted.
            if (!block && !teamsEnabled()) {
                const auto& listed = m_deps.workspaces->workspaces();
                const bool personalListed = std::any_of(listed.begin(), listed.end(),
                    [&](const auto& w) { return w.id == target && w.type == APIWorkspaceResponseDto::Type::personal; });
                // The sync client's default workspace counts too, for when the workspace list does
                // not contain it. An empty default never equals `target`, so it blocks.
                const auto defaultId = m_deps.services.personalDefaultWorkspaceId();
                block = !(personalListed || defaultId == target);
            }
            if (block) {
                log(QStringLiteral("moveNote blocked: cross-workspace mismatch"), RemoteLogger::Level::warning,
                    RemoteLogger::Category::sync,
                    { { QStringLiteral("note_ws"), uuidOrNil(nw) }, { QStringLiteral("folder_ws"), uuidOrNil(fw) } });
                return false;
            }
            // Only the side that differs is reassigned. With note A and folder B, the target is A
            // and the folder moves to A; with no workspace on the note and folder B, the target is
            // B and the note moves to B.
            if (fw != target)
                folder->assignWorkspaceScope(target, std::nullopt, *m_deps.clock);
            if (nw != target)
                note->assignScope(target, std::nullopt, *m_deps.clock);
            log(QStringLiteral("moveNote healed personal workspace mismatch"), RemoteLogger::Level::warning,
                RemoteLogger::Category::sync,
                { { QStringLiteral("note_id"), uuidText(note->id()) },
                    { QStringLiteral("folder_id"), uuidText(folder->id()) },
                    { QStringLiteral("target_ws"), uuidText(target) } });
        }
        note->setFolderId(folder->id());
    }
    note->markModified(*m_deps.clock);
    save("moveNote");
    scheduleSync(*note);
    return true;
}

void NotesListView::removeFromFolder(NotePtr note) { moveNote(note, nullptr); }

void NotesListView::createNewNote()
{
    // Without an active workspace the new note would get no workspace id and end up personal,
    // although the workspace scope is showing. The user is asked to create a workspace instead,
    // and no note is made.
    if (effectiveScope() == NotesScopeMode::workspace && !activeWorkspaceId()) {
        promptCreateTeamWorkspace();
        return;
    }
    createNoteFromTemplate(NoteTemplate::blank);
}

NotesListView::NotePtr NotesListView::makeNoteFromTemplate(
    NoteTemplate noteTemplate, const std::optional<QUuid>& workspaceId, const Clock& clock)
{
    // The template gets the local date, not the UTC one: at 23:30 UTC, a user two hours ahead
    // already gets the next day.
    const QString templateTitle = NoteTemplates::defaultTitle(noteTemplate, clock.now().toLocalTime().date());
    const QString title = templateTitle.isEmpty() ? localized("notes.untitled_note", "Untitled Note") : templateTitle;
    auto note = std::make_shared<Note>(title, NoteTemplates::body(noteTemplate), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    // The note is built as personal and private; a given workspace then replaces that scope.
    if (workspaceId)
        note->assignScope(*workspaceId, std::nullopt, clock);
    return note;
}

NotesListView::NotePtr NotesListView::createNoteFromTemplate(NoteTemplate noteTemplate)
{
    auto note = makeNoteFromTemplate(noteTemplate, activeWorkspaceId(), *m_deps.clock);
    m_deps.context->insert(note);
    // Worked out again because the note's own title cannot tell a template title from the
    // "Untitled Note" fallback. The event carries no title in the fallback case.
    const QString templateTitle = NoteTemplates::defaultTitle(noteTemplate, m_deps.clock->now().toLocalTime().date());
    track(NoteEvents::Create(activeWorkspaceId() ? QStringLiteral("workspace") : QStringLiteral("sidebar"),
        !note->userNotes().isEmpty(), templateTitle.isEmpty() ? std::nullopt : std::optional<QString>(templateTitle)));
    selectAndOpenNote(note);
    save("createNoteFromTemplate");
    scheduleSync(*note);
    // Has to follow the save, since it reads the rows back from the store.
    refreshRows();
    return note;
}

// Works without a list, on the context and services the caller hands in, so `scheduleSync` may be
// empty here and is checked first. It picks the sync target by the same rule as the member
// `scheduleSync`, and tracks no event.
void NotesListView::toggleFavorite(Note& note, ModelContext& context, const NotesLibraryServices& services)
{
    note.setIsFavorite(!note.isFavorite());
    note.markModified();
    try {
        context.save();
    } catch (const std::exception& error) {
        qCWarning(lcNotes) << "Saving a favourite failed:" << error.what();
    }
    if (services.scheduleSync) {
        if (note.workspaceId() && note.isWorkspaceNote())
            services.scheduleSync(context, SyncTarget::workspace(*note.workspaceId()));
        else
            services.scheduleSync(context, SyncTarget::personal());
    }
}

void NotesListView::toggleFavorite()
{
    if (m_selectedNote)
        toggleFavorite(m_selectedNote);
}

void NotesListView::askAIAboutNote(NotePtr note)
{
    if (!note)
        return;
    selectNote(note);
    if (m_viewMode != NotesViewMode::detail)
        setViewMode(NotesViewMode::detail);
    // The panel opens only after the delay, and for whichever note is selected by then.
    m_deps.clock->schedule(150, this, [this] { setShowChatPanel(true); });
}

void NotesListView::generateSummaryForNote(NotePtr note)
{
    if (!note)
        return;
    selectNote(note);
    if (m_viewMode != NotesViewMode::detail)
        setViewMode(NotesViewMode::detail);
    // The id is copied, so the delayed request still concerns this note if the selection changes
    // in the meantime.
    const QUuid id = note->id();
    m_deps.clock->schedule(200, this, [this, id] { m_deps.services.requestSummary(id); });
}

void NotesListView::toggleFavorite(NotePtr note)
{
    if (!note)
        return;
    note->setIsFavorite(!note->isFavorite());
    note->markModified(*m_deps.clock);
    save("toggleFavorite");
    scheduleSync(*note);
    // Read after the flip, so "enable" means the note has just become a favourite.
    track(NoteEvents::Favorite(
        uuidText(note->id()), note->isFavorite() ? QStringLiteral("enable") : QStringLiteral("disable")));
}

NotesListView::NotePtr NotesListView::duplicateNote(NotePtr source)
{
    if (!source)
        return nullptr;
    // Only the title and the user's notes are taken over; "Plan" becomes "Plan (Copy)", and
    // copying that gives "Plan (Copy) (Copy)". The folder, favourite mark and recordings are not
    // copied here.
    auto copy = std::make_shared<Note>(source->title() + QStringLiteral(" (Copy)"), source->userNotes(), std::nullopt,
        QString(), std::nullopt, std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_,
        *m_deps.clock);
    // The same test as in `scheduleSync`: a workspace note's copy stays in that workspace and
    // keeps the source's creator id, while other copies stay personal.
    if (source->workspaceId() && source->isWorkspaceNote())
        copy->assignScope(*source->workspaceId(), source->createdByUserId(), *m_deps.clock);
    m_deps.context->insert(copy);
    selectAndOpenNote(copy);
    save("duplicateNote");
    scheduleSync(*copy);
    refreshRows();
    return copy;
}

void NotesListView::deleteNote(NotePtr note)
{
    if (!note)
        return;
    // Compared by id, because the selection may be a different object for the same note.
    if (m_selectedNote && m_selectedNote->id() == note->id())
        clearSelection();
    // Taken before the delete, because the list serves both to cancel running transcriptions and
    // to fill in the count for the event.
    const auto recordings = note->recordings();
    for (const auto& recording : recordings)
        if (const auto transcription = recording->transcription(); transcription && m_deps.services.cancelTranscription)
            m_deps.services.cancelTranscription(transcription->id());
    track(NoteEvents::Delete(uuidText(note->id()), !recordings.empty(), qint64(recordings.size())));
    note->softDelete(*m_deps.clock);
    save("deleteNote");
    scheduleSync(*note);
    refreshRows();
}

QCoro::Task<> NotesListView::startRecording()
{
    if (m_deps.services.startRecording) {
        QCoro::Task<> starting = m_deps.services.startRecording();
        co_await starting;
    }
}

void NotesListView::promptCreateTeamWorkspace()
{
    if (!m_deps.services.askTeamWorkspaceName)
        return;
    const std::optional<QString> answer = m_deps.services.askTeamWorkspaceName();
    if (!answer)
        return;
    // A name of blanks only is treated like a cancelled prompt.
    const QString name = answer->trimmed();
    if (name.isEmpty())
        return;
    // Runs on; the creation guards itself against the list going away.
    createTeamWorkspace(name);
}

QCoro::Task<> NotesListView::createTeamWorkspace(QString name)
{
    QPointer<NotesListView> self(this);
    // Clears the message of an earlier attempt and redraws before the wait, so an old error does
    // not stand beside a new request.
    m_workspaceActionError.reset();
    Q_EMIT viewStateChanged();
    // Kept in a local, since the list may be gone when the call ends; it moves to the member only
    // after the `self` check.
    std::optional<QString> failure;
    try {
        QCoro::Task<> creating = m_deps.services.createWorkspace(std::move(name));
        co_await creating;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        m_workspaceActionError = failure;
        Q_EMIT viewStateChanged();
        co_return;
    }
    // Reached only on success; after a failure the scope stays as it was.
    setNotesScope(NotesScopeMode::workspace);
}

void NotesListView::loadWorkspacesIfNeeded()
{
    auto& store = *m_deps.workspaces;
    // A load starts only with teams on, none already running and an empty list, so repeated calls
    // do not stack up requests.
    if (!teamsEnabled() || store.isLoading() || !store.workspaces().isEmpty() || m_deps.screenshotMode)
        return;
    // The store is passed as a parameter because parameters are copied into the coroutine's frame.
    // A capture would live in the temporary lambda, which is gone once the first wait returns
    // control.
    [](WorkspaceStore* store) -> QCoro::Task<> {
        try {
            QCoro::Task<> loading = store->loadWorkspaces();
            co_await loading;
        } catch (const std::exception&) {
        }
    }(&store);
}

// --- Share links ---

bool NotesListView::canShare(const Note& note) const
{
    // Refuses only notes in a known team workspace. `createShareLink` is stricter and also
    // requires a personal note.
    return !(teamsEnabled() && note.workspaceId() && teamWorkspaceIds().contains(*note.workspaceId()));
}

QCoro::Task<> NotesListView::createShareLink()
{
    // Held for the whole coroutine, so the token goes to the note the user chose even if the
    // selection changes during a wait.
    const NotePtr note = m_selectedNote;
    if (!note || !note->isPersonalNote() || m_isShareLoading || !m_deps.services.createShareLink)
        co_return;
    QPointer<NotesListView> self(this);
    // Set before any wait, so a second click sends nothing.
    m_isShareLoading = true;
    Q_EMIT viewStateChanged();
    if (note->syncStatus() == SyncStatus::local) {
        // The server must know the note before it can share it: push it now
        // rather than hoping the debounced sync has run.
        QCoro::Task<> syncing = m_deps.services.syncPersonal(*m_deps.context);
        co_await syncing;
        if (!self)
            co_return;
    }
    const QUuid noteId = note->id();
    std::optional<NotesLibraryServices::ShareLink> link;
    QString failure;
    try {
        QCoro::Task<NotesLibraryServices::ShareLink> creating = m_deps.services.createShareLink(noteId);
        link = co_await creating;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // `link` is set only when the call returned without throwing, so it alone tells success from
    // failure.
    if (link) {
        note->setShareToken(link->shareToken);
        save("createShareLink");
        if (m_deps.services.copyText)
            m_deps.services.copyText(link->shareURL);
        track(NoteEvents::ShareCreate(uuidText(noteId)));
        qCInfo(lcNotes).noquote() << "Share link created for note:" << uuidText(noteId);
    } else {
        qCWarning(lcNotes).noquote() << "Failed to create share link:" << failure;
        log(QStringLiteral("Share link creation failed"), RemoteLogger::Level::error, RemoteLogger::Category::api,
            { { QStringLiteral("note_id"), uuidText(noteId) }, { QStringLiteral("error"), failure } });
    }
    // Both outcomes come through here, which lets the next share request start.
    m_isShareLoading = false;
    Q_EMIT viewStateChanged();
}

void NotesListView::copyShareLink()
{
    if (!m_selectedNote)
        return;
    const auto url = m_selectedNote->shareURL();
    // A note without a share address copies nothing and tracks no event.
    if (!url)
        return;
    if (m_deps.services.copyText)
        m_deps.services.copyText(url->toString(QUrl::FullyEncoded));
    track(NoteEvents::ShareCopy(uuidText(m_selectedNote->id())));
}

QCoro::Task<> NotesListView::revokeShareLink()
{
    const NotePtr note = m_selectedNote;
    if (!note || !note->isPersonalNote() || !m_deps.services.revokeShareLink)
        co_return;
    QPointer<NotesListView> self(this);
    const QUuid noteId = note->id();
    QString failure;
    bool ok = true;
    try {
        QCoro::Task<> revoking = m_deps.services.revokeShareLink(noteId);
        co_await revoking;
    } catch (const std::exception& error) {
        ok = false;
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!ok) {
        qCWarning(lcNotes).noquote() << "Failed to revoke share link:" << failure;
        log(QStringLiteral("Share link revoke failed"), RemoteLogger::Level::error, RemoteLogger::Category::api,
            { { QStringLiteral("note_id"), uuidText(noteId) }, { QStringLiteral("error"), failure } });
        co_return;
    }
    // The token is dropped only after the revoke call has succeeded; after a failure the note
    // keeps its link and the user can try again.
    note->setShareToken(std::nullopt);
    save("revokeShareLink");
    scheduleSync(*note);
    track(NoteEvents::ShareRevoke(uuidText(noteId)));
    qCInfo(lcNotes).noquote() << "Share link revoked for note:" << uuidText(noteId);
    Q_EMIT viewStateChanged();
}

NotesListView::ToolbarItems NotesListView::toolbarItems() const
{
    ToolbarItems items;
    // An open note swaps the sort menu and view switch for the back button, so those never show
    // together. Share and actions depend on the selection alone.
    const bool open = isNoteOpenOverCollection();
    items.sortMenu = !open;
    items.viewSwitch = !open;
    items.share = m_selectedNote && canShare(*m_selectedNote);
    items.actions = m_selectedNote != nullptr;
    items.back = open;
    return items;
}

} // namespace corvane
