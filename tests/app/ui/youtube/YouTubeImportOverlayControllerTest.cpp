/*
 * Exercises the controller without any window: clipboard text, server answers and clock steps go
 * in, and the video id, details, error and flags are read back. Fetches run in real time and are
 * awaited, while the automatic dismissal runs on a fake clock that the tests advance by hand. Each
 * test or case makes its own controller, but the cases of one test share the server, the clock and
 * the clipboard.
 */
#include "tests/app/ui/youtube/YouTubeOverlayFixture.h"

#include <QTest>

namespace corvane::test {
namespace {

using YouTubeImportOverlayControllerTest = YouTubeOverlayFixture;

TEST_F(YouTubeImportOverlayControllerTest, TheClipboardBringsThePromptOrTheLinkSheet)
{
    struct Case {
        const char* name;
        QString clipboard;
        std::optional<QString> video;
    };
    const std::vector<Case> cases {
        { "watch link", QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), QStringLiteral("dQw4w9WgXcQ") },
        { "short link with spaces", QStringLiteral("  https://youtu.be/dQw4w9WgXcQ?t=3\n"),
            QStringLiteral("dQw4w9WgXcQ") },
        { "plain text", QStringLiteral("meeting notes for Tuesday"), std::nullopt },
        { "empty clipboard", QString(), std::nullopt },
    };
    for (const Case& c : cases) {
        auto controller = makeController();
        // A case with empty text stands for a clipboard with nothing on it, so it is cleared
        // instead of being given an empty string.
        if (c.clipboard.isEmpty())
            QGuiApplication::clipboard()->clear();
        else
            QGuiApplication::clipboard()->setText(c.clipboard);
        controller->presentFromClipboard();
        EXPECT_EQ(controller->videoId(), c.video) << c.name;
        // Exactly one of the two appears: a recognised link brings the prompt and begins a fetch,
        // and anything else brings the sheet and fetches nothing.
        EXPECT_EQ(controller->showURLInput(), !c.video) << c.name;
        EXPECT_FALSE(controller->autoTranscribe()) << c.name;
        EXPECT_EQ(controller->isLoading(), c.video.has_value()) << c.name;
    }
}

TEST_F(YouTubeImportOverlayControllerTest, ShowFetchesTheDetailsOrTheFailure)
{
    auto controller = makeController();
    controller->show(QStringLiteral("dQw4w9WgXcQ"), true);
    EXPECT_TRUE(controller->isLoading());
    // The controller only stores the flag and does not act on it; it stays set here because no
    // layer is present to use it.
    EXPECT_TRUE(controller->autoTranscribe());
    ASSERT_TRUE(settled(*controller));
    ASSERT_TRUE(controller->metadata());
    EXPECT_EQ(controller->metadata()->title, QStringLiteral("Video dQw4w9WgXcQ"));
    EXPECT_EQ(controller->metadata()->videoId, QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_FALSE(controller->metadataError());

    controller->show(QStringLiteral("missing0001"), false);
    // The previous video's details must be gone as soon as the new show returns, before its answer
    // arrives, or they would appear under the wrong id.
    EXPECT_FALSE(controller->metadata());
    ASSERT_TRUE(settled(*controller));
    EXPECT_FALSE(controller->metadata());
    ASSERT_TRUE(controller->metadataError());
    EXPECT_EQ(*controller->metadataError(),
        QStringLiteral("The data couldn't be read because it isn't in the correct format."));
}

// Only the newest fetch counts: one that returns after a dismiss or a newer
// show leaves the state as that call made it.
TEST_F(YouTubeImportOverlayControllerTest, AFetchThatReturnsLateChangesNothing)
{
    auto controller = makeController();
    controller->show(QStringLiteral("slow0000001"), false);
    // Makes sure the request has reached the server before the dismiss. Without this the fetch
    // might end before it was sent, and no late answer would be tested.
    ASSERT_TRUE(server.waitForRequests(1));
    controller->dismiss();
    // Nothing signals that a late answer was ignored, so the test waits past it: the answer is
    // delayed by 300 ms and the wait is 500 ms.
    QTest::qWait(slowMs + 200);
    EXPECT_FALSE(controller->videoId());
    EXPECT_FALSE(controller->metadata());
    EXPECT_FALSE(controller->metadataError());
    EXPECT_FALSE(controller->isLoading());

    controller->show(QStringLiteral("slow0000002"), false);
    // The count runs over the whole test, so 2 means the first slow request plus this one.
    ASSERT_TRUE(server.waitForRequests(2));
    controller->show(QStringLiteral("newer000001"), false);
    ASSERT_TRUE(settled(*controller));
    QTest::qWait(slowMs + 200);
    EXPECT_EQ(controller->videoId(), QStringLiteral("newer000001"));
    ASSERT_TRUE(controller->metadata());
    EXPECT_EQ(controller->metadata()->title, QStringLiteral("Video newer000001"));
}

TEST_F(YouTubeImportOverlayControllerTest, ThePromptClosesThirtySecondsAfterTheLastShow)
{
    struct Case {
        const char* name;
        QString id;
        // False for the id that the server never answers; waiting for that fetch to settle would
        // only run into the timeout.
        bool settles;
    };
    for (const Case& c : { Case { "loading", QStringLiteral("hang0000001"), false },
             Case { "failed", QStringLiteral("missing0001"), true },
             Case { "ready", QStringLiteral("dQw4w9WgXcQ"), true } }) {
        auto controller = makeController();
        controller->show(c.id, false);
        if (c.settles) {
            ASSERT_TRUE(settled(*controller)) << c.name;
        }
        clock.advance(YouTubeImportOverlayController::autoDismissMs - 1);
        EXPECT_EQ(controller->videoId(), c.id) << c.name;
        // A retry starts the 30 seconds afresh.
        controller->show(c.id, false);
        // With a limit of N ms, the clock now stands at 2N - 2 from the first show, well past the
        // first deadline, yet the prompt is up. One more millisecond completes N from the second
        // show and closes it.
        clock.advance(YouTubeImportOverlayController::autoDismissMs - 1);
        EXPECT_TRUE(controller->videoId()) << c.name;
        clock.advance(1);
        EXPECT_FALSE(controller->videoId()) << c.name;
        // The second show was not waited for, so this also checks that the dismissal ends a fetch
        // still in progress.
        EXPECT_FALSE(controller->isLoading()) << c.name;
        EXPECT_FALSE(controller->hasAutoDismissTimer()) << c.name;
    }
}

TEST_F(YouTubeImportOverlayControllerTest, ShowClosesTheLinkSheetAndDismissLeavesIt)
{
    auto controller = makeController();
    controller->setShowURLInput(true);
    controller->setTranscribing(true);
    controller->show(QStringLiteral("dQw4w9WgXcQ"), false);
    EXPECT_FALSE(controller->showURLInput());
    EXPECT_FALSE(controller->isTranscribing());

    controller->setShowURLInput(true);
    controller->setTranscribing(true);
    controller->setAutoTranscribe(true);
    // Dismiss clears the video and both transcription flags but not the sheet's flag, whereas show
    // lowers the sheet's flag as well.
    controller->dismiss();
    EXPECT_TRUE(controller->showURLInput());
    EXPECT_FALSE(controller->isTranscribing());
    EXPECT_FALSE(controller->autoTranscribe());
    EXPECT_FALSE(controller->videoId());
}

} // namespace
} // namespace corvane::test
