/*
 * Holds the title being typed apart from the stored one and supplies the texts and icons shown
 * around it. Typing changes the editing text and restarts a timer; the timer, a submit, a loss of
 * focus or destruction then leads to one commit routine that records a revision, writes the note
 * and saves. In the other direction, an observation on the note brings stored title changes into
 * the editing text unless the field has focus. The badge, sync icon and tags are computed from the
 * note on each call.
 */
#include "app/ui/note/NoteHeaderView.h"

#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"
#include "core/util/RelativeDate.h"
#include "core/util/UuidString.h"

namespace corvane {

NoteHeaderView::NoteHeaderView(NoteOrganisationServices services, std::shared_ptr<Note> note,
    NoteContentMode contentMode, std::function<void()> onNoteModified, QObject* parent)
    : QObject(parent)
    , m_services(services.resolved())
    , m_note(std::move(note))
    , m_contentMode(contentMode)
    , m_onNoteModified(std::move(onNoteModified))
{
    observe();
    syncEditingTitle();
}

NoteHeaderView::~NoteHeaderView()
{
    // Leaving the screen does not drop a pending commit. The screen that
    // would sync is going away too, so the change takes the debounced sync.
    if (m_hasCommitTimer && m_note->modelContext()) {
        // The timer must not fire into an object being destroyed, so it is cancelled and its
        // commit runs here at once.
        m_services.clock->cancel(m_commitTimer);
        m_onNoteModified = [this] { m_services.scheduleNoteSync(*m_note); };
        commitTitle();
    }
}

void NoteHeaderView::observe()
{
    // Title changes go their own way because they may have to yield to typing. A commit made here
    // also comes back through this observer, finds both titles equal and does nothing.
    m_observation = m_note->observeAll([this](int property) {
        if (property == Note::Title)
            handleStoredTitleChange();
        else
            Q_EMIT noteChanged();
    });
}

void NoteHeaderView::setNote(std::shared_ptr<Note> note)
{
    if (!note || note == m_note)
        return;
    // Another instance of the same note keeps the text being typed and any pending commit. The
    // timer callback reads m_note when it fires, so that commit is written to the new instance.
    if (m_note->id() == note->id()) {
        m_note = std::move(note);
        observe();
        return;
    }
    // A timer left running would fire against the new note, so it is stopped before the swap.
    cancelPendingCommit();
    m_note = std::move(note);
    observe();
    syncEditingTitle();
    Q_EMIT noteChanged();
}

void NoteHeaderView::setContentMode(NoteContentMode mode)
{
    if (mode == m_contentMode)
        return;
    m_contentMode = mode;
    Q_EMIT noteChanged();
}

QString NoteHeaderView::titlePlaceholder() { return localized("note-detail.untitled", "Untitled"); }

// Sets the field directly rather than through setEditingTitle, so taking over a stored title never
// schedules a commit.
void NoteHeaderView::syncEditingTitle()
{
    if (m_editingTitle == m_note->title())
        return;
    m_editingTitle = m_note->title();
    Q_EMIT editingTitleChanged();
}

void NoteHeaderView::setEditingTitle(const QString& text)
{
    if (text == m_editingTitle)
        return;
    m_editingTitle = text;
    Q_EMIT editingTitleChanged();
    scheduleTitleCommit();
}

void NoteHeaderView::scheduleTitleCommit()
{
    // Back at the stored title: a pending commit will find nothing to do.
    if (m_editingTitle == m_note->title())
        return;
    // Each edit restarts the wait, so a burst of typing ends in one commit: "A" followed by "AB"
    // before the delay is over stores only "AB", with one revision.
    cancelPendingCommit();
    m_hasCommitTimer = true;
    m_commitTimer = m_services.clock->schedule(titleCommitDelayMs, this, [this] {
        // Cleared first because the timer has already fired; cancelPendingCommit and the
        // destructor rely on this flag to tell whether one is still waiting.
        m_hasCommitTimer = false;
        commitTitle();
    });
}

void NoteHeaderView::cancelPendingCommit()
{
    if (!m_hasCommitTimer)
        return;
    m_services.clock->cancel(m_commitTimer);
    m_hasCommitTimer = false;
}

void NoteHeaderView::submitTitle()
{
    // The commit happens now, so the timer has nothing left to do.
    cancelPendingCommit();
    commitTitle();
}

void NoteHeaderView::setTitleFocused(bool focused)
{
    if (focused == m_titleFocused)
        return;
    m_titleFocused = focused;
    if (!focused) {
        cancelPendingCommit();
        commitTitle();
    }
}

void NoteHeaderView::handleStoredTitleChange()
{
    // The user's text wins while they type.
    if (m_titleFocused || m_editingTitle == m_note->title())
        return;
    cancelPendingCommit();
    m_editingTitle = m_note->title();
    Q_EMIT editingTitleChanged();
}

void NoteHeaderView::commitTitle()
{
    // Makes repeated commits harmless: a submit followed by a loss of focus adds one revision, not
    // two.
    if (m_editingTitle == m_note->title())
        return;
    ModelContext& context = *m_services.context;
    // Must come before setTitle, so that the revision is taken while the note still has its old
    // title. Renaming "Plan" to "Plan B" captures the note as "Plan".
    NoteHistoryStore::captureRevision(*m_note, NoteRevisionReason::titleSave, context, *m_services.clock);
    m_note->setTitle(m_editingTitle);
    m_note->markModified(*m_services.clock);
    m_services.saveDroppingFailure("a title change");
    // Called last, when the new title is set and the save has been attempted.
    if (m_onNoteModified)
        m_onNoteModified();
}

void NoteHeaderView::toggleFavorite()
{
    m_note->setIsFavorite(!m_note->isFavorite());
    m_note->markModified(*m_services.clock);
    m_services.saveDroppingFailure("a favourite change");
    m_services.scheduleNoteSync(*m_note);
    // The flag has been flipped by now, so the event reports the new state: starring a note sends
    // "enable".
    m_services.track(NoteEvents::Favorite(
        uuidString(m_note->id()), m_note->isFavorite() ? QStringLiteral("enable") : QStringLiteral("disable")));
}

QString NoteHeaderView::favoriteSymbol() const
{
    return m_note->isFavorite() ? QStringLiteral("star.fill") : QStringLiteral("star");
}

QString NoteHeaderView::favoriteHelp() const
{
    return m_note->isFavorite() ? localized("note-detail.remove_from_favorites", "Remove from Favorites")
                                : localized("note-detail.add_to_favorites", "Add to Favorites");
}

QString NoteHeaderView::dateText() const
{
    return relativeString(
        m_note->createdAt(), RelativeDateStyle::weekdayRelative, DateFormattingContext::current(*m_services.clock));
}

// No recordings means no badge, and a total of zero leaves out only the duration: two recordings
// with no known length still show their count.
std::optional<NoteHeaderView::RecordingsBadge> NoteHeaderView::recordingsBadge() const
{
    const qsizetype count = m_note->recordingCount();
    if (count < 1)
        return std::nullopt;
    RecordingsBadge badge;
    badge.count = localizedFormat("%lld", { QString::number(count) });
    const double total = m_note->totalDuration();
    if (total > 0)
        badge.duration = DurationFormatter::adaptiveString(total);
    return badge;
}

std::optional<NoteHeaderView::SyncIcon> NoteHeaderView::syncStatusIcon() const
{
    switch (m_note->syncStatus()) {
    case SyncStatus::local:
        return SyncIcon { QStringLiteral("icloud.slash"), std::nullopt, 0.5, QStringLiteral("Saved locally only"),
            QStringLiteral("Saved locally only") };
    case SyncStatus::syncing:
        return SyncIcon { QStringLiteral("arrow.triangle.2.circlepath.icloud"), std::nullopt, 1,
            QStringLiteral("Syncing to cloud"), QStringLiteral("Syncing to cloud...") };
    // A synced note needs no icon; only the other states are drawn.
    case SyncStatus::synced:
        return std::nullopt;
    case SyncStatus::conflict:
        return SyncIcon { QStringLiteral("exclamationmark.icloud"), WorkspaceIconTone::amber, 1,
            QStringLiteral("Sync conflict detected"), QStringLiteral("Sync conflict detected") };
    case SyncStatus::failed:
        return SyncIcon { QStringLiteral("xmark.icloud"), WorkspaceIconTone::rose, 1, QStringLiteral("Sync failed"),
            QStringLiteral("Sync failed — click to retry") };
    }
    return std::nullopt;
}

QStringList NoteHeaderView::tagChips() const
{
    if (m_contentMode == NoteContentMode::summary)
        return {};
    // A list shorter than visibleTagCount comes back whole, since mid stops at the end.
    return m_note->tags().mid(0, visibleTagCount);
}

std::optional<QString> NoteHeaderView::tagOverflow() const
{
    if (m_contentMode == NoteContentMode::summary)
        return std::nullopt;
    // Counts what tagChips leaves out: two tags beyond the visible ones give "+2", and an exact
    // fit gives nothing.
    const qsizetype extra = m_note->tags().size() - visibleTagCount;
    if (extra <= 0)
        return std::nullopt;
    return localizedFormat("+%lld", { QString::number(extra) });
}

} // namespace corvane
