/*
 * Runs the palette's search: it turns text and filters into an ordered list of notes and commands,
 * tracks the selected row and reports the choice through callbacks. Typed text waits for a
 * settling delay before it counts, while a filter change recomputes at once with the text that
 * settled last. All runs go through computeResults(), which replaces the rows, the scores and the
 * idle flag before it emits resultsChanged, so listeners read a matching set. The note list is
 * opened in the constructor and closed in the destructor.
 */
#include "app/ui/search/GlobalSearchView.h"

#include "app/server/AppFeatureAccess.h"
#include "app/ui/search/SearchNoteList.h"
#include "app/ui/search/SearchSignature.h"
#include "core/async/Clock.h"
#include "core/model/Note.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "core/util/SearchLowercase.h"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

namespace {

// How many characters of text a snippet keeps before the match; the next constant is the same for
// after it.
constexpr qsizetype kSnippetBefore = 30;
constexpr qsizetype kSnippetAfter = 50;
const QString kEllipsis = QStringLiteral("\u2026");

// Newlines are not covered; makeContextSnippet() has turned them into spaces before it trims.
bool isTrimmed(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Lets allNotes() return a reference even when there is no list.
const std::vector<std::shared_ptr<Note>> kNoNotes;

// Whether `text` holds `query` code unit for code unit, as QString::contains
// without options answers, only faster: places are found 8 units at a time
// by the query's first and last unit. On 2,000-unit texts it measured 2.5 to
// 4 times as fast as QStringMatcher and QStringView::contains.
bool containsExactly(QStringView text, QStringView query)
{
    const qsizetype k = query.size();
    const qsizetype n = text.size();
    if (k == 0)
        return true;
    if (n < k)
        return false;
    const char16_t* s = text.utf16();
    const char16_t* q = query.utf16();
    // The last place where the query still fits: 20 units of text and a query of 3 give 17.
    const qsizetype lastStart = n - k;
    qsizetype i = 0;
#if defined(__SSE2__)
    // The block search needs separate first and last units, and its memcmp length of k - 2 must
    // not go below zero. A query of one unit is left to the plain loop.
    if (k >= 2) {
        const __m128i first = _mm_set1_epi16(short(q[0]));
        const __m128i last = _mm_set1_epi16(short(q[k - 1]));
        // Each round tests the eight starts from i to i + 7, and all must be at most lastStart,
        // which also keeps both loads inside the text. With lastStart 17, blocks run at 0 and 8,
        // and the plain loop tests 16 and 17.
        for (; i + 8 <= lastStart + 1; i += 8) {
            const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k - 1));
            // The mask has two bits for each unit, set where the first and last unit of the query
            // both fit at that start.
            unsigned mask = unsigned(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(first, atFirst), _mm_cmpeq_epi16(last, atLast))));
            while (mask) {
                // Halved because of the two bits per unit: a lowest set bit of 4 means the start i
                // + 2.
                const int unit = __builtin_ctz(mask) / 2;
                // First and last units are known to match, so only those between are compared. A
                // query of two units compares nothing and is a hit.
                if (std::memcmp(s + i + unit + 1, q + 1, size_t(k - 2) * sizeof(char16_t)) == 0)
                    return true;
                // Clears both bits of the failed start so that the loop moves on to the next one.
                mask &= ~(3u << (unit * 2));
            }
        }
    }
#endif
    // Takes the starts too few for a block, queries of one unit, and the whole text when SSE2 is
    // not available.
    for (; i <= lastStart; ++i) {
        if (s[i] == q[0] && std::memcmp(s + i, q, size_t(k) * sizeof(char16_t)) == 0)
            return true;
    }
    return false;
}

} // namespace

// A missing clock or analytics service falls back to the shared one; the watcher is required. No
// rows are computed here: the first run comes with appear() or a changed input.
GlobalSearchView::GlobalSearchView(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : &Clock::system())
    , m_analytics(m_deps.analytics ? m_deps.analytics : &AnalyticsService::shared())
{
    Q_ASSERT(m_deps.watcher);
    // A list of its own is made only when none is passed in. m_notes points to whichever is used,
    // so the rest of the code need not tell them apart.
    if (!m_deps.notes)
        m_ownNotes = std::make_unique<SearchNoteList>(*m_deps.watcher);
    m_notes = m_deps.notes ? m_deps.notes : m_ownNotes.get();
    // Held open while the palette lives, so changes reach it as they come.
    m_notes->open();
    connect(m_notes.data(), &SearchNoteList::changed, this, &GlobalSearchView::notesChanged);
    // The starting count that notesChanged() compares against.
    m_noteCount = allNotes().size();
}

