/*
 * Checks the row that shows one transcription job: what it displays for a status, which buttons it
 * offers, and how it words progress, failures, finish times and sizes. The tests make a job with
 * job(), adjust its fields and build a view from it with row(), whose callbacks write to a shared
 * list of calls. One fake clock supplies the job's timestamps and is handed to the view, so
 * relative times come out exact. The default locale is held at US English meanwhile, since many
 * expected texts are literal English.
 */
#include "app/ui/common/JobRowView.h"

#include "app/ui/common/ActivitySpinner.h"
#include "core/model/MeetingOrganization.h"

#include "tests/support/FakeClock.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Status = TranscriptionJobStatus;

class JobRowTest : public ::testing::Test {
protected:
    // The old default is already saved in m_locale by now, because members are initialized before
    // the constructor body runs; the destructor puts it back for the tests that follow.
    JobRowTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~JobRowTest() override { QLocale::setDefault(m_locale); }

    // By default a job at 40 %, created 600 s ago. Tests change only the fields they are about,
    // for example by clearing startedAt or setting error.
    QueuedJob job(Status status, int progress = 40) const
    {
        QueuedJob j;
        j.id = QUuid::createUuid();
        j.fileName = QStringLiteral("Standup.m4a");
        j.fileSize = 12'345'678;
        j.status = status;
        j.progress = progress;
        j.createdAt = clock.now().addSecs(-600);
        // Started 60 s ago: at 40 % about 90 s are left.
        j.startedAt = clock.now().addSecs(-60);
        return j;
    }

    // The callbacks go in the order retry, cancel, remove and only append their name, so a test
    // can read back which ones ran and in what order. They capture the fixture, so the view must
    // not outlive it; the returned pointer ends with the test body.
    std::unique_ptr<JobRowView> row(const QueuedJob& j)
    {
        auto view = std::make_unique<JobRowView>(
            j, [this] { calls << "retry"; }, [this] { calls << "cancel"; }, [this] { calls << "remove"; }, clock);
        view->resize(420, 60);
        return view;
    }

    // Names keep the order in which the row holds its buttons, so comparing lists checks order as
    // well as presence.
    static QStringList buttonNames(const JobRowView& view)
    {
        QStringList names;
        for (auto* b : view.buttons())
            names << b->accessibleName();
        return names;
    }

    test::FakeClock clock;
    QStringList calls;

private:
    QLocale m_locale = QLocale();
};

