/*
 * Drives the import layer through a real controller and a shown host window, and checks both what
 * appears and which import calls go out. The layer's two actions append to one list of strings, so
 * a test compares the calls by content and by order. Tests change the controller or click in the
 * card, wait for the fake server's answer where the phase depends on it, and then read layer, card
 * and controller. One test builds the card's view directly from a state, with neither layer nor
 * controller involved.
 */
#include "app/ui/youtube/YouTubeImportLayer.h"
#include "app/ui/shell/OverlayBackdrop.h"
#include "app/ui/youtube/YouTubeCardButton.h"
#include "app/ui/youtube/YouTubeImportOverlayView.h"
#include "app/ui/youtube/YouTubeThumbnailView.h"
#include "app/ui/youtube/YouTubeURLInputSheet.h"
#include "tests/app/ui/youtube/YouTubeOverlayFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

using Phase = YouTubeImportOverlayView::Phase;

// The window's prompt over a real controller, with the import coordination
// replaced by a recorder of its calls.
class YouTubeImportLayerTest : public YouTubeOverlayFixture {
public:
    // The controller has to exist before the layer, which is built on a reference to it. If the
    // host is not exposed in time, the fatal assertion leaves before the layer is made.
    void SetUp() override
    {
        controller = makeController();
        host.resize(1000, 700);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        YouTubeImportLayer::Actions actions;
        actions.startTranscription = [this](const QString& id) { calls << QStringLiteral("start ") + id; };
        // The recorded text depends on whether the controller still holds a video at the moment of
        // the call. That makes the order visible: "cancel while shown" means the import was
        // cancelled before the prompt was dismissed.
        actions.cancelTranscription = [this] {
            calls << (controller->videoId() ? QStringLiteral("cancel while shown") : QStringLiteral("cancel"));
        };
        layer = new YouTubeImportLayer(*controller, std::move(actions), &host);
    }
    // Runs even when SetUp stopped early; the layer pointer is then still null and deleting it
    // does nothing. The layer goes before the controller it refers to.
    void TearDown() override
    {
        delete layer;
        controller.reset();
    }

    YouTubeImportOverlayView* card() const { return layer->card(); }

    std::unique_ptr<YouTubeImportOverlayController> controller;
    QWidget host;
    YouTubeImportLayer* layer = nullptr;
    QStringList calls;
};

TEST_F(YouTubeImportLayerTest, AutoTranscribeIsUsedOnceWhenTheLayerAppears)
{
    EXPECT_EQ(layer->backdrop(), nullptr);
    controller->show(QStringLiteral("dQw4w9WgXcQ"), true);
    ASSERT_TRUE(layer->backdrop());
    EXPECT_EQ(layer->backdrop()->geometry(), host.rect());
    // Black at alpha 77 of 255, which is about 30 percent opaque.
    EXPECT_EQ(layer->backdrop()->color(), QColor(0, 0, 0, 77));
    EXPECT_EQ(calls, QStringList { QStringLiteral("start dQw4w9WgXcQ") });
    // The flag went in as true and reads false here, because the layer uses it up when it starts
    // the import. A controller without a layer keeps it set.
    EXPECT_FALSE(controller->autoTranscribe());
    // The card is centred and loading meanwhile.
    EXPECT_EQ(card()->phase(), Phase::loading);
    EXPECT_EQ(card()->width(), 480);

    // A show on the open layer starts nothing, whatever its flag.
    controller->show(QStringLiteral("oHg5SJYRHA0"), true);
    // The backdrop was already up when this show came, so the count stays at 1 and the flag stays
    // unused. The dismiss and the show with false below prove that this leftover flag does not
    // start an import when the layer next appears.
    EXPECT_EQ(calls.size(), 1);
    EXPECT_TRUE(controller->autoTranscribe());
    controller->dismiss();
    controller->show(QStringLiteral("oHg5SJYRHA0"), false);
    EXPECT_EQ(calls.size(), 1);
}

