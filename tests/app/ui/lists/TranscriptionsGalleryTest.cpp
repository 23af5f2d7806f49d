/*
 * Draws the transcriptions screen in its main states and writes twelve pictures, six for each of
 * two themes. They are not compared with anything: the checks only make sure that a window, a
 * needed card and an image are there. The empty screen is taken first, because the demo content
 * goes into a store that all the views share and is not removed again. After that one new view per
 * theme is led through hover, previews and drag, and each preview is closed before the next
 * picture. Ages come from the fake clock, while waits for painting take real time.
 */
#include "app/look/Theme.h"
#include "app/ui/lists/TranscriptionItemCard.h"
#include "app/ui/lists/TranscriptionPreviewPopover.h"
#include "app/ui/lists/TranscriptionsView.h"
#include "tests/app/ui/lists/TranscriptionListsFixture.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTest>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvane::test {
namespace {

// The default under the temporary folder applies only when the variable is not set at all; a
// variable set to nothing gives an empty path. mkpath() also succeeds on a folder that exists, so
// calling this for each picture is fine, and a later run overwrites pictures of the same name.
QString transcriptionsGalleryFolder()
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    return folder;
}

class TranscriptionsGallery : public TranscriptionListsTest {
protected:
    TranscriptionsGallery()
    {
        // The hook captures this, so it must not outlive the test; the base destructor clears it.
        // It makes the relative paths written by addRecording() resolve under the test's home.
        NoteRecording::storageBaseURLProvider
            = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(home.documents())); };
    }
    // The theme is shared by the whole process. Resetting it here, not at the end of the test,
    // also covers a test that an ASSERT has left early.
    void TearDown() override { Theme::shared().setPreference(AppTheme::system); }

    // Waits a quarter of a second of real time so that the last change is painted, then takes the
    // picture.
    void save(QWidget& window, const QString& name)
    {
        QTest::qWait(250);
        QImage image;
        // With a real display the screen itself is grabbed, so popups in windows of their own are
        // in the picture too. The offscreen platform has no such screen, and window.grab() draws
        // just the widget and its children.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            image = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(QRect(0, 0, 1100, 760));
        else
            image = window.grab().toImage();
        // An ASSERT returns from this helper alone, so the test still goes on to the next picture.
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(transcriptionsGalleryFolder()).filePath(name + QStringLiteral(".png"))));
    }

    void addDemoContent()
    {
        auto planning = addNote(QStringLiteral("Q3 planning"));
        auto board = addNote(QStringLiteral("Board prep"));
        auto design = addNote(QStringLiteral("Design review"));
        auto call = addRecording({ .name = QStringLiteral("Quarterly planning call.m4a"),
            .duration = 1840,
            .secondsAgo = 120,
            .status = TranscriptionStatus::transcribing,
            .note = planning });
        // No service runs this cloud recording, so its start is written by hand, 40 s before the
        // clock's present.
        call->transcription()->setStartedAt(clock.now().addSecs(-40));
        // Eight on-device recordings: three run, five wait.
        // Shortest first: the first three run, the interview waits second.
        for (int i = 0; i < 8; ++i) {
            // Durations grow by 20 s: 300, 320 and 340 s run, 360 s waits first and the interview,
            // with 300 + 20 × 4 = 380 s, waits second. It is 400 s old while the memos are about
            // 30 hours old, so it stands well above them in a list with the newest on top.
            const bool interview = i == 4;
            auto waiting = addRecording({ .name = interview ? QStringLiteral("Customer interview – Acme.m4a")
                                                            : QStringLiteral("Voice memo %1.m4a").arg(i + 1),
                .duration = 300.0 + 20 * i,
                .secondsAgo = interview ? 400 : 3600 * 30 + 60 * i,
                .status = TranscriptionStatus::pending,
                .provider = TranscriptionProviderType::local,
                .file = QByteArray(4096, 'a') });
            localQueue->enqueue(*waiting, context());
            // The engine never answers, so the state of a running card is set here directly and
            // the picture does not depend on how far the queue has come.
            if (i < 3) {
                waiting->transcription()->setStatus(TranscriptionStatus::transcribing);
                waiting->transcription()->setStartedAt(clock.now().addSecs(-20));
            }
        }
        auto standup = addRecording({ .name = QStringLiteral("Standup 12 Dec.m4a"),
            .duration = 642,
            .secondsAgo = 900,
            .status = TranscriptionStatus::failed });
        standup->transcription()->setErrorMessage(QStringLiteral("Network connection lost"));
        standup->transcription()->setRetryCount(2);
        auto enhanced = addRecording({ .name = QStringLiteral("Board prep.m4a"),
            .duration = 1325,
            .secondsAgo = 3000,
            .status = TranscriptionStatus::enhanced,
            .text = QStringLiteral("so um the board wants the revenue slide first and uh then the hiring plan we "
                                   "agreed to move the demo to the end"),
            .cleaned = QStringLiteral("The board wants the revenue slide first, then the hiring plan.\n\nWe agreed "
                                      "to move the demo to the end of the meeting."),
            .note = board });
        enhanced->transcription()->setStartedAt(clock.now().addSecs(-3000));
        // From 3000 s ago to 2952 s ago makes 48 s of processing.
        enhanced->transcription()->setCompletedAt(clock.now().addSecs(-2952));
        auto stepping = addRecording({ .name = QStringLiteral("Design review.m4a"),
            .duration = 2710,
            .secondsAgo = 5000,
            .status = TranscriptionStatus::completed,
            .text = QStringLiteral("We walked through the new onboarding screens."),
            .note = design });
        // The transcription is completed but its workflow is at index 1 of 3 steps, which gives a
        // card whose text is there while later work is still shown.
        stepping->transcription()->setWorkflowStepIndex(std::optional<qint64>(1));
        stepping->transcription()->setWorkflowTotalSteps(std::optional<qint64>(3));
        stepping->transcription()->setWorkflowStepName(QStringLiteral("Summary"));
        stepping->transcription()->setCompletedAt(clock.now().addSecs(-30));
        addRecording({ .name = QStringLiteral("Interview raw take.m4a"),
            .duration = 95,
            .secondsAgo = 7000,
            .status = TranscriptionStatus::completed,
            .text = QStringLiteral("Thanks for taking the time to talk with us today.") });
        // The setters above ran after addRecording() had saved, so their changes need a save of
        // their own.
        context().save();
        QueuedJob podcast = job(QStringLiteral("Podcast episode 14.mp3"), TranscriptionJobStatus::completed, 1800);
        // Started 3 s and completed 95 s after creation, which is 92 s of processing.
        podcast.startedAt = podcast.createdAt.addSecs(3);
        podcast.completedAt = podcast.createdAt.addSecs(95);
        TranscriptionResult result;
        result.text = QStringLiteral("Welcome back to the show.");
        result.duration = 2894;
        podcast.result = result;
        QueuedJob uploading = job(QStringLiteral("Lecture 3.wav"), TranscriptionJobStatus::sending, 60);
        uploading.progress = 45;
        // setJobs() takes the whole list, so both jobs go in with one call.
        jobQueue->setJobs({ podcast, uploading });
        settle();
    }

    // Actions on the cards do nothing here, since the callbacks are empty. No importer is set
    // either: the test drags files in but does not drop them.
    std::unique_ptr<TranscriptionsView> makeView()
    {
        TranscriptionsViewModel::Dependencies deps;
        deps.watcher = watcher.get();
        deps.jobQueue = jobQueue.get();
        deps.localQueue = localQueue.get();
        deps.clock = &clock;
        deps.transcribe = [](const std::shared_ptr<NoteRecording>&, ModelContext&) {};
        deps.cancelTranscription = [](const QUuid&, const std::shared_ptr<LocalTranscription>&, ModelContext*) {};
        deps.onSelectNote = [](const std::shared_ptr<Note>&) {};
        auto view = std::make_unique<TranscriptionsView>(deps);
        view->setWindowTitle(QStringLiteral("Transcriptions"));
        view->setAutoFillBackground(true);
        // Size and position match the rectangle that save() cuts out of the screen, so change them
        // together.
        view->resize(1100, 760);
        view->move(0, 0);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    // Looks through the cards on screen only. An item that is scrolled out of view gives null,
    // just like one that does not exist.
    TranscriptionItemCard* card(TranscriptionsView& view, const QString& name)
    {
        for (TranscriptionItemCard* c : view.cardList()->visibleCards())
            if (c->item().fileName == name)
                return c;
        return nullptr;
    }
};