// Runs nine statuses through fresh rows. Those still under way have a bar, a percentage, a colour
// and just a cancel button; completed, enhanced and failed have none of the first three and can be
// removed, and failed can be retried too.
TEST_F(JobRowTest, EachStatusShowsItsIconBlockAndButtons)
{
    const QStringList cancel { QStringLiteral("Cancel transcription") };
    const QStringList remove { QStringLiteral("Remove job") };
    const QStringList retryRemove { QStringLiteral("Retry transcription"), QStringLiteral("Remove job") };
    struct Case {
        Status status;
        const char* icon; // "" for the spinner
        bool progress;
        QStringList buttons;
    };
    const Case cases[] = {
        { Status::pending, "clock", true, cancel },
        { Status::uploading, "arrow.up.circle.fill", true, cancel },
        { Status::queued, "tray.full", true, cancel },
        { Status::sending, "paperplane.fill", true, cancel },
        { Status::transcribing, "", true, cancel },
        { Status::postProcessing, "wand.and.stars", true, cancel },
        { Status::completed, "checkmark.circle.fill", false, remove },
        { Status::enhanced, "checkmark.circle.fill", false, remove },
        { Status::failed, "xmark.circle.fill", false, retryRemove },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(displayName(c.status).toStdString());
        auto view = row(job(c.status));
        // An empty name picks the spinner branch, which only transcribing takes. Icon and spinner
        // exclude each other, so each branch also checks that the other is null. The fatal
        // assertions end the test before a null pointer is used.
        if (*c.icon) {
            ASSERT_TRUE(view->iconLabel());
            EXPECT_EQ(view->iconLabel()->property("symbolName").toString(), QLatin1String(c.icon));
            EXPECT_EQ(view->iconLabel()->accessibleName(), view->iconLabel()->toolTip());
            EXPECT_FALSE(view->spinner());
        } else {
            EXPECT_FALSE(view->iconLabel());
            // The round indeterminate spinner, not a bar.
            auto* spinner = qobject_cast<ActivitySpinner*>(view->spinner());
            ASSERT_TRUE(spinner);
            EXPECT_EQ(spinner->size(), QSize(24, 24));
            EXPECT_NEAR(spinner->diameter(), 22.4, 0.01);
        }
        EXPECT_EQ(view->progressBar() != nullptr, c.progress);
        EXPECT_EQ(view->percentLabel() != nullptr, c.progress);
        EXPECT_EQ(buttonNames(*view), c.buttons);
        // stateColor is empty for the same statuses that have no bar, so the progress column
        // serves for both.
        const bool colored = JobRowView::stateColor(c.status, ColorScheme::light, Qt::magenta).has_value();
        EXPECT_EQ(colored, c.progress);
    }

    // The pending bar is tinted with the accent colour.
    EXPECT_EQ(JobRowView::stateColor(Status::pending, ColorScheme::light, Qt::magenta), QColor(Qt::magenta));
    auto transcribing = row(job(Status::transcribing));
    EXPECT_EQ(transcribing->progressBar()->value(), 40);
    EXPECT_EQ(transcribing->percentLabel()->text(), QStringLiteral("40%"));
    // The row was never given magenta, so the match also requires that the transcribing colour
    // does not depend on the accent.
    EXPECT_EQ(transcribing->percentLabel()->palette().color(QPalette::WindowText),
        *JobRowView::stateColor(Status::transcribing, ColorScheme::light, Qt::magenta));
}

// The whole list is compared, so a button that fired twice or ran its neighbour's action would
// fail the test. The failed row adds retry and remove, the uploading row cancel.
TEST_F(JobRowTest, ButtonsCallTheirOwnActionOnce)
{
    auto failed = row(job(Status::failed));
    for (auto* b : failed->buttons())
        b->click();
    auto active = row(job(Status::uploading));
    active->buttons().front()->click();
    EXPECT_EQ(calls, (QStringList { "retry", "remove", "cancel" }));
}

