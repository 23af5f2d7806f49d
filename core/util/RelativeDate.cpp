/*
 * Turns a date into locale-aware text: by its distance in calendar days from now, as a plain date
 * and time, or as a count of the largest whole unit that fits. The work rests on a
 * DateFormattingContext, which fixes the current time, locale and time zone for one call. Apart
 * from the unit count, dates and times go through a per-thread cache that builds an ICU formatter
 * on first use and falls back to ISO text when ICU cannot supply one.
 */
#include "core/util/RelativeDate.h"

#include "core/async/Clock.h"
#include "core/util/Localized.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>

namespace corvane {

namespace {

// The number of each value goes into the cache key. Template cases let the locale choose order and
// clock; fixed cases keep their pattern in every locale.
enum class Format {
    shortTime,
    mediumDate,
    mediumDateShortTime,
    fullDateShortTime,
    templateJm,
    templateMMMd,
    fixedWeekday,
    fixedMonthDay,
};

icu::Locale icuLocale(const QLocale& locale)
{
    // Qt names this locale "C", so it is mapped by hand to ICU's POSIX locale; others pass on
    // their name, such as "de_DE".
    if (locale.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    return icu::Locale(locale.name().toLatin1().constData());
}

// Gives null when ICU fails, and the caller must then produce other text. The time zone is left
// for the caller to set.
std::unique_ptr<icu::DateFormat> makeFormat(Format format, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // The skeleton names the fields and the locale arranges them: "jm" can give "3:04 PM" or
    // "15:04", and "MMMd" gives "Jan 5" in US English but "5 Jan" in British English.
    const auto fromTemplate = [&](const char16_t* skeleton) -> std::unique_ptr<icu::DateFormat> {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status))
            return nullptr;
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        return std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    };
    std::unique_ptr<icu::DateFormat> result;
    switch (format) {
    case Format::shortTime:
        result.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        break;
    case Format::mediumDate:
        result.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
        break;
    case Format::mediumDateShortTime:
        result.reset(
            icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
        break;
    case Format::fullDateShortTime:
        result.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort, locale));
        break;
    case Format::templateJm:
        result = fromTemplate(u"jm");
        break;
    case Format::templateMMMd:
        result = fromTemplate(u"MMMd");
        break;
    case Format::fixedWeekday:
        result = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"EEEE"), locale, status);
        break;
    case Format::fixedMonthDay:
        // Month first in every locale: 5 January is "1/5" even where the day usually leads.
        result = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"M/d"), locale, status);
        break;
    }
    return U_SUCCESS(status) ? std::move(result) : nullptr;
}

QString fromIcu(const icu::UnicodeString& text)
{
    // ICU's buffer need not end in a zero, so the length is passed along; QString copies the
    // units.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The caller owns the result and must hand it to an ICU object that adopts it. An id ICU does not
// know gives a zone that acts as GMT, not null.
icu::TimeZone* icuTimeZone(const QTimeZone& zone)
{
    const QByteArray id = zone.id();
    return icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(id.constData(), int32_t(id.size()))));
}

// Building ICU formatters is costly and lists format many dates, so each
// thread keeps the ones it has made. Formatters are not shared across threads.
class FormatterCache {
public:
    QString format(Format format, const QDateTime& date, const DateFormattingContext& context)
    {
        // For example, templateJm in US English for Berlin is "4|en_US|Europe/Berlin". The current
        // time is left out because the formatted text does not depend on it.
        const QString key = QStringLiteral("%1|%2|%3")
                                .arg(int(format))
                                .arg(context.locale.name(), QString::fromLatin1(context.timeZone.id()));
        auto it = m_formats.find(key);
        if (it == m_formats.end()) {
            auto made = makeFormat(format, icuLocale(context.locale));
            if (made)
                made->adoptTimeZone(icuTimeZone(context.timeZone));
            // A null result is stored too, so a failed build is not repeated for the same key.
            it = m_formats.emplace(key, std::move(made)).first;
        }
        if (!it->second)
            return date.toTimeZone(context.timeZone).toString(Qt::ISODate);
        icu::UnicodeString out;
        it->second->format(UDate(date.toMSecsSinceEpoch()), out);
        return fromIcu(out);
    }

    // The locale decides which day starts a week and the zone where a day begins. An ICU failure
    // counts as a different week, so the caller shows the date instead of a weekday.
    bool sameWeek(const QDateTime& a, const QDateTime& b, const DateFormattingContext& context)
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(
            icu::Calendar::createInstance(icuTimeZone(context.timeZone), icuLocale(context.locale), status));
        if (U_FAILURE(status))
            return false;
        const auto week = [&](const QDateTime& date) {
            calendar->setTime(UDate(date.toMSecsSinceEpoch()), status);
            // The week number is paired with the year that week belongs to, not the calendar year.
            // By US rules 31 December 2024 and 1 January 2025 are both week 1 of 2025 and so
            // match.
            return std::make_pair(calendar->get(UCAL_YEAR_WOY, status), calendar->get(UCAL_WEEK_OF_YEAR, status));
        };
        const auto weekA = week(a);
        const auto weekB = week(b);
        return U_SUCCESS(status) && weekA == weekB;
    }