// The pending timer calls back into this object, so it is cancelled first. A list passed in may
// already be gone, hence the check before the close() that pairs with the open() in the
// constructor.
GlobalSearchView::~GlobalSearchView()
{
    disappear();
    if (m_notes)
        m_notes->close();
}

const std::vector<GlobalSearchView::NotePtr>& GlobalSearchView::allNotes() const
{
    return m_notes ? m_notes->notes() : kNoNotes;
}

// The early return also ends the round trip between the field and the model. The selection goes
// back to the first row at once, but the old rows stay until the text has settled.
void GlobalSearchView::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    setSelectedIndex(0);
    Q_EMIT searchTextChanged();
    restartSettling();
}

// Like the other filter setters, it recomputes without delay. Text still settling is not used yet;
// its own run follows.
void GlobalSearchView::setSearchScope(SearchScope scope)
{
    if (scope == m_searchScope)
        return;
    m_searchScope = scope;
    Q_EMIT filtersChanged();
    computeResults();
}

void GlobalSearchView::setDateRange(SearchDateRange range)
{
    if (range == m_dateRange)
        return;
    m_dateRange = range;
    Q_EMIT filtersChanged();
    computeResults();
}

void GlobalSearchView::setHasRecordingOnly(bool on)
{
    if (on == m_hasRecordingOnly)
        return;
    m_hasRecordingOnly = on;
    Q_EMIT filtersChanged();
    computeResults();
}

// Changes which notes may be seen but is no filter of the user's, so filtersChanged is not sent.
void GlobalSearchView::setTeamsEnabled(bool enabled)
{
    if (enabled == m_deps.teamsEnabled)
        return;
    m_deps.teamsEnabled = enabled;
    computeResults();
}

// Marks the palette as open, without which dismiss() does nothing. Rows for the last settled text
// appear immediately, and the settling run then picks up any text set since.
void GlobalSearchView::appear()
{
    m_presented = true;
    setSelectedIndex(0);
    computeResults();
    restartSettling();
}

// Cancels the pending run and nothing else: rows, text and the presented flag stay. Also used to
// restart the delay, so it must stay harmless when no timer is set.
void GlobalSearchView::disappear()
{
    if (m_settleTimer) {
        m_clock->cancel(*m_settleTimer);
        m_settleTimer.reset();
    }
}

// Signals real changes only and does not check the range; moveUp() and moveDown() keep within the
// rows, and activateSelection() checks for itself.
void GlobalSearchView::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Q_EMIT selectionChanged(index);
}

void GlobalSearchView::moveUp()
{
    if (m_selectedIndex > 0)
        setSelectedIndex(m_selectedIndex - 1);
}

// Stops at the last row rather than wrapping round. The size is made an int before 1 is taken off,
// so an empty list gives -1 and the test fails.
void GlobalSearchView::moveDown()
{
    if (m_selectedIndex < int(m_computedResults.size()) - 1)
        setSelectedIndex(m_selectedIndex + 1);
}

void GlobalSearchView::activateSelection()
{
    // Rows can become fewer while the selection stays, for example after a filter change, so the
    // index may point past the end.
    if (m_selectedIndex < 0 || m_selectedIndex >= int(m_computedResults.size()))
        return;
    // The row is copied: a callback may change the list or end the palette.
    const SearchResultType row = m_computedResults[size_t(m_selectedIndex)];
    // The callbacks are copied for the same reason as the row: once dismiss() has run, this object
    // may be gone, and the code below uses these locals alone.
    const auto onCommand = m_deps.onCommand;
    const auto onSelectNote = m_deps.onSelectNote;
    dismiss();
    if (row.isCommand()) {
        if (onCommand)
            onCommand(row.commandValue()->action);
    } else if (onSelectNote) {
        onSelectNote(row.noteValue());
    }
}

