// The dictation card's practice field as dictation meets it: the card runs
// in a child on a private desktop, and the real text delivery, in a process
// of its own, types into whatever field has the focus there.
#include "app/ui/dashboard/DictationDiscoveryBanner.h"
#include "app/ui/dashboard/DictationDiscoveryBannerContent.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "platform/persistence/LiveQuery.h"
#include "tests/app/ui/library/LibraryFixture.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/JsonChild.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>

namespace corvane::test {
namespace {

const char* practiceChildVariable = "CORVANE_DICTATION_PRACTICE_CHILD";

void practicePrint(const QJsonObject& o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

class DictationPracticeChild : public LibraryFixture { };

// The child: the home page's card over a store with one transcribed note, in
// its practice block with the field focused; "state" answers with what the
// field holds and what the card sent and stored, a closed input ends it.
TEST_F(DictationPracticeChild, Run)
{
    if (qEnvironmentVariable(practiceChildVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    auto note = addNote(QStringLiteral("Planning"));
    note->setTranscriptionText(QStringLiteral("We agreed to ship on Friday."));
    context().save();
    StoreChangeWatcher watcher(context(), 50);
    QStringList lines;
    auto analytics = makeRecordingAnalytics(lines);
    DictationDiscoveryBannerModel::Dependencies deps;
    deps.watcher = &watcher;
    deps.defaults = &defaults();
    deps.analytics = analytics.get();
    deps.clock = &clock;
    deps.hotkeyText = QStringLiteral("Ctrl+Alt+Space");

    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* banner = new DictationDiscoveryBanner(std::move(deps), {}, &page);
    column->addWidget(banner);
    column->addStretch();
    page.resize(900, 360);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(banner->model() && banner->model()->isShown());
    QTest::mouseClick(banner->content()->practiceButton(), Qt::LeftButton);
    clock.advance(DictationDiscoveryBannerModel::focusDelayMs);
    QLineEdit* field = banner->content()->practiceField();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "the practice field never took the focus";

    QFile input;
    ASSERT_TRUE(input.open(stdin, QIODevice::ReadOnly));
    QEventLoop loop;
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        const QByteArray line = input.readLine().trimmed();
        if (line.isEmpty() || line == "quit") {
            loop.quit();
            return;
        }
        QFile stored(defaults().filePath());
        QJsonObject state;
        state["value"] = field->text();
        state["focused"] = field->hasFocus();
        state["events"] = QJsonArray::fromStringList(lines);
        state["defaults"] = stored.open(QIODevice::ReadOnly) ? QString::fromUtf8(stored.readAll()) : QString();
        practicePrint({ { "state", state } });
    });
    practicePrint({ { "ready", QCoreApplication::applicationPid() } });
    loop.exec();
}

TEST(DictationPracticeDesktop, DictatedTextLandsInThePracticeFieldAndNowhereElse)
{
    DesktopSession session;
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    QProcessEnvironment env = session.environment();
    env.insert(QString::fromLatin1(practiceChildVariable), QStringLiteral("1"));
    JsonChild card(env, QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=DictationPracticeChild.Run"), QStringLiteral("-platform"),
            QStringLiteral("xcb") });
    ASSERT_GT(card.next(QStringLiteral("ready"), 30000).value("ready").toInteger(), 0);

    const QString dictated = QStringLiteral("Ship the beta on Friday");
    JsonChild delivery(session.environment(), QStringLiteral(CORVANE_TEST_TEXT_DELIVERY), { dictated });
    const QJsonObject result = delivery.next(QStringLiteral("result")).value("result").toObject();
    ASSERT_FALSE(result.isEmpty()) << "the delivery gave no result";
    // A plain field: written through accessibility, or pasted when a busy
    // machine makes the short reads time out; never refused.
    EXPECT_TRUE(QStringList({ "verified", "unverified", "paste_dispatched" })
                    .contains(result.value("insertion_outcome").toString()))
        << QJsonDocument(result).toJson(QJsonDocument::Compact).constData();
    if (result.value("insertion_method").toString() == QStringLiteral("clipboard")) {
        EXPECT_FALSE(delivery.next(QStringLiteral("restored"), 5000).isEmpty());
    }

    // The field's own event loop may take in the last keystrokes a moment
    // after the delivery answers.
    QJsonObject state;
    const QDeadlineTimer deadline(5000);
    for (;;) {
        card.send("state");
        state = card.next(QStringLiteral("state")).value("state").toObject();
        if (state.value("value").toString() == dictated || deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    EXPECT_EQ(state.value("value").toString(), dictated);
    EXPECT_TRUE(state.value("focused").toBool());
    // The card keeps and sends nothing of what was dictated into it.
    const QStringList events = state.value("events").toVariant().toStringList();
    EXPECT_FALSE(events.isEmpty());
    for (const QString& event : events)
        EXPECT_FALSE(event.contains(QStringLiteral("Friday"))) << event.toStdString();
    EXPECT_FALSE(state.value("defaults").toString().contains(QStringLiteral("Friday")));
}

} // namespace
} // namespace corvane::test
