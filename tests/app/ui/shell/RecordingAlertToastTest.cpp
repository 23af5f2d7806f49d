#include "app/recording/RecordingAlertState.h"
#include "app/ui/shell/ErrorToastModifier.h"
#include "app/ui/shell/ErrorToastView.h"
#include "app/ui/shell/RecordingAlertToastModifier.h"
#include "app/ui/shell/RecordingAlertToastView.h"
#include "tests/app/ui/shell/ShellStatusFixture.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/RunTask.h"

#include <QAccessible>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace corvane::test {
namespace {

using Alert = RecordingAlertState::Alert;

const QString lowSpaceText = QStringLiteral(
    "Your disk is running low on space. This recording may stop automatically to keep what you've recorded safe.");
const QString diskFullText
    = QStringLiteral("Recording stopped and saved — your disk is almost full. Free up space before recording again.");

class RecordingAlertToastTest : public ShellStatusFixture {
protected:
    RecordingAlertState& state() const { return RecordingAlertState::shared(); }
    RecordingAlertToastView* card() const { return content ? content->recordingToast()->card() : nullptr; }

    // As the recording coordinator raises it.
    void raise(Alert::Kind kind, const QString& text)
    {
        state().setCurrent(Alert { kind, text });
        state().setPresented(true);
    }
};

TEST_F(RecordingAlertToastTest, SettersAreSilentOnEqualValues)
{
    RecordingAlertState own;
    QSignalSpy changes(&own, &RecordingAlertState::changed);
    own.setPresented(false);
    own.setCurrent(std::nullopt);
    EXPECT_EQ(changes.count(), 0);
    own.setCurrent(Alert { Alert::Kind::lowSpace, lowSpaceText });
    own.setCurrent(Alert { Alert::Kind::lowSpace, lowSpaceText });
    own.setPresented(true);
    own.setPresented(true);
    EXPECT_EQ(changes.count(), 2);
    own.setCurrent(Alert { Alert::Kind::stoppedDiskFull, lowSpaceText });
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(RecordingAlertToastTest, EachKindShowsItsCardAndLowSpaceLeavesAfterThreeSeconds)
{
    showContent();
    // Presented without an alert, or an alert not presented: no card.
    state().setPresented(true);
    EXPECT_FALSE(card());
    state().setPresented(false);
    state().setCurrent(Alert { Alert::Kind::lowSpace, lowSpaceText });
    EXPECT_FALSE(card());

    state().setPresented(true);
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->titleLabel()->text(), QStringLiteral("Low disk space"));
    EXPECT_EQ(card()->symbolName(), QStringLiteral("externaldrive.badge.exclamationmark"));
    EXPECT_EQ(card()->symbolColor(), QColor(255, 149, 0));
    EXPECT_EQ(card()->messageLabel()->text(), lowSpaceText);
    EXPECT_TRUE(IconRegistry::contains(card()->symbolName()));
    // At most three lines of message.
    EXPECT_LE(card()->messageLabel()->height(), card()->messageLabel()->fontMetrics().lineSpacing() * 3);
    clock.advance(2000);
    // The same message again changes nothing: still the first countdown.
    raise(Alert::Kind::lowSpace, lowSpaceText);
    clock.advance(999);
    EXPECT_TRUE(state().isPresented());
    clock.advance(1);
    EXPECT_FALSE(state().isPresented());
    EXPECT_FALSE(state().current());

    // Disk full within the low-space wait: switches in place and stays.
    raise(Alert::Kind::lowSpace, lowSpaceText);
    clock.advance(1500);
    raise(Alert::Kind::stoppedDiskFull, diskFullText);
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->titleLabel()->text(), QStringLiteral("Recording saved"));
    EXPECT_EQ(card()->symbolName(), QStringLiteral("externaldrive.fill.badge.xmark"));
    EXPECT_EQ(card()->symbolColor(), QColor(255, 59, 48));
    EXPECT_TRUE(IconRegistry::contains(card()->symbolName()));
    clock.advance(60 * 60 * 1000);
    EXPECT_TRUE(state().isPresented());

    // Dismiss: not presented, then no alert; the same text shows again.
    card()->dismissButton()->click();
    EXPECT_FALSE(state().isPresented());
    EXPECT_FALSE(state().current());
    raise(Alert::Kind::stoppedDiskFull, diskFullText);
    EXPECT_TRUE(card());
}