// Moves the selection first, so the highlight follows the click, then takes the same path as
// Return.
void GlobalSearchView::selectAndActivate(int index)
{
    setSelectedIndex(index);
    activateSelection();
}

void GlobalSearchView::dismiss()
{
    if (!m_presented)
        return;
    // Cleared before the signal and the callback go out, so a dismiss() called from either one
    // returns at once and the closing is reported once per appear().
    m_presented = false;
    disappear();
    Q_EMIT presentedChanged(false);
    if (m_deps.onDismiss)
        m_deps.onDismiss();
}

void GlobalSearchView::clearFilters()
{
    if (!hasActiveFilters())
        return;
    // Set directly rather than through the setters, which would signal and recompute up to three
    // times.
    m_searchScope = SearchScope::all;
    m_dateRange = SearchDateRange::anytime;
    m_hasRecordingOnly = false;
    Q_EMIT filtersChanged();
    computeResults();
}

bool GlobalSearchView::hasActiveFilters() const
{
    return m_searchScope != SearchScope::all || m_dateRange != SearchDateRange::anytime || m_hasRecordingOnly;
}

std::optional<QString> GlobalSearchView::headerAbove(int index) const
{
    // Headers belong to the idle list alone; a filtered list without text
    // carries none.
    if (!m_searchText.isEmpty() || !m_idleRows)
        return std::nullopt;
    // Recent notes come before commands in the idle list, so the first command marks the border.
    // With three notes, index 0 gets RECENT and index 3 COMMANDS; with no notes, index 0 gets
    // COMMANDS. Without commands the border is the list's size, which no row has.
    const auto commands = std::find_if(
        m_computedResults.begin(), m_computedResults.end(), [](const SearchResultType& r) { return r.isCommand(); });
    const int firstCommand = int(commands - m_computedResults.begin());
    if (index == 0 && firstCommand > 0)
        return QStringLiteral("RECENT");
    if (index == firstCommand && commands != m_computedResults.end())
        return QStringLiteral("COMMANDS");
    return std::nullopt;
}

QString GlobalSearchView::emptyStateText() const { return localizedFormat("No results for \"%@\"", { m_searchText }); }

QDateTime GlobalSearchView::now() const { return m_clock->now(); }

// Each call drops the run still waiting, so fast typing leads to one search, settleMs after the
// last change.
void GlobalSearchView::restartSettling()
{
    disappear();
    m_settleTimer = m_clock->schedule(settleMs, this, [this] {
        // The timer has fired, so its handle is dropped before the run and disappear() will not
        // try to cancel it.
        m_settleTimer.reset();
        settle();
    });
}

// Here the typed text becomes the searched text. The event is sent after the run because it
// reports the number of results, and not at all for empty text.
void GlobalSearchView::settle()
{
    m_debouncedSearchText = m_searchText;
    computeResults();
    if (m_searchText.isEmpty())
        return;
    // The query's length only, never its text.
    m_analytics->track(SearchEvents::Performed(
        qint64(graphemeCount(m_searchText)), qint64(m_computedResults.size()), SearchFilters::rawValue(m_searchScope)));
}

void GlobalSearchView::notesChanged()
{
    // Edits are seen at the next run; a note added or gone is seen at once.
    const size_t count = allNotes().size();
    if (count == m_noteCount)
        return;
    m_noteCount = count;
    computeResults();
}