// Both limits are exclusive: 5 and 100 show no estimate, 6 and 99 do. A job without a start time
// shows none even at 40 %, as there is no elapsed time to project from.
TEST_F(JobRowTest, TimeLeftOnlyBetweenFiveAndHundredPerCent)
{
    struct Case {
        int progress;
        bool started;
        bool estimate;
    };
    const Case cases[] = { { 5, true, false }, { 6, true, true }, { 40, true, true }, { 99, true, true },
        { 100, true, false }, { 40, false, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        QueuedJob j = job(Status::transcribing, c.progress);
        if (!c.started)
            j.startedAt.reset();
        auto view = row(j);
        EXPECT_EQ(view->estimateLabel() != nullptr, c.estimate);
        // The "•" goes with the estimate.
        bool bullet = false;
        for (auto* l : view->findChildren<QLabel*>())
            bullet = bullet || l->text() == QStringLiteral("\u2022");
        EXPECT_EQ(bullet, c.estimate);
        // arg() replaces only %1 and leaves the last sign, so 6 gives "6%".
        EXPECT_EQ(view->percentLabel()->text(), QStringLiteral("%1%").arg(c.progress));
    }
    // 60 s for 40 % makes 150 s in all and 90 s left; the text drops the half minute instead of
    // rounding up to 2.
    EXPECT_EQ(row(job(Status::transcribing, 40))->estimateLabel()->text(), QStringLiteral("~1 min remaining"));
}

// Without an error the tooltip ends after the colon and there is no detail line. With one, the
// message is sorted into a category that supplies the icon, title and explanation.
TEST_F(JobRowTest, FailuresShowTheirCategoryOrTheBareFailedTitle)
{
    QueuedJob bare = job(Status::failed);
    auto view = row(bare);
    EXPECT_EQ(JobRowView::failureTooltip(bare), QStringLiteral("Failed: "));
    EXPECT_EQ(view->iconLabel()->toolTip(), QStringLiteral("Failed: "));
    EXPECT_EQ(view->statusLabel()->text(), bare.statusText());
    EXPECT_FALSE(view->detailLabel());

    QueuedJob network = job(Status::failed);
    // The capitals check that the message is matched without regard to case.
    network.error = QStringLiteral("The NETWORK connection was lost");
    view = row(network);
    const TranscriptionFailureCategory category(*network.error);
    EXPECT_EQ(view->iconLabel()->property("symbolName").toString(), QStringLiteral("wifi.slash"));
    EXPECT_EQ(view->iconLabel()->accessibleName(), category.title() + QStringLiteral(": ") + category.explanation());
    EXPECT_EQ(view->iconLabel()->toolTip(), category.title() + QStringLiteral(": ") + category.explanation());
    EXPECT_EQ(view->statusLabel()->text(), category.title());
    EXPECT_EQ(view->detailLabel()->text(), category.explanation());
    EXPECT_EQ(JobRowView::rowTint(Status::failed, ColorScheme::light), QColor(colorOf(TagColor::red)));

    // One symbol per kind, whoever shows it.
    const std::pair<const char*, const char*> kinds[] = {
        { "no internet connection", "wifi.slash" },
        { "Server returned 500", "server.rack" },
        { "Transcription cancelled", "xmark.circle" },
        { "something odd", "exclamationmark.triangle" },
    };
    // "something odd" fits none of the other kinds and gets the triangle. The message is printed
    // to tell which pair failed.
    for (const auto& [message, icon] : kinds)
        EXPECT_EQ(failureIconName(TranscriptionFailureCategory(QString::fromLatin1(message))), QLatin1String(icon))
            << message;
}

TEST_F(JobRowTest, FinishedRowsSayWhenAndSizesAreSi)
{
    QueuedJob done = job(Status::enhanced, 100);
    // 300 s before the fake clock reads as 5 minutes; once the finish time is cleared below, the
    // row has no such label.
    done.completedAt = clock.now().addSecs(-5 * 60);
    auto view = row(done);
    ASSERT_TRUE(view->finishedLabel());
    EXPECT_EQ(view->finishedLabel()->text(), QStringLiteral("5 min. ago"));
    EXPECT_EQ(view->statusLabel()->text(), done.statusText());
    done.completedAt.reset();
    EXPECT_FALSE(row(done)->finishedLabel());

    // Units step by 1000: 12,345,678 / 1,000,000 is 12.3, where steps of 1024 would give 11.8.
    // Below 1000 the plain count of bytes is shown.
    EXPECT_EQ(JobRowView::sizeText(12'345'678), QStringLiteral("12.3 MB"));
    EXPECT_EQ(JobRowView::sizeText(999), QStringLiteral("999 bytes"));
}

TEST_F(JobRowTest, LongNamesLoseTheirMiddle)
{
    QueuedJob j = job(Status::completed);
    j.fileName = QStringLiteral("Quarterly planning with the whole product group and guests.m4a");
    auto view = row(j);
    view->resize(260, 60);
    // Showing the row makes its layout run, so the name is cut to the width it really gets in 260
    // px. Both ends must survive, which keeps the file extension readable.
    view->show();
    const QString shown = view->nameLabel()->text();
    EXPECT_NE(shown, j.fileName);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Quar"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".m4a"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

} // namespace
} // namespace corvane
