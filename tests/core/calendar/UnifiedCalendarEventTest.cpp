/*
 * Pins the rules that let events from two calendar sources share one list: how an event gets a
 * stable ID, when a past event drops out, which neighbours count as the same meeting and in what
 * order events are listed. The expected IDs are literal digests, so a change to the hashed text or
 * to the arithmetic breaks them. Relevance and merging are checked on both sides of their limits,
 * with times counted in seconds from a fixed moment.
 */
#include "core/calendar/UnifiedCalendarEvent.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(UnifiedCalendarEventId, IsTheSourceAndTheDjb2OfSourceTitleAndStartMinute)
{
    EXPECT_EQ(UnifiedCalendarEvent::makeID(CalendarSource::apple, QStringLiteral("abc"), std::nullopt),
        QStringLiteral("apple_10473972709531658838"));
    EXPECT_EQ(UnifiedCalendarEvent::makeID(CalendarSource::google, QStringLiteral("Standup"), std::nullopt),
        QStringLiteral("google_7937281746986611450"));
    // The start minute in local time, without leading zeros: "2026-1-5-9-30".
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 30), Qt::LocalTime);
    EXPECT_EQ(UnifiedCalendarEvent::makeID(CalendarSource::google, QStringLiteral("abc"), start),
        QStringLiteral("google_3985652881962802310"));
    // 30 s later is still 9:30, so the ID stays; 60 s later is 9:31 and the ID changes.
    EXPECT_EQ(UnifiedCalendarEvent::makeID(CalendarSource::google, QStringLiteral("abc"), start.addSecs(30)),
        QStringLiteral("google_3985652881962802310"));
    EXPECT_NE(UnifiedCalendarEvent::makeID(CalendarSource::google, QStringLiteral("abc"), start.addSecs(60)),
        QStringLiteral("google_3985652881962802310"));
    // The raw names are capitalised and matched by case, unlike the lower-case prefix of an ID, so
    // one spelling can't stand in for the other.
    EXPECT_EQ(toRaw(CalendarSource::google), QStringLiteral("Google"));
    EXPECT_EQ(fromRaw<CalendarSource>(QStringLiteral("Apple")), CalendarSource::apple);
    EXPECT_FALSE(fromRaw<CalendarSource>(QStringLiteral("apple")).has_value());
}

TEST(UnifiedCalendarEventList, RelevanceOrderAndDuplicates)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);
    // Offsets are seconds from now, negative for the past; std::nullopt leaves that date unset.
    const auto event = [&](const char* title, std::optional<qint64> startOffset, std::optional<qint64> endOffset,
                           CalendarSource source = CalendarSource::apple) {
        UnifiedCalendarEvent e;
        e.title = QString::fromUtf8(title);
        if (startOffset)
            e.startDate = now.addSecs(*startOffset);
        if (endOffset)
            e.endDate = now.addSecs(*endOffset);
        e.source = source;
        return e;
    };
    struct Relevance {
        const char* name;
        UnifiedCalendarEvent event;
        bool relevant;
    };
    // Ends a day ahead and would pass on that alone, so its false comes from the all-day flag.
    UnifiedCalendarEvent allDay = event("holiday", 0, 86400);
    allDay.isAllDay = true;
    const Relevance relevance[] = {
        { "ended 59 min ago", event("a", -7200, -59 * 60), true },
        { "ended 61 min ago", event("a", -7200, -61 * 60), false },
        { "ended exactly an hour ago", event("a", -7200, -3600), false },
        { "no end, started 119 min ago", event("a", -119 * 60, std::nullopt), true },
        { "no end, started 2 h ago", event("a", -7200, std::nullopt), false },
        { "no start", event("a", std::nullopt, 600), false },
        { "all-day", allDay, false },
    };
    // With 3600 s of grace the end must lie less than an hour back: -3540 passes, -3600 doesn't.
    // Without an end the start must be under 7200 s old, so -7140 passes and -7200 fails.
    for (const Relevance& c : relevance)
        EXPECT_EQ(c.event.isStillRelevant(now, 3600), c.relevant) << c.name;

    struct Merge {
        const char* name;
        std::vector<UnifiedCalendarEvent> sorted;
        QStringList kept; // "<title>/<source>"
    };
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    const Merge merges[] = {
        { "299 s apart", { event("Sync", 0, 1800), event("Sync", 299, 1800, CalendarSource::google) },
            { "Sync/Apple" } },
        { "300 s apart", { event("Sync", 0, 1800), event("Sync", 300, 1800, CalendarSource::google) },
            { "Sync/Apple", "Sync/Google" } },
        { "titles differ in case", { event("Sync", 0, 1800), event("sync", 0, 1800, CalendarSource::google) },
            { "Sync/Apple", "sync/Google" } },
        { "no starts", { event("Sync", std::nullopt, 1), event("Sync", std::nullopt, 1) },
            { "Sync/Apple", "Sync/Apple" } },
    };
    // Two events merge when their titles match, case included, and their starts are less than 300
    // s apart; the earlier one is kept. Events without a start stay separate even when otherwise
    // alike.
    for (const Merge& c : merges) {
        QStringList kept;
        for (const auto& e : UnifiedCalendarEvent::removingDuplicates(c.sorted))
            kept << e.title + QLatin1Char('/') + toRaw(e.source);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
    UnifiedCalendarEvent a = event("x", 0, 1);
    a.title = composed;
    UnifiedCalendarEvent b = event("x", 10, 1, CalendarSource::google);
    // The same visible title, once with a single accented letter and once with a combining accent.
    // The code units differ, so a plain string comparison would keep both events.
    b.title = decomposed;
    EXPECT_EQ(UnifiedCalendarEvent::removingDuplicates({ a, b }).size(), 1u);

    std::vector<UnifiedCalendarEvent> list { event("none", std::nullopt, 1), event("late", 600, 1),
        event("apple", 0, 1), event("google", 0, 1, CalendarSource::google) };
    // An event without a start goes to the end, though it is listed first here; "apple" and
    // "google" start together and stay in that order.
    std::stable_sort(list.begin(), list.end(), &UnifiedCalendarEvent::startsBefore);
    QStringList order;
    for (const auto& e : list)
        order << e.title;
    EXPECT_EQ(order, QStringList({ "apple", "google", "late", "none" }));

    // Both rows come back whether connected or not, Apple first, and only a connected source has
    // an account name.
    const auto rows = CalendarIntegration::rows(true, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, QStringLiteral("apple"));
    EXPECT_EQ(rows[0].accountName, QStringLiteral("System Calendar"));
    EXPECT_EQ(rows[1].id, QStringLiteral("google"));
    EXPECT_FALSE(rows[1].accountName.has_value());
    EXPECT_EQ(CalendarIntegration::rows(false, true)[1].accountName, QStringLiteral("Google Calendar"));
}

} // namespace
} // namespace corvane