// Gives the chosen range as milliseconds, start included and end excluded. No value means no limit
// on dates, which is the answer for "anytime" and also when the ICU calendar fails.
std::optional<std::pair<qint64, qint64>> GlobalSearchView::dateSpan(const QDateTime& now) const
{
    if (m_dateRange == SearchDateRange::anytime)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray zoneId = timeZone().id();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.data())));
    const icu::Locale icuLocale(locale().name().toLatin1().constData());
    // The calendar takes over the zone, hence release().
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), icuLocale, status));
    if (U_FAILURE(status) || !calendar)
        return std::nullopt;
    calendar->setTime(UDate(now.toMSecsSinceEpoch()), status);
    // Back to local midnight, where all three ranges start counting.
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    switch (m_dateRange) {
    case SearchDateRange::anytime:
        break;
    case SearchDateRange::today:
        break;
    case SearchDateRange::week: {
        // The locale's first weekday starts the week.
        const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
        // Days since the week began; adding 7 keeps the result from going negative. ICU counts
        // Sunday as 1, so with Monday (2) first, Wednesday (4) goes back 2 days and Sunday goes
        // back 6.
        const int back = (weekday - int(calendar->getFirstDayOfWeek(status)) + 7) % 7;
        calendar->add(UCAL_DATE, -back, status);
        break;
    }
    case SearchDateRange::month:
        calendar->set(UCAL_DATE, 1);
        break;
    }
    // Read before the calendar moves on, as the same object is used for the end.
    const UDate from = calendar->getTime(status);
    const UCalendarDateFields unit = m_dateRange == SearchDateRange::month ? UCAL_MONTH : UCAL_DATE;
    // The end is found by calendar steps, not by adding milliseconds, so months of different
    // lengths and days with a clock change come out right.
    calendar->add(unit, m_dateRange == SearchDateRange::week ? 7 : 1, status);
    const UDate to = calendar->getTime(status);
    // ICU calls do nothing once the status holds an error, so one check at the end covers them
    // all.
    if (U_FAILURE(status))
        return std::nullopt;
    return std::make_pair(qint64(from), qint64(to));
}

// Works from the settled text, not the live one. Without text or filters it lists recent notes and
// then all commands; otherwise it lists commands whose name matches and then the best notes. The
// selection is left as it is.
void GlobalSearchView::computeResults()
{
    // The visibility rule is asked note by note rather than through a copy
    // of the list: the same notes in the same order, without touching every
    // note's count of owners twice more per run.
    const QSet<QUuid> noTeamWorkspaces;
    const auto visible = [&](const NotePtr& note) {
        return AppFeatureAccess::isNoteVisible(*note, m_deps.teamsEnabled, noTeamWorkspaces);
    };
    const auto& commands = SearchCommand::all();
    std::vector<SearchResultType> rows;

    if (m_debouncedSearchText.isEmpty() && !hasActiveFilters()) {
        rows.reserve(size_t(recentLimit) + commands.size());
        // Takes the notes in the order of the list. Hidden notes are passed over and do not use up
        // the limit.
        for (const auto& note : allNotes()) {
            if (rows.size() == size_t(recentLimit))
                break;
            if (visible(note))
                rows.push_back(SearchResultType::recent(note));
        }
        for (const auto& command : commands)
            rows.push_back(SearchResultType::command(command));
        // Scores and snippets of an earlier search must not show up on idle rows.
        m_lastScoredResults.clear();
        m_computedResults = std::move(rows);
        m_idleRows = true;
        Q_EMIT resultsChanged();
        return;
    }

    // Lowered once here and compared with the notes' own lowered texts, so no note is converted
    // during the scan.
    const QString query = SearchLowercase::of(m_debouncedSearchText);
    const SearchSignature signature = SearchSignature::of(query);
    const QDateTime now = m_clock->now();
    const auto span = dateSpan(now);
    std::vector<ScoredNote> hits;
    const auto& notes = allNotes();
    for (size_t i = 0; i < notes.size(); ++i) {
        const NotePtr& note = notes[i];
        if (!visible(note))
            continue;
        if (span) {
            const qint64 at = note->updatedAt().toMSecsSinceEpoch();
            // The end is excluded, so a note saved exactly at midnight belongs to the new day
            // alone.
            if (at < span->first || at >= span->second)
                continue;
        }
        if (m_hasRecordingOnly && note->recordingCount() == 0)
            continue;
        if (m_debouncedSearchText.isEmpty()) {
            // With filters but no text every note that passes is a hit. All scores are 0, so the
            // sort leaves them in list order, and no snippet is made.
            hits.push_back({ note, MatchType::contentMatch, 0, std::nullopt });
            continue;
        }
        // The scopes for a single field give each hit the same score, so those hits keep the
        // list's order as well. Only "all" weighs kind of match and age.
        switch (m_searchScope) {
        case SearchScope::all:
            if (auto hit = scoreNote(i, query, signature, now))
                hits.push_back(std::move(*hit));
            break;
        case SearchScope::titles:
            if (containsExactly(note->titleForSearch(), query))
                hits.push_back({ note, MatchType::titleContains, 60, std::nullopt });
            break;
        case SearchScope::notes:
            if (notesHold(i, query, signature))
                hits.push_back({ note, MatchType::contentMatch, 40, std::nullopt });
            break;
        case SearchScope::transcriptions:
            if (transcriptHolds(i, query, signature))
                hits.push_back({ note, MatchType::transcription, 20, std::nullopt });
            break;
        }
    }
    // Sorted before the cut below, so the rows go to the best hits and not to the first ones
    // found.
    sortByScore(hits);
    // Only the hits that get a row show a snippet, so only theirs is made:
    // excerpting every hit of a large library cost more than the scan.
    const size_t shown = std::min(hits.size(), size_t(noteRowLimit));
    if (!m_debouncedSearchText.isEmpty()) {
        for (size_t i = 0; i < shown; ++i)
            attachSnippet(hits[i], query);
    }

    if (!m_debouncedSearchText.isEmpty()) {
        // Commands go above the notes and depend on the text alone; scope, date and recording
        // filters do not hold them back.
        for (const auto& command : commands)
            if (command.loweredName.contains(query))
                rows.push_back(SearchResultType::command(command));
    }
    // Must run before the hits are moved into the map below, which leaves their note pointers
    // empty.
    for (size_t i = 0; i < shown; ++i)
        rows.push_back(SearchResultType::note(hits[i].note));
    // Holds all hits, including those past the row limit, which carry no snippet.
    QHash<QUuid, ScoredNote> map;
    map.reserve(qsizetype(hits.size()));
    for (auto& hit : hits) {
        // Read before the move: within one call the hit could be moved away before its id is
        // taken.
        const QUuid id = hit.note->id();
        map.insert(id, std::move(hit));
    }
    m_lastScoredResults = std::move(map);
    m_computedResults = std::move(rows);
    m_idleRows = false;
    // Sent last, since listeners read the rows, scores and headers straight back.
    Q_EMIT resultsChanged();
}