private:
    std::map<QString, std::unique_ptr<icu::DateFormat>> m_formats;
};

FormatterCache& cache()
{
    thread_local FormatterCache formatters;
    return formatters;
}

} // namespace

DateFormattingContext DateFormattingContext::current(const Clock& clock)
{
    return { clock.now(), QLocale(), QTimeZone::systemTimeZone() };
}

DateFormattingContext DateFormattingContext::current() { return current(Clock::system()); }

QString relativeString(const QDateTime& date, RelativeDateStyle style, const DateFormattingContext& context)
{
    // Calendar days in the context's zone are compared, not elapsed hours: at 00:10, something
    // from 23:50 is already "Yesterday" after twenty minutes.
    const QDate day = date.toTimeZone(context.timeZone).date();
    const QDate today = context.now.toTimeZone(context.timeZone).date();
    const bool isToday = day == today;
    const bool isYesterday = day == today.addDays(-1);
    auto& formats = cache();
    const auto format = [&](Format f) { return formats.format(f, date, context); };
    const QString separator = QStringLiteral(", ");

    switch (style) {
    case RelativeDateStyle::withTime:
        if (isToday)
            return localized("Today") + separator + format(Format::shortTime);
        if (isYesterday)
            return localized("Yesterday") + separator + format(Format::shortTime);
        return format(Format::mediumDateShortTime);
    case RelativeDateStyle::weekdayRelative:
        if (isToday)
            return localized("Today") + separator + format(Format::templateJm);
        if (isYesterday)
            return localized("Yesterday");
        // Tested after today and yesterday, which would match as well. A later day of the current
        // week also shows just its weekday.
        if (formats.sameWeek(date, context.now, context))
            return format(Format::fixedWeekday);
        return format(Format::mediumDate);
    case RelativeDateStyle::timeOrShortDate:
        if (isToday)
            return format(Format::templateJm);
        if (isYesterday)
            return localized("Yesterday");
        return format(Format::templateMMMd);
    case RelativeDateStyle::compact:
        if (isToday)
            return format(Format::templateJm);
        if (isYesterday)
            return localized("Yest");
        return format(Format::fixedMonthDay);
    case RelativeDateStyle::timeOnly:
        break;
    }
    return format(Format::templateJm);
}

QString mediumDateShortTimeString(const QDateTime& date, const DateFormattingContext& context)
{
    return cache().format(Format::mediumDateShortTime, date, context);
}

QString fullDateShortTimeString(const QDateTime& date, const DateFormattingContext& context)
{
    return cache().format(Format::fullDateShortTime, date, context);
}

QString shortRelativeDateTimeString(const QDateTime& date, const DateFormattingContext& context)
{
    struct Unit {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    // Must run from largest to smallest, because the search stops at the first unit that fits.
    // Years and months have fixed lengths, so 360 days reads as 12 months.
    static constexpr Unit units[] = {
        { 365 * 86400, UDAT_REL_UNIT_YEAR },
        { 30 * 86400, UDAT_REL_UNIT_MONTH },
        { 7 * 86400, UDAT_REL_UNIT_WEEK },
        { 86400, UDAT_REL_UNIT_DAY },
        { 3600, UDAT_REL_UNIT_HOUR },
        { 60, UDAT_REL_UNIT_MINUTE },
        { 1, UDAT_REL_UNIT_SECOND },
    };
    // Negative for a past date. Ninety minutes ago is -5400, which picks the hour, and -5400 /
    // 3600 truncates to -1, one hour ago.
    const qint64 offset = context.now.secsTo(date);
    // An offset of 0 fits no unit and stays with seconds.
    Unit chosen = units[6];
    for (const Unit& u : units) {
        if (std::llabs(offset) >= u.seconds) {
            chosen = u;
            break;
        }
    }
    // ICU calls do nothing once the status holds a failure, so one check after formatting covers
    // the constructor too.
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(
        icuLocale(context.locale), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    // Whole units, truncated toward zero.
    formatter.format(double(offset / chosen.seconds), chosen.unit, text, status);
    if (U_FAILURE(status))
        return QLocale().toString(date.toTimeZone(context.timeZone), QLocale::ShortFormat);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString relativeString(const QDateTime& date, RelativeDateStyle style)
{
    return relativeString(date, style, DateFormattingContext::current());
}

} // namespace corvane
