/*
 * Maps each search scope and date range to its English text, localized label and symbol name, and
 * keeps no state. The two rawOf overloads are the single source of the text: rawValue returns it
 * untranslated and label hands it to localized(). Editing one of those literals therefore changes
 * the raw value and the lookup key together.
 */
#include "app/ui/search/SearchFilters.h"

#include "core/util/Localized.h"

namespace corvane {

namespace {

const char* rawOf(SearchScope scope)
{
    switch (scope) {
    case SearchScope::all:
        return "All";
    case SearchScope::titles:
        return "Titles";
    case SearchScope::notes:
        return "Notes";
    case SearchScope::transcriptions:
        return "Transcriptions";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which then reads as
    // the unfiltered choice.
    return "All";
}

const char* rawOf(SearchDateRange range)
{
    switch (range) {
    case SearchDateRange::anytime:
        return "Any time";
    case SearchDateRange::today:
        return "Today";
    case SearchDateRange::week:
        return "This week";
    case SearchDateRange::month:
        return "This month";
    }
    return "Any time";
}

} // namespace

QString SearchFilters::rawValue(SearchScope scope) { return QString::fromLatin1(rawOf(scope)); }
QString SearchFilters::rawValue(SearchDateRange range) { return QString::fromLatin1(rawOf(range)); }
// The English text itself is the key, so SearchScope::titles looks up "Titles".
QString SearchFilters::label(SearchScope scope) { return localized(rawOf(scope)); }
QString SearchFilters::label(SearchDateRange range) { return localized(rawOf(range)); }

QString SearchFilters::icon(SearchScope scope)
{
    switch (scope) {
    case SearchScope::all:
        return QStringLiteral("magnifyingglass");
    case SearchScope::titles:
        return QStringLiteral("textformat");
    case SearchScope::notes:
        return QStringLiteral("note.text");
    case SearchScope::transcriptions:
        return QStringLiteral("waveform");
    }
    // A value outside the enumerators gets a null string here, where rawOf falls back to "All".
    return {};
}

QString SearchFilters::icon(SearchDateRange range)
{
    switch (range) {
    case SearchDateRange::anytime:
        return QStringLiteral("calendar");
    case SearchDateRange::today:
        return QStringLiteral("sun.max");
    case SearchDateRange::week:
        return QStringLiteral("calendar.badge.clock");
    case SearchDateRange::month:
        return QStringLiteral("calendar.circle");
    }
    return {};
}

} // namespace corvane