// The signature test comes first because a "no" there spares reading the text; a "yes" is still
// confirmed by the full comparison. m_notes is used without a check because the index comes from a
// loop over that same list.
bool GlobalSearchView::notesHold(size_t index, const QString& loweredQuery, const SearchSignature& signature) const
{
    return m_notes->notesMayContain(index, signature)
        && containsExactly(m_notes->notes()[index]->userNotesForSearch(), loweredQuery);
}

// Same two steps as notesHold(), on the transcript text.
bool GlobalSearchView::transcriptHolds(
    size_t index, const QString& loweredQuery, const SearchSignature& signature) const
{
    return m_notes->transcriptMayContain(index, signature)
        && containsExactly(m_notes->notes()[index]->mergedTextForSearch(), loweredQuery);
}

// Tries the fields from the strongest match to the weakest, and the first hit decides, so an equal
// title is not taken for a mere prefix. Base scores lie 20 apart and the bonus for recent notes is
// at most 10, so a weaker kind of match cannot overtake a stronger one: a prefix hit 3 days old
// gets 87, a title hit updated just now 70.
std::optional<GlobalSearchView::ScoredNote> GlobalSearchView::scoreNote(
    size_t index, const QString& loweredQuery, const SearchSignature& signature, const QDateTime& now) const
{
    const NotePtr& note = m_notes->notes()[index];
    const QString& title = note->titleForSearch();
    MatchType type;
    double base;
    if (title == loweredQuery) {
        type = MatchType::titleExact;
        base = 100;
    } else if (title.startsWith(loweredQuery)) {
        type = MatchType::titlePrefix;
        base = 80;
    } else if (containsExactly(title, loweredQuery)) {
        type = MatchType::titleContains;
        base = 60;
    } else if (notesHold(index, loweredQuery, signature)) {
        type = MatchType::contentMatch;
        base = 40;
    } else if (transcriptHolds(index, loweredQuery, signature)) {
        type = MatchType::transcription;
        base = 20;
    } else {
        return std::nullopt;
    }
    // A date ahead of now (another device's clock) counts as now, so the
    // bonus stays at most 10.
    const double days = std::max(0.0, double(note->updatedAt().msecsTo(now)) / 86'400'000.0);
    // Loses one point per day and part of a day: 2.5 days leave 7.5, and from 10 days on nothing
    // is left.
    const double bonus = std::max(0.0, 10.0 - days);
    // The snippet stays empty here; attachSnippet() fills it for the hits that get a row.
    return ScoredNote { note, type, base + bonus, std::nullopt };
}

