/*
 * Checks when the placeholder swaps its host widget for a page saying that notes are being
 * restored, and what that page says. Each row of one table sets the watermark, phase and status on
 * the fixture's sync object, then reads back the placeholder's state and, while restoring, the
 * page's visible labels and accessible name.
 */
#include "app/ui/common/LibraryRestorePlaceholder.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "core/util/Localized.h"
#include "tests/app/ui/shell/ShellStatusFixture.h"

#include <QLabel>

namespace corvane::test {
namespace {

class LibraryRestorePlaceholderTest : public ShellStatusFixture { };

TEST_F(LibraryRestorePlaceholderTest, OnlyASyncWithoutAWatermarkIsARestore)
{
    auto* host = new QLabel(QStringLiteral("No notes yet"));
    LibraryRestorePlaceholder placeholder(*sync, host);
    placeholder.resize(300, 400);
    placeholder.show();
    struct Case {
        const char* name;
        SyncClientStatus status;
        bool watermark;
        std::optional<SyncPhase> phase;
        bool restoring;
        QString phaseText;
    };
    // 75.9 s shows as 1:15, so the fraction is cut off, not rounded. The row with a watermark has
    // a phase too, yet it must not bring up the restore page.
    const Case cases[] = {
        { "syncing, no watermark, no phase", SyncClientStatus::syncing(), false, std::nullopt, true, "" },
        { "receiving 75.9 s", SyncClientStatus::syncing(), false, SyncPhase::receiving(75.9), true, "1:15" },
        { "applying 12 of 40", SyncClientStatus::syncing(), false, SyncPhase::applying(12, 40), true, "12 / 40" },
        { "syncing with a watermark", SyncClientStatus::syncing(), true, SyncPhase::applying(1, 2), false, "" },
        { "idle", SyncClientStatus::idle(), false, std::nullopt, false, "" },
        { "offline", SyncClientStatus::offline(), false, std::nullopt, false, "" },
        { "error", SyncClientStatus::error("down"), false, std::nullopt, false, "" },
        { "success", SyncClientStatus::success(clock.now()), false, std::nullopt, false, "" },
    };
    for (const Case& c : cases) {
        // Watermark and phase are set before the status, so both are in place when the status
        // change makes the placeholder look again.
        setWatermark(c.watermark ? std::optional<QDateTime>(clock.now()) : std::nullopt);
        sync->setSyncPhase(c.phase);
        // Each change is published; the watermark is read again with it.
        sync->setStatus(SyncClientStatus::idle());
        // The first four rows all end in syncing; the step through idle makes each of them a real
        // change.
        sync->setStatus(c.status);
        EXPECT_EQ(placeholder.isRestoring(), c.restoring) << c.name;
        EXPECT_EQ(placeholder.currentWidget() == host, !c.restoring) << c.name;
        if (!c.restoring)
            continue;
        const QWidget* page = placeholder.restorePage();
        EXPECT_TRUE(page->isVisible()) << c.name;
        const QString title = localized("sync.label_restoring_notes_title", "Restoring your notes");
        const QString message = localized("sync.label_restoring_notes_message", "Your notes are being downloaded.");
        QStringList texts;
        // Labels are gathered in the order of the page's children, so title, message and phase
        // must follow each other. A label that exists but is hidden does not count.
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->isVisibleTo(page))
                texts << label->text();
        QStringList expected { title, message };
        if (!c.phaseText.isEmpty())
            expected << c.phaseText;
        EXPECT_EQ(texts, expected) << c.name;
        // Read out as one element.
        EXPECT_EQ(page->accessibleName(), expected.join(QStringLiteral(", "))) << c.name;
    }
}

} // namespace
} // namespace corvane::test
