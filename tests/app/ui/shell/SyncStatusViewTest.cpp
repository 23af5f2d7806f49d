/*
 * Tests the sync button in the sidebar's account bar and the popover it opens. Each test changes
 * the sync client supplied by the shared fixture and expects button and popover to follow,
 * including while the popover stays open. Time, motion preference and server come from the fixture
 * too, so ages, rotation and requests can be checked exactly. The full sync test goes further than
 * display: it clicks through the question and watches the stored timestamp and the requests
 * reaching the server.
 */
#include "app/ui/shell/SyncStatusView.h"
#include "app/ui/shell/MainAppSidebar.h"
#include "app/ui/shell/SyncStatusPopover.h"
#include "core/util/Localized.h"
#include "tests/app/ui/shell/ShellStatusFixture.h"
#include "tests/support/RunTask.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace corvane::test {
namespace {

// Adds shortcuts to the fixture for reaching the button, its popover and the full sync question
// through the real interface.
class SyncStatusViewTest : public ShellStatusFixture {
protected:
    // Shows the main content on first use, so a test may set up the client or the motion
    // preference before the button exists.
    SyncStatusView& view()
    {
        if (!content)
            showContent();
        return *content->sidebar()->syncStatus();
    }
    // Clicks only if no popover is showing, so repeated calls hand back the open one.
    SyncStatusPopover& openPopover()
    {
        if (!view().showingPopover())
            view().click();
        EXPECT_TRUE(view().showingPopover());
        return *view().popover();
    }
    // Opens the popover if needed, clicks Full Sync and returns the question it raises. The result
    // may be null, so callers check it before use.
    QMessageBox* fullSyncQuestion()
    {
        openPopover().fullSyncButton()->click();
        return view().popover()->fullSyncConfirmation();
    }
};

TEST_F(SyncStatusViewTest, SitsInTheAccountBarBetweenTheAccountButtonAndReportABug)
{
    SyncStatusView& status = view();
    auto* row = qobject_cast<QHBoxLayout*>(status.parentWidget()->layout());
    ASSERT_TRUE(row);
    // indexOf() gives -1 for a widget outside the layout. Requiring more than 0 proves the button
    // is there and has a left neighbour to read.
    const int at = row->indexOf(&status);
    ASSERT_GT(at, 0);
    EXPECT_EQ(row->itemAt(at - 1)->widget()->objectName(), QStringLiteral("sidebar.accountButton"));
    EXPECT_EQ(row->itemAt(at + 1)->widget()->toolTip(), localized("Report a Bug"));
}

TEST_F(SyncStatusViewTest, EachStatusHasItsGlyphTooltipBadgeAndErrorRow)
{
    // A client status with the look expected on the button and in the popover.
    struct Case {
        SyncClientStatus status;
        QString symbol;
        QString tooltip;
        QString badge;
        QColor badgeColor;
    };
    const QColor orange(255, 149, 0);
    const Case cases[] = {
        { SyncClientStatus::success(clock.now()), "checkmark.circle.fill",
            localized("component.sync_up_to_date", "Up to date"), localized("component.synced", "Synced"),
            QColor(52, 199, 89) },
        { SyncClientStatus::error("Quota exceeded"), "exclamationmark.triangle.fill", "Sync error: Quota exceeded",
            localized("component.error", "Error"), orange },
        { SyncClientStatus::idle(), "arrow.triangle.2.circlepath", localized("component.sync_ready", "Ready to sync"),
            localized("component.ready", "Ready"), QColor(142, 142, 147) },
        { SyncClientStatus::syncing(), "arrow.triangle.2.circlepath", localized("component.syncing", "Syncing…"),
            localized("component.syncing", "Syncing…"), systemBlue(currentColorScheme()) },
        { SyncClientStatus::offline(), "wifi.slash", localized("component.offline", "Offline"),
            localized("component.offline", "Offline"), orange },
    };
    // The popover is opened once and kept through the loop, so each pass also shows that an open
    // popover updates itself.
    SyncStatusPopover& popover = openPopover();
    for (const Case& c : cases) {
        const std::string name = c.symbol.toStdString();
        sync->setStatus(c.status);
        EXPECT_EQ(SyncStatusView::look(c.status).symbol, c.symbol) << name;
        // The symbol is just a name, so it is also checked that the icon registry knows it.
        EXPECT_TRUE(IconRegistry::contains(c.symbol)) << name;
        EXPECT_EQ(view().toolTip(), c.tooltip) << name;
        EXPECT_EQ(popover.badgeText()->text(), c.badge) << name;
        EXPECT_EQ(popover.badgeColor(), c.badgeColor) << name;
        const bool failed = c.status.kind() == SyncClientStatus::Kind::error;
        // isVisibleTo() asks whether the row is shown within the popover, whatever the state of
        // the popover's own window.
        EXPECT_EQ(popover.errorRow()->isVisibleTo(&popover), failed) << name;
        if (failed) {
            // The tooltip puts a prefix before the message, whereas the row shows the message
            // alone.
            EXPECT_EQ(popover.errorRow()->value(), QStringLiteral("Quota exceeded"));
        }
        // Neither action while a sync runs.
        const bool syncing = c.status.kind() == SyncClientStatus::Kind::syncing;
        EXPECT_EQ(popover.syncNowButton()->isEnabled(), !syncing) << name;
        EXPECT_EQ(popover.fullSyncButton()->isEnabled(), !syncing) << name;
    }
    EXPECT_EQ(popover.width(), 280);
    // Above its button.
    EXPECT_LE(popover.geometry().bottom(), view().mapToGlobal(QPoint(0, 0)).y());
}

TEST_F(SyncStatusViewTest, PendingDotPhaseAndLastSyncFollowTheClient)
{
    SyncStatusPopover& popover = openPopover();
    // Going from 0 to 1 and back proves that the dot disappears again as well as appears.
    for (const int pending : { 0, 1, 0 }) {
        sync->setPendingChangesCount(pending);
        EXPECT_EQ(view().showsPendingDot(), pending >= 1) << pending;
        EXPECT_EQ(popover.pendingRow()->value(), QString::number(pending));
    }

    // A phase with its expected text and the bar's position in thousandths.
    struct PhaseCase {
        std::optional<SyncPhase> phase;
        QString text;
        int bar; // -1: no bar
    };
    // 75.9 seconds reads 1:15, so the fraction is dropped, not rounded to 1:16. For the bar, 10 of
    // 40 gives 250 and 12 of 40 gives 300. Counts above the total stop at 1000, and a total of
    // zero also shows a full bar.
    const PhaseCase phases[] = {
        { SyncPhase::receiving(75.9), "1:15", -1 },
        { SyncPhase::applying(3, 0), "3 / 0", 1000 },
        { SyncPhase::applying(50, 40), "50 / 40", 1000 },
        { SyncPhase::applying(10, 40), "10 / 40", 250 },
        { SyncPhase::applying(12, 40), "12 / 40", 300 },
    };
    sync->setStatus(SyncClientStatus::syncing());
    for (const PhaseCase& c : phases) {
        sync->setSyncPhase(c.phase);
        EXPECT_TRUE(popover.phaseRow()->isVisibleTo(&popover)) << c.text.toStdString();
        EXPECT_EQ(popover.phaseRow()->value(), c.text);
        EXPECT_EQ(popover.phaseBar()->isVisibleTo(&popover), c.bar >= 0) << c.text.toStdString();
        if (c.bar >= 0) {
            EXPECT_EQ(popover.phaseBar()->value(), c.bar) << c.text.toStdString();
        }
    }
    sync->setSyncPhase(std::nullopt);
    EXPECT_FALSE(popover.phaseRow()->isVisibleTo(&popover));

    // No watermark: downloading while syncing, never otherwise.
    setWatermark(std::nullopt);
    sync->setPendingChangesCount(2); // any published change re-reads it
    EXPECT_EQ(popover.lastSyncRow()->value(), localized("component.label_downloading_notes", "Downloading notes…"));
    // The timestamp is still unset; the change of status alone turns the text from downloading to
    // never.
    sync->setStatus(SyncClientStatus::idle());
    EXPECT_EQ(popover.lastSyncRow()->value(), localized("component.never", "Never"));

    // Days are counted in local time, so the client's clock is converted before today's date is
    // taken.
    const QDateTime now = clock.now().toLocalTime();
    const QDateTime today(now.date(), QTime(9, 30));
    // Yesterday's text is the prefix plus a time. Cutting off the prefix later gives the expected
    // text for today without assuming a 12 or 24 hour format.
    const QString yesterdayText = SyncStatusPopover::lastSyncText(today.addDays(-1), false, clock);
    const QString yesterdayPrefix = localized("other.yesterday", "Yesterday") + QStringLiteral(", ");
    ASSERT_TRUE(yesterdayText.startsWith(yesterdayPrefix)) << yesterdayText.toStdString();
    // Today: the time alone, the same time as yesterday's.
    setWatermark(today);
    sync->setPendingChangesCount(3);
    EXPECT_EQ(popover.lastSyncRow()->value(), yesterdayText.mid(yesterdayPrefix.size()));
    // Older: the date, no time.
    const QString older = SyncStatusPopover::lastSyncText(today.addDays(-12), false, clock);
    // The absence of a colon stands for the absence of a time. Just the day number is looked for,
    // because the rest of the date format may vary.
    EXPECT_FALSE(older.contains(QLatin1Char(':'))) << older.toStdString();
    EXPECT_TRUE(older.contains(QString::number(today.addDays(-12).date().day()))) << older.toStdString();
}

TEST_F(SyncStatusViewTest, FullSyncAsksThenDropsTheWatermarkAndSyncs)
{
    // A timestamp has to exist first, so that keeping it on cancel and dropping it on confirm can
    // be told apart.
    setWatermark(clock.now().addDays(-1));
    QMessageBox* question = fullSyncQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->informativeText(),
        QStringLiteral("This will re-download all data from the server. Use this if some notes are missing after a "
                       "regular sync."));
    QStringList buttons;
    QAbstractButton* confirm = nullptr;
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : question->buttons()) {
        buttons << b->text();
        if (question->buttonRole(b) == QMessageBox::DestructiveRole)
            confirm = b;
        else
            cancel = b;
    }
    // With two buttons in total and both pointers set, there is exactly one destructive button and
    // one other.
    EXPECT_EQ(buttons.size(), 2);
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(confirm->text(), localized("component.full_sync", "Full Sync"));
    EXPECT_EQ(cancel->text(), localized("component.cancel", "Cancel"));
    cancel->click();
    // Cancelling leaves the timestamp in place and sends nothing.
    EXPECT_TRUE(sync->lastSyncTimestamp());
    EXPECT_EQ(server.requestCount(), 0u);

    question = fullSyncQuestion();
    ASSERT_TRUE(question);
    for (QAbstractButton* b : question->buttons())
        if (question->buttonRole(b) == QMessageBox::DestructiveRole)
            b->click();
    // Read from the stored defaults right after the click, before any waiting, because a completed
    // sync stores a new timestamp, as checked further down.
    EXPECT_FALSE(defaults().date(SyncClient::lastSyncTimestampKey));
    // And a personal sync is on its way to the server.
    EXPECT_TRUE(waitUntil([&] { return server.requestCount() >= 1; }));

    // Sync Now alone keeps the watermark it has.
    EXPECT_TRUE(waitUntil([&] { return !sync->isSyncing(); }));
    ASSERT_TRUE(sync->lastSyncTimestamp());
    // Earlier requests are already counted, so the next check looks for growth beyond this number.
    const size_t sent = server.requestCount();
    openPopover().syncNowButton()->click();
    EXPECT_TRUE(waitUntil([&] { return server.requestCount() > sent; }));
    EXPECT_TRUE(sync->lastSyncTimestamp());
}