// Hands over the text as written together with its lowered form: the match is looked up in the
// second and the excerpt cut from the first.
void GlobalSearchView::attachSnippet(ScoredNote& hit, const QString& loweredQuery)
{
    // The excerpt comes from the field that matched; title hits have none.
    if (hit.matchType == MatchType::contentMatch)
        hit.contextSnippet = makeContextSnippet(hit.note->userNotes(), hit.note->userNotesForSearch(), loweredQuery);
    else if (hit.matchType == MatchType::transcription)
        hit.contextSnippet = makeContextSnippet(hit.note->mergedText(), hit.note->mergedTextForSearch(), loweredQuery);
}

// For texts without a stored lowered form; it makes both forms itself.
std::optional<QString> GlobalSearchView::makeContextSnippet(const QString& text, const QString& query)
{
    return makeContextSnippet(text, SearchLowercase::of(text), SearchLowercase::of(query));
}

// Cuts the surroundings of the first match. Places are counted in characters, not code units, so
// the cut does not split one. A match at character 100 with a query of 5 gives characters 70 up to
// 155, with an ellipsis at each end where text was left out.
std::optional<QString> GlobalSearchView::makeContextSnippet(
    const QString& text, const QString& loweredText, const QString& loweredQuery)
{
    if (loweredQuery.isEmpty())
        return std::nullopt;
    const qsizetype at = loweredText.indexOf(loweredQuery);
    if (at < 0)
        return std::nullopt;
    // Where the match starts, in characters; the forms keep the characters
    // of the text, so the count holds for the text itself.
    const qsizetype start = graphemeCount(loweredText.left(at));
    const qsizetype from = std::max<qsizetype>(0, start - kSnippetBefore);
    const qsizetype wanted = start + graphemeCount(loweredQuery) + kSnippetAfter;
    // One character more than the excerpt tells whether text follows it.
    const QList<qsizetype> ends = graphemeEnds(text, wanted + 1);
    // A text that ends early has fewer ends than wanted, and the excerpt then stops with the text.
    const qsizetype to = std::min(wanted, ends.size());
    // Nothing is left to cut when the text has no more characters than come before the excerpt.
    if (from >= to)
        return std::nullopt;
    // A character starts where the one before it ends, hence from - 1; the first has none before
    // it and starts at 0.
    const qsizetype fromUnit = from == 0 ? 0 : ends[from - 1];
    const qsizetype toUnit = ends[to - 1];
    QString excerpt = text.mid(fromUnit, toUnit - fromUnit);
    // Done before trimming, so line breaks at the edges are trimmed away too.
    excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qsizetype left = 0;
    qsizetype right = excerpt.size();
    while (left < right && isTrimmed(excerpt.at(left)))
        ++left;
    while (right > left && isTrimmed(excerpt.at(right - 1)))
        --right;
    excerpt = excerpt.mid(left, right - left);
    // A match at character 30 still shows the text from its start and gets no ellipsis; at 31 one
    // character is left out and it does.
    if (start - kSnippetBefore > 0)
        excerpt.prepend(kEllipsis);
    // The one extra end asked for above is present only if the text goes on after the excerpt.
    if (to < ends.size())
        excerpt.append(kEllipsis);
    return excerpt;
}

// Highest score first. The sort is stable, so notes with equal scores stay in the order of the
// note list, which single-field scopes and searches by filter alone depend on.
void GlobalSearchView::sortByScore(std::vector<ScoredNote>& hits)
{
    std::stable_sort(
        hits.begin(), hits.end(), [](const ScoredNote& a, const ScoredNote& b) { return a.score > b.score; });
}

} // namespace corvane
