#include "app/recording/RecordingAlertState.h"
#include "app/ui/shell/ErrorToastModifier.h"
#include "app/ui/shell/ErrorToastView.h"
#include "app/ui/shell/RecordingAlertToastModifier.h"
#include "app/ui/shell/RecordingAlertToastView.h"
#include "tests/app/ui/shell/ShellStatusFixture.h"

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

} // namespace
} // namespace corvane::test