// Each way of closing must give exactly one cancel, made while the video is still set, and then
// leave neither video nor backdrop.
TEST_F(YouTubeImportLayerTest, ClosingCancelsTheImportThenDismisses)
{
    struct Case {
        const char* name;
        std::function<void(YouTubeImportLayerTest&)> close;
    };
    const std::vector<Case> cases {
        { "backdrop click",
            [](YouTubeImportLayerTest& t) {
                // The point lies near the backdrop's corner, clear of the card: a centred card 480
                // wide in a host 1000 wide begins at x = 260.
                QTest::mouseClick(t.layer->backdrop(), Qt::LeftButton, {}, QPoint(8, 8));
            } },
        { "close button",
            [](YouTubeImportLayerTest& t) { QTest::mouseClick(t.card()->closeButton(), Qt::LeftButton); } },
        { "cancel button",
            [](YouTubeImportLayerTest& t) {
                // The action button starts an import in the ready phase and cancels it while
                // transcribing, so the phase is switched before the click. A failed ASSERT in here
                // leaves only the lambda; the checks after the call still run.
                t.controller->setTranscribing(true);
                ASSERT_EQ(t.card()->phase(), Phase::transcribing);
                EXPECT_EQ(t.card()->actionButton()->toolTip(), QStringLiteral("Click to cancel"));
                QTest::mouseClick(t.card()->actionButton(), Qt::LeftButton);
            } },
    };
    for (const Case& c : cases) {
        // The list is shared by the cases, so it is emptied before each one; otherwise the exact
        // comparison below would also see the previous case's cancel.
        calls.clear();
        controller->show(QStringLiteral("dQw4w9WgXcQ"), false);
        ASSERT_TRUE(settled(*controller)) << c.name;
        ASSERT_EQ(card()->phase(), Phase::ready) << c.name;
        c.close(*this);
        EXPECT_EQ(calls, QStringList { QStringLiteral("cancel while shown") }) << c.name;
        EXPECT_FALSE(controller->videoId()) << c.name;
        EXPECT_EQ(layer->backdrop(), nullptr) << c.name;
    }
    // A click on the card itself is no backdrop click.
    controller->show(QStringLiteral("dQw4w9WgXcQ"), false);
    calls.clear();
    // The point is in the card's own coordinates, halfway across its 480 pixels.
    QTest::mouseClick(card(), Qt::LeftButton, {}, QPoint(240, 60));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(controller->videoId());
}