// The screen with every kind of card, the preview on both versions and on a
// raw-only item, the drop highlight and the empty state, light and dark,
// into PNGs for review (run with -platform xcb under xvfb-run).
TEST_F(TranscriptionsGallery, CardsPreviewDropAndEmptyState)
{
    const std::pair<const char*, AppTheme> themes[] = { { "light", AppTheme::light }, { "dark", AppTheme::dark } };
    for (const auto& [name, theme] : themes) {
        Theme::shared().setPreference(theme);
        // The view goes at the end of the round, so the next theme starts with a new one and no
        // old window is left in a screen grab.
        auto empty = makeView();
        save(*empty, QStringLiteral("transcriptions-empty-%1").arg(QLatin1String(name)));
    }
    addDemoContent();
    for (const auto& [name, theme] : themes) {
        Theme::shared().setPreference(theme);
        auto view = makeView();
        // Hovering is an extra: if this card is off screen, the picture is taken without it. The
        // cards used for previews are asserted instead.
        if (TranscriptionItemCard* podcast = card(*view, QStringLiteral("Podcast episode 14.mp3")))
            podcast->setHovering(true);
        save(*view, QStringLiteral("transcriptions-list-%1").arg(QLatin1String(name)));

        TranscriptionItemCard* board = card(*view, QStringLiteral("Board prep.m4a"));
        ASSERT_NE(board, nullptr);
        board->togglePreview();
        save(*view, QStringLiteral("transcriptions-preview-enhanced-%1").arg(QLatin1String(name)));
        // preview() is there only between the two toggles, so the switch to the raw version must
        // come before the preview is closed.
        board->preview()->setShowEnhanced(false);
        save(*view, QStringLiteral("transcriptions-preview-raw-%1").arg(QLatin1String(name)));
        board->togglePreview();
        // Gives the closing preview time to disappear before the next one opens.
        QTest::qWait(50);
        TranscriptionItemCard* raw = card(*view, QStringLiteral("Interview raw take.m4a"));
        ASSERT_NE(raw, nullptr);
        raw->togglePreview();
        save(*view, QStringLiteral("transcriptions-preview-rawonly-%1").arg(QLatin1String(name)));
        raw->togglePreview();
        QTest::qWait(50);

        QMimeData data;
        // Only the address counts for a drag that enters; no file has to exist there. The event
        // keeps a pointer to data, which must outlive it.
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/memo.m4a")) });
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        save(*view, QStringLiteral("transcriptions-drop-%1").arg(QLatin1String(name)));
        // Neither a drop nor a leave event follows the enter event, so the highlight is taken back
        // by hand.
        view->model().setDropTargeted(false);
    }
}

} // namespace
} // namespace corvane::test

#pragma GCC diagnostic pop
