#pragma once

#include <QString>

namespace corvane {

// The field a search matches against.
enum class SearchScope { all, titles, notes, transcriptions };
// A filter on when a note last changed, in calendar units of the user's
// calendar (not the last 7 or 30 days).
enum class SearchDateRange { anytime, today, week, month };

// The filters' labels and symbols, as the pills and menus show them.
class SearchFilters {
public:
    SearchFilters() = delete;

    // "All", "Titles", "Notes", "Transcriptions": also the value analytics
    // reports and the label's string-table key.
    static QString rawValue(SearchScope scope);
    // "Any time", "Today", "This week", "This month".
    static QString rawValue(SearchDateRange range);
    static QString label(SearchScope scope);
    static QString label(SearchDateRange range);
    static QString icon(SearchScope scope);
    static QString icon(SearchDateRange range);

    static constexpr SearchScope scopes[] = { SearchScope::all, SearchScope::titles, SearchScope::notes,
        SearchScope::transcriptions };
    static constexpr SearchDateRange dateRanges[] = { SearchDateRange::anytime, SearchDateRange::today,
        SearchDateRange::week, SearchDateRange::month };
};

} // namespace corvane