TEST_F(YouTubeImportLayerTest, TheCardShowsEachStateAndItsActions)
{
    // The fake server answers this id with an HTML 404 page. What the card shows is therefore the
    // decoding failure, not the HTTP status.
    controller->show(QStringLiteral("missing0001"), false);
    ASSERT_TRUE(settled(*controller));
    ASSERT_EQ(card()->phase(), Phase::failed);
    EXPECT_EQ(card()->errorLabel()->text(),
        QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    // isVisibleTo asks about the button's own state relative to the card, so the answer does not
    // depend on whether the window is on screen.
    EXPECT_FALSE(card()->actionButton()->isVisibleTo(card()));
    EXPECT_EQ(card()->closeButton()->accessibleName(), QStringLiteral("Dismiss YouTube import"));

    // Retry fetches again with the same id and flag.
    const size_t before = server.requestCount();
    QTest::mouseClick(card()->retryButton(), Qt::LeftButton);
    EXPECT_EQ(card()->phase(), Phase::loading);
    ASSERT_TRUE(settled(*controller));
    EXPECT_EQ(server.requestCount(), before + 1);

    controller->show(QStringLiteral("dQw4w9WgXcQ"), false);
    ASSERT_TRUE(settled(*controller));
    ASSERT_EQ(card()->phase(), Phase::ready);
    EXPECT_EQ(card()->titleLabel()->text(), QStringLiteral("Video dQw4w9WgXcQ"));
    // The title comes from the server, so it must be shown literally and not be interpreted as
    // rich text.
    EXPECT_EQ(card()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card()->authorLabel()->text(), QStringLiteral("Channel"));
    EXPECT_EQ(card()->captionLabel()->text(), QStringLiteral("youtube.com/watch?v=dQw4w9WgXcQ"));
    // The fake record has a null thumbnail_url, so there is no image to fetch and the thumbnail
    // stays in its placeholder phase.
    EXPECT_EQ(card()->thumbnail()->phase(), YouTubeThumbnailView::Phase::placeholder);
    EXPECT_EQ(card()->actionButton()->text(), QStringLiteral("Get Transcript"));
    QTest::mouseClick(card()->actionButton(), Qt::LeftButton);
    // Comparing the whole list also proves that the failed show, the retry and the second show
    // started nothing, as all of them carried a false flag.
    EXPECT_EQ(calls, QStringList { QStringLiteral("start dQw4w9WgXcQ") });
}

TEST_F(YouTubeImportLayerTest, LongTitlesAndErrorsKeepToTwoLines)
{
    YouTubeImportOverlayView::State state;
    state.videoId = QStringLiteral("dQw4w9WgXcQ");
    state.metadata = YouTubeVideoMetadata { state.videoId,
        QStringLiteral("<b>A very long title</b> that goes on and on about everything the video covers in detail, "
                       "chapter by chapter, and then some more"),
        QStringLiteral("A channel with a name far too long to fit on one line of the card"), std::nullopt };
    YouTubeImportOverlayView view(state, {}, network);
    // One line break in the text means two lines. The view breaks and shortens the title itself,
    // ending it with the ellipsis U+2026, while the author below gets a single line.
    EXPECT_EQ(view.titleLabel()->text().count(u'\n'), 1);
    EXPECT_TRUE(view.titleLabel()->text().startsWith(QStringLiteral("<b>A very long")));
    EXPECT_TRUE(view.titleLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(view.authorLabel()->text().count(u'\n'), 0);
    state.metadata.reset();
    // The sentence is 48 characters with its trailing space, so six copies make 288, far more than
    // two lines hold. With the metadata gone and an error set, the view must turn to the failed
    // phase.
    state.metadataError = QString(QStringLiteral("The connection was lost before the answer came. ")).repeated(6);
    view.setState(state);
    EXPECT_EQ(view.phase(), Phase::failed);
    EXPECT_EQ(view.errorLabel()->text().count(u'\n'), 1);
}

TEST_F(YouTubeImportLayerTest, TheLinkSheetFollowsItsFlag)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("not a link"));
    controller->presentFromClipboard();
    ASSERT_TRUE(layer->sheet());
    YouTubeURLInputSheet* sheet = layer->sheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_EQ(sheet->urlText(), QStringLiteral("not a link"));
    // Any text that is not blank enables the button; whether it is a link is only decided on
    // submit.
    EXPECT_TRUE(sheet->transcribeButton()->isEnabled());

    // Escape closes it without touching the prompt.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(controller->showURLInput());
    EXPECT_FALSE(controller->videoId());
    EXPECT_TRUE(calls.isEmpty());
    // Runs pending deferred deletions now, since no event loop will do it between these lines. The
    // local sheet pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(layer->sheet(), nullptr);

    // A valid link: the sheet goes, the prompt comes and starts the import.
    QGuiApplication::clipboard()->setText(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    // The clipboard is filled before the flag is raised, because the sheet takes its text when it
    // opens.
    controller->setShowURLInput(true);
    ASSERT_TRUE(layer->sheet());
    QTest::keyClick(layer->sheet()->field(), Qt::Key_Return);
    EXPECT_FALSE(controller->showURLInput());
    EXPECT_EQ(layer->sheet(), nullptr);
    EXPECT_EQ(controller->videoId(), QStringLiteral("dQw4w9WgXcQ"));
    // The sheet's submit shows the prompt with the auto-transcribe flag set, and the layer then
    // makes the start call as it appears.
    EXPECT_EQ(calls, QStringList { QStringLiteral("start dQw4w9WgXcQ") });

    // Shown again from elsewhere: the prompt's show closes the sheet.
    controller->setShowURLInput(true);
    ASSERT_TRUE(layer->sheet());
    controller->show(QStringLiteral("oHg5SJYRHA0"), false);
    EXPECT_EQ(layer->sheet(), nullptr);
}

} // namespace
} // namespace corvane::test
