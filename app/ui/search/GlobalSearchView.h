#pragma once

#include "app/ui/search/SearchFilters.h"
#include "app/ui/search/SearchResultType.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AnalyticsService;
class Clock;
class Note;
class SearchNoteList;
class SearchSignature;
class StoreChangeWatcher;

// The search palette without its widgets: the query and its settling, the
// filters, the rows and every scored hit, the selection, and what a chosen
// row hands back. It changes no stored data. Main thread.
class GlobalSearchView final : public QObject {
    Q_OBJECT
public:
    using NotePtr = std::shared_ptr<Note>;

    // How a note matched; no ordering of results uses it.
    enum class MatchType { titleExact, titlePrefix, titleContains, contentMatch, transcription };

    struct ScoredNote {
        NotePtr note;
        MatchType matchType = MatchType::contentMatch;
        double score = 0; // higher first
        std::optional<QString> contextSnippet; // none for title and filter-only hits
    };

    static constexpr qint64 settleMs = 250;
    static constexpr int recentLimit = 5;
    static constexpr int noteRowLimit = 10;

    struct Dependencies {
        StoreChangeWatcher* watcher = nullptr; // required: its context is searched
        // The notes, kept by the host from one opening to the next; when
        // null the palette reads its own.
        SearchNoteList* notes = nullptr;
        Clock* clock = nullptr; // system when null
        AnalyticsService* analytics = nullptr; // shared when null
        std::function<void(const NotePtr&)> onSelectNote;
        std::function<void(SearchCommandAction)> onCommand;
        // The palette closes itself (the host's flag becomes false).
        std::function<void()> onDismiss;
        bool teamsEnabled = false;
        // The user's calendar and time zone for the date filter and the
        // dates shown; the system's when unset.
        std::optional<QLocale> locale;
        std::optional<QTimeZone> timeZone;
    };

    explicit GlobalSearchView(Dependencies dependencies, QObject* parent = nullptr);
    ~GlobalSearchView() override;

    // State.
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const QString& debouncedSearchText() const { return m_debouncedSearchText; }
    int selectedIndex() const { return m_selectedIndex; }
    SearchScope searchScope() const { return m_searchScope; }
    void setSearchScope(SearchScope scope);
    SearchDateRange dateRange() const { return m_dateRange; }
    void setDateRange(SearchDateRange range);
    bool hasRecordingOnly() const { return m_hasRecordingOnly; }
    void setHasRecordingOnly(bool on);
    bool teamsEnabled() const { return m_deps.teamsEnabled; }
    void setTeamsEnabled(bool enabled);
    bool isPresented() const { return m_presented; }
    bool isSettling() const { return m_settleTimer.has_value(); }
    // Every hit of the last run; only those with a row carry their snippet.
    const QHash<QUuid, ScoredNote>& lastScoredResults() const { return m_lastScoredResults; }
    const std::vector<SearchResultType>& computedResults() const { return m_computedResults; }
    // The palette's notes: live, not deleted, newest change first.
    const std::vector<NotePtr>& allNotes() const;

    // The palette came on the screen: index 0 and the idle list at once,
    // and the settling of the (empty) text started.
    void appear();
    // It left the screen: a pending settling is dropped.
    void disappear();

    // Keys and clicks.
    void moveUp();
    void moveDown();
    void activateSelection();
    void selectAndActivate(int index);
    void dismiss();
    void clearFilters();
    bool hasActiveFilters() const;

    // The section header above row `index` ("Recent", "Commands"), if any.
    std::optional<QString> headerAbove(int index) const;
    // The empty list's message, quoting the live text.
    QString emptyStateText() const;
    // Now, the locale and the time zone the dates are shown with.
    QDateTime now() const;
    QLocale locale() const { return m_deps.locale.value_or(QLocale()); }
    QTimeZone timeZone() const { return m_deps.timeZone.value_or(QTimeZone::systemTimeZone()); }

    // The computation: reads the notes, the filters and the settled text,
    // writes the rows and the hit map.
    void computeResults();
    // An excerpt of `text` around the first match of `query` ignoring case,
    // counted in user-perceived characters.
    static std::optional<QString> makeContextSnippet(const QString& text, const QString& query);
    // The same with `text` already in the search's form.
    static std::optional<QString> makeContextSnippet(
        const QString& text, const QString& loweredText, const QString& loweredQuery);
    // Highest score first; equal scores keep their order.
    static void sortByScore(std::vector<ScoredNote>& hits);

Q_SIGNALS:
    void searchTextChanged();
    void filtersChanged();
    void resultsChanged();
    void selectionChanged(int index);
    void presentedChanged(bool presented);

private:
    // The note at `index` of the notes scored against the query in the
    // search's form (100/80/60/40/20 by where it matched, plus up to 10 for
    // recency), without the snippet, which only the hits shown get; none
    // when it does not match.
    std::optional<ScoredNote> scoreNote(
        size_t index, const QString& loweredQuery, const SearchSignature& signature, const QDateTime& now) const;
    // Whether the note at `index` holds the query in its note text, or in
    // its transcript; the signature spares most scans.
    bool notesHold(size_t index, const QString& loweredQuery, const SearchSignature& signature) const;
    bool transcriptHolds(size_t index, const QString& loweredQuery, const SearchSignature& signature) const;
    // The snippet of a note-text or transcript hit, from the field it matched.
    static void attachSnippet(ScoredNote& hit, const QString& loweredQuery);
    void setSelectedIndex(int index);
    void restartSettling();
    void settle();
    void notesChanged();
    // The calendar span of the date filter around `now`, as [from, to).
    std::optional<std::pair<qint64, qint64>> dateSpan(const QDateTime& now) const;

    Dependencies m_deps;
    Clock* m_clock;
    AnalyticsService* m_analytics;
    std::unique_ptr<SearchNoteList> m_ownNotes;
    QPointer<SearchNoteList> m_notes;
    size_t m_noteCount = 0;
    QString m_searchText;
    QString m_debouncedSearchText;
    int m_selectedIndex = 0;
    SearchScope m_searchScope = SearchScope::all;
    SearchDateRange m_dateRange = SearchDateRange::anytime;
    bool m_hasRecordingOnly = false;
    bool m_presented = true;
    QHash<QUuid, ScoredNote> m_lastScoredResults;
    std::vector<SearchResultType> m_computedResults;
    bool m_idleRows = false; // the rows are the idle list
    std::optional<quint64> m_settleTimer;
};

} // namespace corvane
