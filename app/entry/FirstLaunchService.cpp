/*
 * Decides once, through a flag in the user defaults, whether a store gets a welcome note, and
 * builds that note from two fixed guide texts. The flag is written when live notes exist, when a
 * welcome note is found or after a new one is saved, so a failed save leaves it unset. Both ways
 * of making a note go through the same builder and then insert and save it in the caller's
 * context. Searches match the current and the older title alike, and a reset clears the flag so
 * the next call decides afresh.
 */
#include "app/entry/FirstLaunchService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/hotkeys/KeyChordText.h"
#include "core/model/Note.h"
#include "core/model/NoteHistoryStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistenceError.h"

namespace corvane {

// Separate from the has_launched_before mark that LaunchBookkeeping keeps. resetOnboarding removes
// this one and leaves that one, so after a reset the launch record still reports a returning
// installation.
const QString FirstLaunchService::hasLaunchedKey = QStringLiteral("io.velbor.corvane.hasLaunchedBefore");
const QString FirstLaunchService::hasSeenTourKey = QStringLiteral("io.velbor.corvane.hasSeenOnboardingTour");
const QString FirstLaunchService::welcomeNoteTitle = QStringLiteral("Welcome to Corvane!");
// Differs from the current title by the capital V alone. New notes don't get it, but searches and
// isWelcomeTitle must go on matching it, or a note with the older title would not count as a
// welcome note.
const QString FirstLaunchService::legacyWelcomeNoteTitle = QStringLiteral("Welcome to CorVane!");

namespace {

// The guide's shortcuts as every screen writes them.
QString chord(Qt::Key key) { return KeyChordText::format(QKeySequence(Qt::ControlModifier | key)); }

// Fills the seven numbered markers of a guide text. Both guides must carry %1 to %7 with the same
// meanings, because the chords are matched to markers by number: %2 becomes the K chord and %7 the
// V chord.
QString withGuideChords(const QString& text)
{
    // One call with all seven arguments replaces the markers in a single pass, so a percent sign
    // inside an inserted chord could not be taken for a marker, as it could with chained calls.
    return text.arg(chord(Qt::Key_N), chord(Qt::Key_K), chord(Qt::Key_1), chord(Qt::Key_2), chord(Qt::Key_3),
        chord(Qt::Key_Comma), chord(Qt::Key_V));
}

const QString kHasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
const QString kHotkeyKey = QStringLiteral("io.velbor.corvane.hotkey");

// Matches on the exact stored title, so a welcome note the user has renamed is no longer found. It
// says nothing about soft deletion; callers add that condition where they need it.
Predicate welcomeTitlePredicate()
{
    return Where(QStringLiteral("title"))
        .in({ FirstLaunchService::welcomeNoteTitle, FirstLaunchService::legacyWelcomeNoteTitle });
}

// A failed fetch reads as an empty one.
std::vector<std::shared_ptr<Note>> fetchOrNothing(ModelContext& context, const FetchDescriptor<Note>& descriptor,
    ModelContext::PageReads reads = ModelContext::PageReads::mapped)
{
    try {
        return context.fetch(descriptor, reads);
    } catch (const PersistenceError&) {
        // Callers cannot tell this from a search without matches. Exceptions of other types still
        // pass through.
        return {};
    }
}

} // namespace

FirstLaunchService& FirstLaunchService::shared()
{
    // Built on the first call and kept for the rest of the process, with the standard defaults
    // behind it.
    static FirstLaunchService service(UserDefaults::standard());
    return service;
}

FirstLaunchService::FirstLaunchService(UserDefaults& defaults)
    : m_defaults(defaults)
{
}

// The comparison is case-sensitive and covers the same two titles as welcomeTitlePredicate. A
// title added to one must be added to the other.
bool FirstLaunchService::isWelcomeTitle(const QString& title)
{
    return title == welcomeNoteTitle || title == legacyWelcomeNoteTitle;
}

const QString& FirstLaunchService::welcomeGuideMarkdown()
{
    // Built on first use and then kept, so the returned reference stays valid and the chord texts
    // are formatted once per process.
    static const QString text
        = withGuideChords(QStringLiteral("# Getting Started with Corvane\n"
                         "\n"
                         "Welcome to Corvane! It helps you capture and transcribe your meetings, lectures and ideas.\n"
                         "\n"
                         "## Quick Start Guide\n"
                         "\n"
                         "### Recording Audio\n"
                         "\n"
                         "1. Click the **Record** button at the bottom of any note\n"
                         "2. Speak, or let the meeting audio play\n"
                         "3. Click **Stop** when you are done\n"
                         "\n"
                         "### Your First Transcription\n"
                         "\n"
                         "After recording, the **Transcription** tab shows:\n"
                         "\n"
                         "- Automatic speech-to-text\n"
                         "- Speaker identification (diarization)\n"
                         "- Clickable timestamps\n"
                         "\n"
                         "### AI Summary\n"
                         "\n"
                         "The **Summary** tab gives you:\n"
                         "\n"
                         "- AI-generated key points and decisions\n"
                         "- Action items\n"
                         "- Meeting highlights\n"
                         "\n"
                         "## Keyboard Shortcuts\n"
                         "\n"
                         "| Shortcut | Action |\n"
                         "| --- | --- |\n"
                         "| %1 | New note |\n"
                         "| %2 | Quick search |\n"
                         "| %3 | Go to Dashboard |\n"
                         "| %4 | Go to Notes |\n"
                         "| %5 | Go to Transcriptions |\n"
                         "| %6 | Settings |\n"
                         "\n"
                         "## Tips\n"
                         "\n"
                         "- Import audio files by dragging them onto the Dashboard\n"
                         "- Paste YouTube links (%7) on the Dashboard to import video transcripts\n"
                         "- Use the global hotkey for voice dictation anywhere\n"
                         "\n"
                         "---\n"
                         "\n"
                         "Ready to begin? Create a new note or record your first meeting!\n"));
    return text;
}

const QString& FirstLaunchService::welcomeGuidePlainText()
{
    // The same guide without Markdown signs. A change to the wording or the markers belongs in
    // both texts, since a new note stores the two side by side.
    static const QString text
        = withGuideChords(QStringLiteral("Getting Started with Corvane\n"
                         "\n"
                         "Welcome to Corvane! It helps you capture and transcribe your meetings, lectures and ideas.\n"
                         "\n"
                         "Quick Start Guide\n"
                         "\n"
                         "Recording Audio\n"
                         "\n"
                         "1. Click the Record button at the bottom of any note\n"
                         "2. Speak, or let the meeting audio play\n"
                         "3. Click Stop when you are done\n"
                         "\n"
                         "Your First Transcription\n"
                         "\n"
                         "After recording, the Transcription tab shows:\n"
                         "\n"
                         "- Automatic speech-to-text\n"
                         "- Speaker identification (diarization)\n"
                         "- Clickable timestamps\n"
                         "\n"
                         "AI Summary\n"
                         "\n"
                         "The Summary tab gives you:\n"
                         "\n"
                         "- AI-generated key points and decisions\n"
                         "- Action items\n"
                         "- Meeting highlights\n"
                         "\n"
                         "Keyboard Shortcuts\n"
                         "\n"
                         "%1 - New note\n"
                         "%2 - Quick search\n"
                         "%3 - Go to Dashboard\n"
                         "%4 - Go to Notes\n"
                         "%5 - Go to Transcriptions\n"
                         "%6 - Settings\n"
                         "\n"
                         "Tips\n"
                         "\n"
                         "- Import audio files by dragging them onto the Dashboard\n"
                         "- Paste YouTube links (%7) on the Dashboard to import video transcripts\n"
                         "- Use the global hotkey for voice dictation anywhere\n"
                         "\n"
                         "Ready to begin? Create a new note or record your first meeting!\n"));
    return text;
}

// Returns a note that belongs to no context yet. The caller has to insert and save it.
std::shared_ptr<Note> FirstLaunchService::makeWelcomeNote()
{
    auto note = std::make_shared<Note>(welcomeNoteTitle, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
        std::nullopt, NoteScope::personal, NoteVisibility::private_);
    // The Markdown and the plain text are set separately here, so neither setter is relied on to
    // derive the other form.
    note->setUserNotesMarkdown(welcomeGuideMarkdown());
    note->setUserNotes(welcomeGuidePlainText());
    return note;
}

std::shared_ptr<Note> FirstLaunchService::createWelcomeNoteIfNeeded(ModelContext& context)
{
    // A missing flag reads as false, which is how a new installation and a reset one both get past
    // this line. Once it is true, the result is null and no fetch is made.
    if (m_defaults.boolValue(hasLaunchedKey).value_or(false))
        return nullptr;

    // Only whether a live note exists, and the first live welcome note: the
    // check runs after the first pull, and loading every note of a large
    // library here held it all in memory. The title search goes through
    // every row, so its pages are copied, not mapped to stay resident.
    const Predicate live = Where(QStringLiteral("deletedAt")).isNull();
    FetchDescriptor<Note> active;
    active.predicate = live;
    // One row is enough to answer whether there is a live note at all.
    active.fetchLimit = 1;
    if (!fetchOrNothing(context, active).empty()) {
        // Set although no note is made: a user who already has notes and later deletes them all
        // will not be given a welcome note then.
        m_defaults.setBool(hasLaunchedKey, true);
        qCInfo(AppLogs::app).noquote() << "ℹ️ Active notes already exist, skipping welcome note creation";
        FetchDescriptor<Note> activeWelcome;
        // The live condition stays in, because the result is the note to select and a soft-deleted
        // one should not be picked while others are live.
        activeWelcome.predicate = live && welcomeTitlePredicate();
        activeWelcome.fetchLimit = 1;
        const auto found = fetchOrNothing(context, activeWelcome, ModelContext::PageReads::copied);
        return found.empty() ? nullptr : found.front();
    }

    FetchDescriptor<Note> welcome;
    // Searched without the live condition, so a soft-deleted welcome note counts too and stops a
    // second one from being made.
    welcome.predicate = welcomeTitlePredicate();
    const auto welcomeNotes = fetchOrNothing(context, welcome);
    if (!welcomeNotes.empty()) {
        m_defaults.setBool(hasLaunchedKey, true);
        qCInfo(AppLogs::app).noquote() << "ℹ️ Welcome note already exists, skipping creation";
        return welcomeNotes.front();
    }

    // Reached when neither search returned a note. The order from here is insert, save, then flag.
    auto note = makeWelcomeNote();
    context.insert(note);
    try {
        context.save();
    } catch (const PersistenceError& error) {
        // The flag stays unset so the next launch tries again; the unsaved
        // note must not ride along with some later save meanwhile.
        qCCritical(AppLogs::app).noquote() << QStringLiteral("Failed to create welcome note: %1").arg(error.reason());
        context.deleteObject(note);
        return nullptr;
    }
    // Must follow the save. Set earlier, a failed save would leave the installation without a
    // welcome note and with no further attempt.
    m_defaults.setBool(hasLaunchedKey, true);
    qCInfo(AppLogs::app).noquote() << "Created welcome note for first-time user";
    return note;
}

// Ignores and does not change the launch flag, so it works at any time. The removals and the new
// note are followed by one save at the end.
std::shared_ptr<Note> FirstLaunchService::recreateWelcomeNote(ModelContext& context)
{
    FetchDescriptor<Note> welcome;
    welcome.predicate = welcomeTitlePredicate();
    // No fetch limit here: all matches go, under either title and whether or not they are
    // soft-deleted.
    for (const auto& existing : fetchOrNothing(context, welcome)) {
        // Revisions are looked up by the note's id, so they are removed while the note is still at
        // hand.
        NoteHistoryStore::deleteRevisions(existing->id(), context);
        context.deleteObject(existing);
    }
    auto note = makeWelcomeNote();
    context.insert(note);
    try {
        context.save();
    } catch (const PersistenceError& error) {
        qCCritical(AppLogs::app).noquote() << QStringLiteral("Failed to recreate welcome note: %1").arg(error.reason());
        return nullptr;
    }
    qCInfo(AppLogs::app).noquote() << "Recreated welcome note";
    return note;
}

// Touches defaults and no notes. If live notes remain, the next createWelcomeNoteIfNeeded sets the
// flag again and returns a live welcome note or null; it makes no new one.
void FirstLaunchService::resetOnboarding()
{
    m_defaults.remove(hasLaunchedKey);
    m_defaults.remove(hasSeenTourKey);
    m_defaults.setBool(kHasCompletedOnboardingKey, false);
    m_defaults.remove(kHotkeyKey);
    qCInfo(AppLogs::app).noquote() << "Onboarding reset - restart app to see full onboarding";
}

} // namespace corvane