TEST_F(SyncStatusViewTest, TheGlyphTurnsWithTheClockOnlyWhileSyncingAndMotionIsAllowed)
{
    // Motion is reduced before the button is first created, so it starts out during a sync and
    // still must not turn.
    motion.reduce = true;
    sync->setStatus(SyncClientStatus::syncing());
    EXPECT_FALSE(view().isTurning());
    EXPECT_FALSE(view().frameTimer()->isActive());
    EXPECT_EQ(view().angle(), 0);
    EXPECT_EQ(SyncStatusView::look(sync->status()).color, systemBlue(currentColorScheme()));

    // Passing through idle makes the second syncing status a real change, which then meets the new
    // motion setting.
    sync->setStatus(SyncClientStatus::idle());
    motion.reduce = false;
    sync->setStatus(SyncClientStatus::syncing());
    EXPECT_TRUE(view().isTurning());
    EXPECT_TRUE(view().frameTimer()->isActive());
    // An interval of 33 milliseconds gives about 30 frames a second.
    EXPECT_EQ(view().frameTimer()->interval(), 33);
    // The angle follows the clock, not the number of timer ticks, at one turn a second. The base
    // time is a whole second, so 250 ms gives 90 degrees, and 1750 ms gives 630, which wraps to
    // 270.
    for (const auto& [ms, degrees] : { std::pair { 0, 0.0 }, { 250, 90.0 }, { 500, 180.0 }, { 1750, 270.0 } }) {
        clock.setNow(QDateTime::fromMSecsSinceEpoch(1'767'225'600'000 + ms, Qt::UTC));
        EXPECT_DOUBLE_EQ(view().angle(), degrees) << ms;
    }
    sync->setStatus(SyncClientStatus::success(clock.now()));
    EXPECT_FALSE(view().frameTimer()->isActive());
    // The glyph returns upright when the sync ends, although the clock still stands at three
    // quarters of a turn.
    EXPECT_EQ(view().angle(), 0);
}

} // namespace
} // namespace corvane::test