TEST_F(RecordingAlertToastTest, ATornDownCardClearsItsLowSpaceAlert)
{
    showContent();
    raise(Alert::Kind::lowSpace, lowSpaceText);
    clock.advance(1000);
    content.reset();
    EXPECT_FALSE(state().isPresented());
    EXPECT_FALSE(state().current());

    // A disk-full card waits for the user: taken down, it is kept.
    showContent();
    raise(Alert::Kind::stoppedDiskFull, diskFullText);
    content.reset();
    EXPECT_TRUE(state().isPresented());
}

TEST_F(RecordingAlertToastTest, WithBothToastsUpTheRecordingCardSitsUnderTheErrorCard)
{
    showContent();
    raise(Alert::Kind::stoppedDiskFull, diskFullText);
    ErrorAlertState::shared().show(APIError::connectionLost());
    auto* error = content->errorToast()->card();
    ASSERT_TRUE(error && card());
    error->setReveal(1);
    card()->setReveal(1);
    EXPECT_GT(card()->geometry().top(), error->geometry().top());
    // Their cards (inside the shadow margins) do not overlap.
    const QRect errorTitle(error->mapTo(content.get(), QPoint()), error->size());
    const QRect recordingTitle(card()->titleLabel()->mapTo(content.get(), QPoint()), card()->titleLabel()->size());
    EXPECT_FALSE(errorTitle.adjusted(0, 0, 0, -16).intersects(recordingTitle));
    EXPECT_EQ(error->geometry().center().x(), card()->geometry().center().x());

    // Without the error card the recording card moves up to the top slot.
    const int below = card()->geometry().top();
    ErrorAlertState::shared().dismiss();
    EXPECT_LT(card()->geometry().top(), below);
}

const char* toastChildVariable = "CORVANE_RECORDING_TOAST_CHILD";

// The child: the real main window content with its recording toast, on a
// fake clock; "disk full" raises the notice as the recording coordinator
// does, "advance <ms>" moves the clock.
TEST_F(RecordingAlertToastTest, ToastChild)
{
    if (qEnvironmentVariable(toastChildVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    showContent();
    serveCommands([&](const QByteArray& line) {
        if (line == "disk full")
            raise(Alert::Kind::stoppedDiskFull, diskFullText);
        else if (line.startsWith("advance "))
            clock.advance(line.mid(8).toLongLong());
        QCoreApplication::processEvents();
        const QLabel* message = card() ? card()->messageLabel() : nullptr;
        const bool whole = message && message->height() >= message->heightForWidth(message->width());
        printJsonLine({ { "state", QJsonObject { { "presented", state().isPresented() }, { "whole", whole } } } });
    });
}

// What a screen reader finds of the disk-full notice of a meeting: a
// notification named by the whole message, its title beside it, there for
// as long as the user leaves it, gone once Dismiss inside it is pressed.
TEST(RecordingAlertToastDesktop, TheDiskFullNoticeIsANotificationReadWholeUntilDismissed)
{
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild child(session, toastChildVariable, QStringLiteral("RecordingAlertToastTest.ToastChild"));
    ASSERT_GT(child.pid, 0);
    ASSERT_FALSE(child.app.isNull());
    const QJsonObject shown = child.ask("disk full", QStringLiteral("state"));
    EXPECT_TRUE(shown["presented"].toBool());
    EXPECT_TRUE(shown["whole"].toBool()) << "the message is cut short";
    const auto notification = [&] {
        return child.app.find([](const AtspiNode& n) {
            return n.name() == diskFullText
                && (n.roleName() == QStringLiteral("notification") || n.roleName() == QStringLiteral("alert"));
        });
    };
    const auto tree = [&] {
        QStringList all;
        for (const AtspiNode& n : child.app.findAll([](const AtspiNode&) { return true; }, false))
            all << n.roleName() + QStringLiteral(" '") + n.name() + QLatin1Char('\'');
        return all.join(QStringLiteral(" | ")).toStdString();
    };
    ASSERT_TRUE(waitUntil([&] { return !notification().isNull(); }, 10000)) << tree();
    EXPECT_EQ(notification().description(), QStringLiteral("Recording saved"));

    // An hour on, it is still there to be read.
    EXPECT_TRUE(child.ask("advance 3600000", QStringLiteral("state"))["presented"].toBool());
    EXPECT_FALSE(notification().isNull());
    const AtspiNode dismiss = notification().find(
        [](const AtspiNode& n) { return n.name() == QStringLiteral("Dismiss") && n.roleName() == "push button"; });
    ASSERT_FALSE(dismiss.isNull()) << tree();
    ASSERT_TRUE(dismiss.doAction(QStringLiteral("Press"))) << dismiss.actionNames().join(',').toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return !child.ask("advance 0", QStringLiteral("state"))["presented"].toBool(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return notification().isNull(); }, 10000)) << tree();
}

} // namespace
} // namespace corvane::test
