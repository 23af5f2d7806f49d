/*
 * Checks the navigation destinations, with their texts and their order in the sidebar, and the
 * process-wide object that broadcasts navigation requests as Qt signals. The destination tests are
 * plain lookups without state. The coordinator test works on the one shared instance, so what it
 * connects there has to be gone before its local variables are.
 */
#include "app/models/NavigationCoordinator.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

TEST(NavigationItem, RawValuesTitlesIconsAndTooltips)
{
    struct Row {
        NavigationItem item;
        const char* raw;
        const char* title;
        const char* icon;
        const char* tooltip;
    };
    // Rows stand in the order in which allCases lists the items, because the loop pairs them by
    // index. A new item needs its row at the same position.
    const Row rows[] = {
        { NavigationItem::notes, "Notes", "Notes", "note.text", "Notes (Ctrl+2)" },
        { NavigationItem::favorites, "Favorites", "Favorites", "star.fill", "Favorites" },
        { NavigationItem::transcriptions, "Transcriptions", "Transcriptions", "waveform", "Transcriptions (Ctrl+3)" },
        { NavigationItem::dashboard, "Dashboard", "Dashboard", "house.fill", "Dashboard (Ctrl+1)" },
        { NavigationItem::teams, "Teams", "Teams", "person.2.fill", "Teams" },
        { NavigationItem::search, "Search", "Search", "magnifyingglass", "Search (Ctrl+K)" },
        { NavigationItem::liveRecording, "Live Recording", "Live Recording", "record.circle", "Live Recording" },
        { NavigationItem::dictation, "Dictation", "Dictations", "mic.fill", "Dictation" },
        { NavigationItem::youtube, "YouTube", "YouTube", "play.rectangle.fill", "YouTube" },
        { NavigationItem::tasks, "Tasks", "Tasks", "checklist", "Tasks" },
    };
    const auto all = allCases<NavigationItem>();
    // Stops the test on a mismatch, since the loop below indexes rows by the size of the other
    // list and could run past the array.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(all[i], row.item);
        EXPECT_EQ(toRaw(row.item), row.raw);
        EXPECT_EQ(fromRaw<NavigationItem>(QString::fromUtf8(row.raw)), row.item);
        EXPECT_EQ(NavigationItems::title(row.item), row.title);
        EXPECT_EQ(NavigationItems::icon(row.item), row.icon);
        EXPECT_EQ(NavigationItems::tooltip(row.item), row.tooltip);
    }
    // Matching is exact in case and spacing. "Dictations" is the title of an item whose raw value
    // is "Dictation", so a title does not work as a raw value.
    for (const char* refused : { "notes", "Dictations", " Notes", "live recording", "" })
        EXPECT_EQ(fromRaw<NavigationItem>(QString::fromUtf8(refused)), std::nullopt) << refused;
}

TEST(NavigationItem, SidebarRowsFollowTheTeamsFlag)
{
    using N = NavigationItem;
    // The sidebar keeps its own order and leaves out items such as notes, search and tasks. With
    // the flag on, teams comes in between favorites and dictation, and the rest keep their order.
    EXPECT_EQ(NavigationItems::sidebarItems(false),
        (QList<N> { N::dashboard, N::favorites, N::dictation, N::transcriptions, N::youtube }));
    EXPECT_EQ(NavigationItems::sidebarItems(true),
        (QList<N> { N::dashboard, N::favorites, N::teams, N::dictation, N::transcriptions, N::youtube }));

    // A request for teams while the flag is off ends at the dashboard, which is in the sidebar
    // either way. Other destinations, such as youtube, pass unchanged.
    EXPECT_EQ(NavigationItems::resolvedRequest(N::teams, false), N::dashboard);
    EXPECT_EQ(NavigationItems::resolvedRequest(N::teams, true), N::teams);
    EXPECT_EQ(NavigationItems::resolvedRequest(N::youtube, false), N::youtube);
}

TEST(NavigationCoordinator, DeliversAtOnceToPresentReceiversAndLosesUnheardRequests)
{
    NavigationCoordinator& bus = NavigationCoordinator::shared();
    EXPECT_EQ(&bus, &NavigationCoordinator::shared());

    // Nobody listens: the request is lost, not kept for a later receiver.
    Q_EMIT bus.navigationRequested(NavigationItem::tasks);
    Q_EMIT bus.settingsRequested();

    // Declared outside the inner block because the lambdas write to these through references, so
    // they must outlive the receiver.
    QList<NavigationItem> heard;
    QList<QUuid> selected;
    QList<QString> transcripts;
    int settings = 0;
    {
        // The receiver is the context object of the four connections: destroying it disconnects
        // the lambdas from the shared instance. Without it they would stay connected and write to
        // locals of a finished test.
        auto receiver = std::make_unique<QObject>();
        QObject::connect(&bus, &NavigationCoordinator::navigationRequested, receiver.get(),
            [&](NavigationItem item) { heard.append(item); });
        QObject::connect(&bus, &NavigationCoordinator::noteSelectionRequested, receiver.get(),
            [&](const QUuid& id) { selected.append(id); });
        QObject::connect(&bus, &NavigationCoordinator::youTubeNoteRequested, receiver.get(),
            [&](const TranscriptData& data) { transcripts.append(data.videoId); });
        QObject::connect(&bus, &NavigationCoordinator::settingsRequested, receiver.get(), [&] { ++settings; });
        // Connecting replays nothing: the two requests emitted earlier leave no trace here.
        EXPECT_TRUE(heard.isEmpty());
        EXPECT_EQ(settings, 0);

        const QUuid id = QUuid::createUuid();
        Q_EMIT bus.navigationRequested(NavigationItem::dashboard);
        // Handled before the emit returned.
        EXPECT_EQ(heard, QList<NavigationItem> { NavigationItem::dashboard });
        Q_EMIT bus.noteSelectionRequested(id);
        EXPECT_EQ(selected, QList<QUuid> { id });
        Q_EMIT bus.youTubeNoteRequested(TranscriptData { "Talk", "words", "abcdefghijk", std::nullopt, 61.0 });
        EXPECT_EQ(transcripts, QList<QString> { "abcdefghijk" });
        Q_EMIT bus.settingsRequested();
        EXPECT_EQ(settings, 1);
    }
    // The receiver is gone: later requests reach nobody.
    Q_EMIT bus.navigationRequested(NavigationItem::notes);
    // Still just the dashboard request; a surviving connection would have made it two.
    EXPECT_EQ(heard.size(), 1);
}

} // namespace
} // namespace corvane
