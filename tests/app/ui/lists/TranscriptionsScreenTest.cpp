/*
 * Follows the transcriptions screen from its model to its painted cards: which service an action
 * reaches, how dropped or chosen files are imported, what a card shows, how progress moves and how
 * the list reuses its cards. The callbacks handed to the model do no work but note their calls in
 * lists, which the tests compare after acting through the model or the view. Changes to recordings
 * and jobs are made at their source, and the model is expected to follow. Progress runs on the
 * fake clock and is checked to the percent, while windows, imports and spinners run in real time
 * and are waited for.
 */
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/transcription/AudioImportService.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/lists/TranscriptionItemCard.h"
#include "app/ui/lists/TranscriptionPreviewPopover.h"
#include "app/ui/lists/TranscriptionsView.h"
#include "app/ui/lists/TranscriptionsViewModel.h"
#include "core/transcription-types/TranscriptionErrorMessage.h"
#include "tests/app/ui/lists/TranscriptionListsFixture.h"
#include "tests/support/FileDialogDriver.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PaintCounter.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// Recordings are described by the fields a case sets; the rest keep their
// defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvane::test {
namespace {

using Status = TranscriptionJobStatus;
using Stored = TranscriptionStatus;
using Provider = TranscriptionProviderType;

// A cloud drive that holds no file.
class ScreenLocalFiles final : public CloudFileStatus {
public:
    // No path has a cloud state, so a picked file is imported as it lies on disk.
    std::optional<Values> read(const QString&) override { return std::nullopt; }
    void startDownloading(const QString&) override { }
};

// The layer and the list may hold the same spinners in a different order, so the tests compare
// them as sets.
QSet<ActivitySpinner*> spinnerSet(const QList<ActivitySpinner*>& spinners)
{
    return { spinners.begin(), spinners.end() };
}

// Two QImages with different formats do not compare equal even if they look alike, so both sides
// of a comparison are brought to one format first.
QImage pixels(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

class TranscriptionsScreen : public TranscriptionListsTest {
protected:
    TranscriptionsScreen()
    {
        // Resolves the relative paths of recordings under the test's documents folder. The base
        // destructor clears the hook, which captures this.
        NoteRecording::storageBaseURLProvider
            = [this] { return std::optional<QUrl>(QUrl::fromLocalFile(home.documents())); };
        AudioImportService::Services services;
        services.analytics = analyticsService.get();
        services.clock = &clock;
        services.cloudFiles = &cloudFiles;
        services.documentsDirectory = [this] { return std::optional<QString>(home.documents()); };
        services.temporaryFolder = temporary.path();
        importer = std::make_unique<AudioImportService>(services);
        // Stands in for the transcription that follows an import. It notes the filename and starts
        // nothing, so an imported recording stays without a transcription, which the file panel
        // test counts on.
        importer->setTranscriber([this](const std::shared_ptr<NoteRecording>& recording, ModelContext&) {
            imported << recording->originalFilename().value_or(QString());
        });
        QDir().mkpath(sources());
    }
    // The view borrows the importer, the watcher and the queues, so it goes before all of them,
    // whatever the order of the members.
    ~TranscriptionsScreen() override { view.reset(); }

    // Gives a model the fixture's services and callbacks that note what they were called with.
    // Without selection, onSelectNote stays empty, which is how a test shows that a click then has
    // no effect.
    TranscriptionsViewModel::Dependencies dependencies(bool withSelection = true)
    {
        TranscriptionsViewModel::Dependencies deps;
        deps.watcher = watcher.get();
        deps.jobQueue = jobQueue.get();
        deps.localQueue = localQueue.get();
        deps.importer = importer.get();
        deps.clock = &clock;
        deps.transcribe = [this](const std::shared_ptr<NoteRecording>& recording, ModelContext&) {
            transcribed << recording->id();
        };
        deps.cancelTranscription
            = [this](const QUuid& id, const std::shared_ptr<LocalTranscription>& t, ModelContext* context) {
                  cancelled << id;
                  // A cancel has to bring both the transcription and its context; a missing one
                  // fails the test from inside the callback.
                  EXPECT_TRUE(t && context);
              };
        if (withSelection)
            deps.onSelectNote = [this](const std::shared_ptr<Note>& note) { selected << note->title(); };
        return deps;
    }
    // Replaces any earlier view. The fixed size decides how many cards fit on screen, and the
    // tests on visible cards depend on it. Waiting for exposure matters because isVisible()
    // checks, clicks and grabs need a shown window.
    TranscriptionsView& show()
    {
        view = std::make_unique<TranscriptionsView>(dependencies());
        view->resize(900, 640);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }
    QString sources() const { return home.path() + QStringLiteral("/picked"); }
    QString source(const QString& name) const { return sources() + u'/' + name; }
    // Each started import batch leaves one analytics line, so the length of this list is the
    // number of batches, not of files.
    QStringList batches() const { return analyticsLines.filter(QStringLiteral("track Audio Import - Started ")); }
    // Needs show() first, because it reads the view. It finds only cards now on screen and gives
    // null for a row that is scrolled away.
    TranscriptionItemCard* cardNamed(const QString& name) const
    {
        for (TranscriptionItemCard* card : view->cardList()->visibleCards())
            if (card->item().fileName == name)
                return card;
        return nullptr;
    }

    ScreenLocalFiles cloudFiles;
    QTemporaryDir temporary;
    // Declared after cloudFiles, which it borrows, so that it is destroyed before it.
    std::unique_ptr<AudioImportService> importer;
    QStringList imported;
    // Holds ids of recordings, whereas cancelled holds ids of transcriptions, as the two callbacks
    // receive them.
    QList<QUuid> transcribed;
    QList<QUuid> cancelled;
    QStringList selected;
    std::unique_ptr<TranscriptionsView> view;
};

// Sends each action first through a model of its own and then, for click and Retry, through a real
// card, with file jobs and recordings side by side because the two kinds go to different services.
TEST_F(TranscriptionsScreen, CardActionsReachTheRightService)
{
    auto note = addNote(QStringLiteral("Design review"));
    auto withNote = addRecording({ .name = QStringLiteral("review.m4a"), .status = Stored::failed, .note = note });
    auto alone = addRecording({ .name = QStringLiteral("alone.m4a"), .status = Stored::transcribing });
    auto untranscribed = addRecording({ .name = QStringLiteral("raw.m4a"), .status = std::nullopt });
    QueuedJob failed = job(QStringLiteral("failed.wav"), Status::failed, 5, Provider::local);
    failed.error = QStringLiteral("Network connection lost");
    QueuedJob done = job(QStringLiteral("done.wav"), Status::completed, 6);
    QueuedJob running = job(QStringLiteral("running.wav"), Status::transcribing, 7, Provider::local);
    jobQueue->setJobs({ failed, done, running });
    // Built after the jobs and recordings are in place, so its list already has them when the
    // first action runs.
    TranscriptionsViewModel model(dependencies());
    // Reads the item anew on each call, so an action sees the status left by the one before it.
    // The id must be in the list, since the row is dereferenced without a check.
    auto itemOf = [&](const QUuid& id) { return model.items().item(*model.items().row(id)); };

    // Retry: a failed job is reset and runs again; any other job is left.
    model.retry(itemOf(done.id));
    EXPECT_EQ(jobQueue->job(done.id)->status, Status::completed);
    model.retry(itemOf(failed.id));
    // Only leaving the failed state is checked; whether the job waits or already runs is up to the
    // queue.
    EXPECT_NE(jobQueue->job(failed.id)->status, Status::failed);
    EXPECT_EQ(jobQueue->job(failed.id)->error, std::nullopt);
    model.retry(itemOf(withNote->id()));
    EXPECT_EQ(transcribed, (QList<QUuid> { withNote->id() }));

    // Cancel: the job fails as cancelled; a recording's transcription is
    // cancelled through the service; without one nothing happens.
    model.cancel(itemOf(running.id));
    EXPECT_EQ(jobQueue->job(running.id)->status, Status::failed);
    // A cancelled job has no status of its own: it is a failed job whose error is the cancelled
    // message.
    EXPECT_EQ(jobQueue->job(running.id)->error, TranscriptionErrorMessage::cancelled());
    model.cancel(itemOf(alone->id()));
    EXPECT_EQ(cancelled, (QList<QUuid> { alone->transcription()->id() }));
    // This recording has no transcription and so no row in the list, which is why its item is
    // built directly and not through itemOf().
    model.cancel(TranscriptionItem::fromRecording(untranscribed, clock));
    EXPECT_EQ(cancelled.size(), 1);

    // Remove: a job leaves the queue; a recording keeps its transcription.
    model.remove(itemOf(done.id));
    EXPECT_FALSE(jobQueue->job(done.id).has_value());
    model.remove(itemOf(alone->id()));
    EXPECT_TRUE(alone->transcription());

    // A click opens a recording's note, and nothing else.
    model.select(itemOf(withNote->id()));
    model.select(itemOf(alone->id()));
    model.select(itemOf(running.id));
    // Three calls leave one entry: the second recording has no note, and a file job has none
    // either.
    EXPECT_EQ(selected, QStringList { "Design review" });
    TranscriptionsViewModel unselectable(dependencies(false));
    // Here onSelectNote is empty, so the model has to look before it calls; the count staying at 1
    // shows that nothing was selected.
    unselectable.select(unselectable.items().item(*unselectable.items().row(withNote->id())));
    EXPECT_EQ(selected.size(), 1);

    // Through the card: a click anywhere on it, and its Retry button.
    show();
    TranscriptionItemCard* card = cardNamed(QStringLiteral("review.m4a"));
    ASSERT_NE(card, nullptr);
    // The point lies in the middle, 8 px below the top edge, and has to hit the card itself and
    // not one of its buttons.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 8));
    EXPECT_EQ(selected.size(), 2);
    // The earlier retry was only noted, so the recording is still failed and its card still offers
    // Retry. The click must stop at the button: transcribed grows to 2 while selected stays at 2.
    QTest::mouseClick(card->retryButton(), Qt::LeftButton);
    EXPECT_EQ(transcribed.size(), 2);
    EXPECT_EQ(selected.size(), 2);
}

// Sends drag and drop events straight to the view, so their handling is over when sendEvent()
// returns. The import itself goes on afterwards and has to be waited for.
TEST_F(TranscriptionsScreen, DropsImportTheirAudioFilesInOrder)
{
    writeToneWav(source("first.wav"), 16000, 1, 0.6, 440);
    writeToneWav(source("LOUD.MP3"), 16000, 1, 0.6, 440); // WAV inside: the decoder probes it
    writeOggOpus(source("voice.ogg"), 440, 0.6);
    QFile pdf(source("notes.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4");
    pdf.close();
    QFile text(source("readme.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    show();
    EXPECT_FALSE(view->emptyState()->isHidden());

    struct Case {
        const char* name;
        // An empty name stands for the source folder itself, which makes a folder one of the
        // dropped things.
        QStringList files;
        QStringList expected;
    };
    const Case cases[] = {
        { "a PDF among audio", { "first.wav", "notes.pdf", "voice.ogg" }, { "first.wav", "voice.ogg" } },
        { "upper-case extension", { "LOUD.MP3" }, { "LOUD.MP3" } },
        { "a folder and a text", { "", "readme.txt" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One view serves all the cases, so the list is emptied to keep the files of one case out
        // of the next.
        imported.clear();
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : c.files)
            urls << QUrl::fromLocalFile(file.isEmpty() ? sources() : source(file));
        data.setUrls(urls);
        const QPoint at(200, 200);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        // Accepted even for the folder and the text file: a drag is taken for having files, and
        // the choice of audio is made later, at the drop.
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(view->model().isDropTargeted());
        EXPECT_TRUE(view->dropHighlight()->isVisible());
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        EXPECT_FALSE(view->dropHighlight()->isVisible());
        // If nothing is to be imported there is no event to wait for, so a short real wait gives
        // an unwanted import time to show up. Otherwise the wait ends as soon as the expected
        // number has arrived.
        if (c.expected.isEmpty()) {
            QTest::qWait(100);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return imported.size() == c.expected.size(); }, 10000));
        }
        // Compares the order too: voice.ogg comes after first.wav, as it was dropped, with the PDF
        // between them left out.
        EXPECT_EQ(imported, c.expected);
    }
    // A drag that leaves takes the highlight with it.
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(source("first.wav")) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &enter);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(view->model().isDropTargeted());
    // A drop without anything is refused.
    EXPECT_FALSE(view->model().drop(QMimeData()));
}

// Opens the panel twice, once to cancel it and once to choose two files, and uses the analytics
// lines to tell whether and how often an import began.
TEST_F(TranscriptionsScreen, TheFilePanelImportsItsChoiceInOneBatch)
{
    writeToneWav(source("one.wav"), 16000, 1, 0.5, 440);
    writeToneWav(source("two.wav"), 16000, 1, 0.5, 440);
    const QStringList filters = TranscriptionsViewModel::fileDialogNameFilters();
    // A Qt name filter is one string with all its patterns in brackets, so each pattern is looked
    // for inside the first filter.
    ASSERT_EQ(filters.size(), 2);
    for (const char* pattern : { "*.m4a", "*.mp3", "*.wav", "*.ogg", "*.opus", "*.mp4" })
        EXPECT_TRUE(filters.front().contains(QLatin1String(pattern))) << pattern;

    show();
    // chooseFiles() returns while the dialog is open, so the dialog can be found among the view's
    // children by its object name and driven from here.
    auto panel = [&] {
        view->chooseFiles();
        auto* dialog = view->findChild<QFileDialog*>(QStringLiteral("transcriptions.filePanel"));
        EXPECT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->windowTitle(), TranscriptionsViewModel::fileDialogTitle());
        return dialog;
    };
    // This local hides the fixture's list of the same name for the rest of the test.
    QFileDialog* cancelled = panel();
    cancelled->reject();
    // Lets the rejected dialog finish, so that no import can still be on its way and the next
    // lookup by the same name meets the new dialog.
    QTest::qWait(50);
    EXPECT_TRUE(batches().isEmpty());

    // Qt's own dialog, as Debian without a platform theme shows it: two
    // names typed into its field, then Return.
    QFileDialog* chosen = panel();
    // The names typed below are bare, so the dialog must stand in their folder to find them.
    chosen->setDirectory(QFileInfo(source("one.wav")).absolutePath());
    typeIntoFileDialogAndAccept(chosen, QStringLiteral("\"one.wav\" \"two.wav\""));
    EXPECT_TRUE(QTest::qWaitFor([&] { return imported.size() == 2; }, 10000));
    EXPECT_EQ(imported, (QStringList { "one.wav", "two.wav" }));
    // Two files chosen together make one batch, not one for each file.
    EXPECT_EQ(batches().size(), 1);
    // The new recordings come to the list through the store, once they have
    // a transcription.
    EXPECT_TRUE(view->emptyState()->isVisible());
}

// Prepares one card for each mix of source and status, then checks its buttons with and without
// hover, its retry badge, its error symbol and its menu.
TEST_F(TranscriptionsScreen, CardsShowTheButtonsThatFitStatusSourceAndHover)
{
    QueuedJob pendingJob = job(QStringLiteral("pending-job.wav"), Status::pending, 1);
    QueuedJob activeJob = job(QStringLiteral("active-job.wav"), Status::transcribing, 2);
    QueuedJob failedJob = job(QStringLiteral("failed-job.wav"), Status::failed, 3);
    jobQueue->setJobs({ pendingJob, activeJob, failedJob });
    auto pendingRecording
        = addRecording({ .name = QStringLiteral("pending-rec.m4a"), .secondsAgo = 4, .status = Stored::pending });
    auto stuck = addRecording({ .name = QStringLiteral("stuck.m4a"), .secondsAgo = 5, .status = Stored::failed });
    stuck->transcription()->setRetryCount(1);
    stuck->transcription()->setIsRetryable(false);
    auto retrying = addRecording({ .name = QStringLiteral("retrying.m4a"), .secondsAgo = 6, .status = Stored::failed });
    retrying->transcription()->setRetryCount(2);
    retrying->transcription()->setErrorMessage(QStringLiteral("Network connection lost"));
    // The retry count, the retryable flag and the error were set after addRecording() had saved,
    // so they are saved once more before the view is built.
    context().save();
    show();
    settle();

    // The first flag is the input and the last three are the buttons expected to be visible.
    struct Case {
        const char* name;
        bool hover;
        bool remove;
        bool cancel;
        bool retry;
    };
    // Remove and Cancel appear only under the pointer: Remove on a waiting or failed file job,
    // Cancel on a running one. Retry belongs to failed items and, as the stuck recording shows,
    // needs no hover. A pending recording gets no button even when hovered.
    const Case cases[] = {
        { "pending-job.wav", true, true, false, false },
        { "pending-job.wav", false, false, false, false },
        { "active-job.wav", true, false, true, false },
        { "active-job.wav", false, false, false, false },
        { "failed-job.wav", true, true, false, true },
        { "pending-rec.m4a", true, false, false, false },
        { "stuck.m4a", false, false, false, true },
        { "retrying.m4a", true, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.hover ? " hovered" : ""));
        TranscriptionItemCard* card = cardNamed(QString::fromLatin1(c.name));
        ASSERT_NE(card, nullptr);
        // Sets the state directly, so the result does not depend on where the real pointer is. It
        // is taken back after each case because several cases use the same card.
        card->setHovering(c.hover);
        EXPECT_EQ(card->removeButton()->isVisible(), c.remove);
        EXPECT_EQ(card->cancelButton()->isVisible(), c.cancel);
        EXPECT_EQ(card->retryButton()->isVisible(), c.retry);
        card->setHovering(false);
    }
    // Not retryable: a red retry badge, and Retry all the same.
    TranscriptionItemCard* red = cardNamed(QStringLiteral("stuck.m4a"));
    // The flag wins over the count: with one retry made, the badge would otherwise read Retry 1/3.
    EXPECT_EQ(red->secondLineParts().front(), QStringLiteral("Not retryable"));
    // The colour is looked up for the scheme now in use and written as #AARRGGBB, the form in
    // which the card puts it into its style sheet.
    EXPECT_TRUE(red->findChild<QLabel*>(QStringLiteral("transcriptions.card.retry"))
                    ->styleSheet()
                    .contains(systemRed(currentColorScheme()).name(QColor::HexArgb)));
    // This recording failed without an error message, so there is nothing for the chip to show,
    // and the part that holds it is hidden.
    EXPECT_FALSE(red->failureChip()->parentWidget()->isVisible());
    TranscriptionItemCard* orange = cardNamed(QStringLiteral("retrying.m4a"));
    EXPECT_EQ(orange->secondLineParts().front(), QStringLiteral("Retry 2/3"));
    EXPECT_TRUE(orange->failureChip()->isVisible());
    // The symbol follows from the text of the error: a lost network connection gives the
    // crossed-out wifi sign.
    EXPECT_EQ(orange->failureChip()->property("symbolName").toString(), QStringLiteral("wifi.slash"));
    // Hover follows the pointer.
    TranscriptionItemCard* hovered = cardNamed(QStringLiteral("pending-job.wav"));
    // Goes through the card's own enter and leave handling, which the calls to setHovering() above
    // pass by.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(hovered, &enter);
    EXPECT_TRUE(hovered->removeButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(hovered, &leave);
    EXPECT_FALSE(hovered->removeButton()->isVisible());
    // The recording's menu; a file job has none.
    EXPECT_EQ(cardNamed(QStringLiteral("stuck.m4a"))->contextMenuTitles(), QStringList { "Re-transcribe" });
    EXPECT_TRUE(hovered->contextMenuTitles().isEmpty());
}

// Checks first the plain mapping from an item to icon and area, without any card, and then one
// card that is given a growing item again and again.
TEST_F(TranscriptionsScreen, StatusIconAndAreaFollowTheItem)
{
    struct Case {
        const char* name;
        Status status;
        std::optional<QString> cleaned;
        bool enhancing;
        // Empty for a running item, which has a spinner in place of an icon.
        QString icon;
        TranscriptionItemCard::StatusArea area;
    };
    using Area = TranscriptionItemCard::StatusArea;
    // Cleaned text lifts a completed item to enhanced only if it has more than white space: a
    // blank and a line break still give the checkmark. While enhancement runs, the area changes
    // but the icon stays the checkmark.
    const Case cases[] = {
        { "pending", Status::pending, std::nullopt, false, "waveform", Area::none },
        { "active", Status::sending, std::nullopt, false, "", Area::progress },
        { "failed", Status::failed, std::nullopt, false, "exclamationmark.triangle.fill", Area::failure },
        { "enhanced", Status::enhanced, std::nullopt, false, "sparkles", Area::enhanced },
        { "completed and cleaned", Status::completed, QStringLiteral("Clean."), false, "sparkles", Area::enhanced },
        { "completed, blank cleaned", Status::completed, QStringLiteral(" \n"), false, "checkmark", Area::transcribed },
        { "completed", Status::completed, std::nullopt, false, "checkmark", Area::transcribed },
        { "enhancing", Status::completed, std::nullopt, true, "checkmark", Area::enhancing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each item starts from the same kind of job, and the next two lines overwrite the other
        // inputs, so a case differs only in what its row says.
        TranscriptionItem item = TranscriptionItem::fromJob(job(QStringLiteral("x.wav"), c.status));
        item.cleanedText = c.cleaned;
        item.isEnhancing = c.enhancing;
        EXPECT_EQ(TranscriptionItemCard::statusIconName(item), c.icon);
        EXPECT_EQ(TranscriptionItemCard::statusArea(item), c.area);
    }

    TranscriptionsViewModel model(dependencies());
    TranscriptionItemCard card(model);
    TranscriptionItem item = TranscriptionItem::fromJob(job(QStringLiteral("only-date.wav"), Status::completed));
    item.cleanedText = QStringLiteral("   ");
    card.setItem(item);
    // An item without retries, durations or note has one detail left, its date, and even as the
    // first part it carries a bullet.
    ASSERT_EQ(card.secondLineParts().size(), 1);
    EXPECT_TRUE(card.secondLineParts().front().startsWith(QStringLiteral("\u2022 ")));
    // The symbol in the card's status area is a different one from the icon checked above: a
    // completed item has a plain checkmark there and a circled one here.
    EXPECT_EQ(card.statusSymbol()->property("symbolName").toString(), QStringLiteral("checkmark.circle.fill"));
    // With a workflow step the enhancement shows that step.
    item.workflowProgressText = QStringLiteral("Step 2/3: Summary");
    item.hasActiveWorkflow = true;
    // The same card gets the item again, so setItem() has to refresh what is already shown.
    card.setItem(item);
    EXPECT_EQ(card.enhancingLabel()->text(), QStringLiteral("Step 2/3: Summary"));
    // All the details, in order.
    item.audioDuration = 3725;
    item.processingDuration = 12.5;
    item.noteName = QStringLiteral("Roadmap");
    item.retryCount = 1;
    card.setItem(item);
    const QStringList parts = card.secondLineParts();
    ASSERT_EQ(parts.size(), 5);
    // The retry part comes first and has no bullet. The fifth part, the date, is counted above but
    // its text is left out of the comparison.
    EXPECT_EQ(parts.mid(0, 4),
        (QStringList { "Retry 1/3", QStringLiteral("\u2022 1:02:05"), QStringLiteral("\u2022 12.5s"),
            QStringLiteral("\u2022 Roadmap") }));
}

// Takes one recording through start, completion, retry and failure and checks at each change
// whether a timer runs and which value stays on the card. The elapsed time is counted from
// startedAt, so every advance of the clock adds up over the whole test.
TEST_F(TranscriptionsScreen, ProgressTimerLifecycle)
{
    auto recording = addRecording({ .name = QStringLiteral("live.m4a"),
        .duration = 120,
        .status = Stored::uploading,
        .provider = Provider::local });
    recording->transcription()->setStartedAt(clock.now());
    context().save();
    TranscriptionsViewModel model(dependencies());
    const QUuid id = recording->id();
    model.cardShown(id);
    EXPECT_EQ(model.currentProgress(id), 0);
    EXPECT_TRUE(model.hasProgressTimer(id));
    // The id belongs to the tick now scheduled, and each tick schedules a new one. That is why it
    // differs after three seconds but stays the same over a mere change of status.
    const quint64 timer = *model.progressTimer(id);

    // Ticks every half second read the latest item.
    clock.advance(3000);
    // The expected time for this 120 s recording is 6 s. The figures in these tests fit 95 ×
    // elapsed / expected, cut to a whole number: 95 × 3 / 6 = 47.5, shown as 47. The guess alone
    // thus stops short of 100.
    EXPECT_EQ(model.currentProgress(id), 47);
    EXPECT_EQ(model.runningTimerCount(), 1);
    // Between two active statuses the timer runs on.
    const quint64 running = *model.progressTimer(id);
    EXPECT_NE(running, timer);
    recording->transcription()->setStatus(Stored::transcribing);
    EXPECT_EQ(*model.progressTimer(id), running);
    // Showing a card twice starts no second timer.
    model.cardShown(id);
    EXPECT_EQ(model.runningTimerCount(), 1);

    // Completion: 100 and no timer.
    recording->transcription()->setStatus(Stored::completed);
    EXPECT_FALSE(model.hasProgressTimer(id));
    EXPECT_EQ(model.currentProgress(id), 100);
    clock.advance(2000);
    EXPECT_EQ(model.currentProgress(id), 100);

    // A retry makes it active again: the last value shows until the tick.
    recording->transcription()->setStatus(Stored::transcribing);
    EXPECT_TRUE(model.hasProgressTimer(id));
    EXPECT_EQ(model.currentProgress(id), 100);
    // The retry did not move startedAt, so 3000 + 2000 + 500 ms have gone by since the start: 95 ×
    // 5.5 / 6 = 87.08, shown as 87.
    clock.advance(500);
    EXPECT_EQ(model.currentProgress(id), 87); // 5.5 s of an expected 6 s

    // Failure keeps the last value and stops.
    recording->transcription()->setStatus(Stored::failed);
    EXPECT_FALSE(model.hasProgressTimer(id));
    EXPECT_EQ(model.currentProgress(id), 87);

    // A card that leaves the screen stops its timer; one whose item goes too.
    recording->transcription()->setStatus(Stored::transcribing);
    EXPECT_TRUE(model.hasProgressTimer(id));
    model.cardHidden(id);
    EXPECT_EQ(model.runningTimerCount(), 0);
    QueuedJob active = job(QStringLiteral("cloud.wav"), Status::sending, 0);
    // A file job that carries its own progress shows that figure at once, before any tick.
    active.progress = 35;
    jobQueue->setJobs({ active });
    model.cardShown(active.id);
    EXPECT_EQ(model.currentProgress(active.id), 35);
    EXPECT_EQ(model.runningTimerCount(), 1);
    // The item goes while its card still counts as shown. The timer has to stop without a call to
    // cardHidden().
    jobQueue->setJobs({});
    EXPECT_EQ(model.runningTimerCount(), 0);
}

// Running cards tick together on one timer of the clock: a card that starts
// while others run advances at their next tick.
TEST_F(TranscriptionsScreen, RunningCardsShareOneProgressTimer)
{
    auto first = addRecording({ .name = QStringLiteral("first.m4a"),
        .duration = 120,
        .status = Stored::transcribing,
        .provider = Provider::local });
    auto second = addRecording({ .name = QStringLiteral("second.m4a"),
        .duration = 120,
        .secondsAgo = 60,
        .status = Stored::transcribing,
        .provider = Provider::local });
    first->transcription()->setStartedAt(clock.now());
    second->transcription()->setStartedAt(clock.now());
    context().save();
    TranscriptionsViewModel model(dependencies());
    // Other services of the fixture may have timers waiting on the same clock, so the test counts
    // from this figure and not from zero.
    const int before = clock.pendingTimers();
    model.cardShown(first->id());
    clock.advance(200);
    model.cardShown(second->id());
    // runningTimerCount() counts the cards that are ticking, while pendingTimers() counts what
    // waits on the clock: two cards, one timer.
    EXPECT_EQ(model.runningTimerCount(), 2);
    EXPECT_EQ(clock.pendingTimers(), before + 1);
    EXPECT_EQ(model.progressTimer(first->id()), model.progressTimer(second->id()));

    // One tick at half a second advances both.
    clock.advance(300);
    EXPECT_EQ(model.currentProgress(first->id()), 7); // 0.5 s of an expected 6 s
    // The same 7 although this card was shown later, because progress is counted from startedAt,
    // which is equal for both: 95 × 0.5 / 6 = 7.9, shown as 7.
    EXPECT_EQ(model.currentProgress(second->id()), 7);
    EXPECT_EQ(clock.pendingTimers(), before + 1);

    // One stopping leaves the other on the timer; the last one lets it go.
    first->transcription()->setStatus(Stored::completed);
    EXPECT_EQ(model.currentProgress(first->id()), 100);
    EXPECT_EQ(model.runningTimerCount(), 1);
    clock.advance(2500);
    // 500 + 2500 ms make 3 s since the start, half of the expected 6 s.
    EXPECT_EQ(model.currentProgress(second->id()), 47);
    EXPECT_EQ(model.currentProgress(first->id()), 100);
    model.cardHidden(second->id());
    EXPECT_EQ(model.runningTimerCount(), 0);
    EXPECT_EQ(clock.pendingTimers(), before);
}

// A running on-device transcription shows the engine's own figure, not the
// clock's guess, and its bar never goes back when the first figure is
// lower than the guess.
TEST_F(TranscriptionsScreen, TheEnginesProgressReplacesTheGuessWithoutGoingBack)
{
    auto recording = addRecording({ .name = QStringLiteral("long.m4a"),
        .duration = 120,
        .status = Stored::pending,
        .provider = Provider::local,
        .file = QByteArray(4096, 'a') });
    TranscriptionsViewModel model(dependencies());
    const QUuid id = recording->id();
    localQueue->enqueue(*recording, context());
    ASSERT_EQ(localQueue->activeCount(), 1);
    // The queue files its active work under the id of the transcription, and each run has an id of
    // its own. A progress report names both, besides the recording it is for.
    const QUuid transcriptionId = recording->transcription()->id();
    const QUuid runId = localQueue->state().active.at(transcriptionId).id;
    // Status and start are written by hand, so the clock's guess counts from a known moment and
    // not from whenever the queue gets to it.
    recording->transcription()->setStatus(Stored::transcribing);
    recording->transcription()->setStartedAt(clock.now());
    model.cardShown(id);
    clock.advance(3000);
    EXPECT_EQ(model.currentProgress(id), 47); // the guess: 3 s of an expected 6 s

    // Reports a fraction and then moves the clock by one tick, since the shown value is brought up
    // to date at the tick.
    const auto report = [&](double fraction) {
        localQueue->reportRunProgress(transcriptionId, runId, id, fraction);
        clock.advance(500);
        return model.currentProgress(id);
    };
    // The guess would be 55, 63, 71 and 79 % at these ticks.
    EXPECT_EQ(report(0.0), 47) << "the engine began: its 1 % does not pull the bar back";
    // The item carries the engine's figure as it is, at least 1 once the run has begun, while
    // currentProgress() keeps the highest value shown so far. Hence 1 here and 47 on the card.
    EXPECT_EQ(model.items().item(*model.items().row(id)).progress, 1);
    EXPECT_EQ(report(0.3), 47);
    EXPECT_EQ(report(0.62), 62);
    EXPECT_EQ(report(0.5), 62) << "a figure going back is dropped";
    EXPECT_EQ(report(1.0), 99) << "only the finished status shows 100";
    // Another run's figure is not this one's.
    localQueue->reportRunProgress(transcriptionId, QUuid::createUuid(), id, 0.1);
    EXPECT_EQ(localQueue->runProgress(id), 99);

    localQueue->cancel(transcriptionId);
    // The engine's wait ends through the cancelled token, and the queue drops the run only when
    // that coroutine has unwound, so the count is waited for.
    ASSERT_TRUE(waitUntil([&] { return localQueue->activeCount() == 0; }));
    // The figure is cleared with the run, so the next run of this recording does not begin at 99.
    EXPECT_EQ(localQueue->runProgress(id), 0);
    EXPECT_EQ(model.items().item(*model.items().row(id)).progress, 0);
}

// Fills the list with far more rows than fit and checks that cards, timers and previews exist only
// for what is on screen.
TEST_F(TranscriptionsScreen, TheListMakesCardsForTheRowsOnScreen)
{
    // Each recording is one minute older than the one before, so row i holds take-i in a list with
    // the newest on top. Every third one is running, beginning with the first.
    for (int i = 0; i < 40; ++i)
        addRecording({ .name = QStringLiteral("take-%1.m4a").arg(i, 2, 10, QLatin1Char('0')),
            .secondsAgo = i * 60,
            .status = i % 3 == 0 ? Stored::transcribing : Stored::completed,
            .text = QStringLiteral("words") });
    show();
    EXPECT_TRUE(view->emptyState()->isHidden());
    const auto cards = view->cardList()->visibleCards();
    ASSERT_FALSE(cards.isEmpty());
    // Far below the 40 rows: cards are made for the visible part and not for the whole list.
    EXPECT_LT(cards.size(), 12);
    EXPECT_EQ(cards.front()->item().fileName, QStringLiteral("take-00.m4a"));
    EXPECT_EQ(cards.front()->y(), TranscriptionCardList::margin);
    const int timers = view->model().runningTimerCount();
    EXPECT_GT(timers, 0);
    // Cards are reused for other rows: keep the first one's item.
    const QUuid first = cards.front()->item().id;
    ASSERT_TRUE(view->model().hasProgressTimer(first));

    // Scrolled to the end: other cards, and the first ones' timers stopped.
    view->cardList()->scrollToRow(39);
    settle();
    const auto later = view->cardList()->visibleCards();
    EXPECT_EQ(later.back()->item().fileName, QStringLiteral("take-39.m4a"));
    EXPECT_FALSE(view->model().hasProgressTimer(first));

    // A card keeps the preview's version for its item.
    view->cardList()->scrollToRow(0);
    settle();
    // Row 1 is completed, as 1 is not a multiple of 3, and it has text, so its card offers a
    // preview.
    TranscriptionItemCard* card = cardNamed(QStringLiteral("take-01.m4a"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->previewButton()->isVisible());
    card->togglePreview();
    ASSERT_NE(card->preview(), nullptr);
    EXPECT_EQ(card->preview()->previewText(), QStringLiteral("words"));
    card->togglePreview();
    // The closed preview goes only after some events have run, so preview() is null after this and
    // not necessarily before.
    settle();
    EXPECT_EQ(card->preview(), nullptr);

    // Hidden, the screen lets every timer go.
    view->hide();
    // The rows are still in the list and still running; being out of sight is enough to stop their
    // timers.
    EXPECT_EQ(view->model().runningTimerCount(), 0);
}

// The running cards' spinners are painted by the list, one repaint a step for
// them all, each still turning and showing where its card has it; a card that
// stops leaves that painting, and the cards scrolled in join it.
TEST_F(TranscriptionsScreen, TheListPaintsTheRunningCardsSpinners)
{
    QList<std::shared_ptr<NoteRecording>> recordings;
    for (int i = 0; i < 40; ++i)
        recordings << addRecording({ .name = QStringLiteral("take-%1.m4a").arg(i, 2, 10, QLatin1Char('0')),
            .secondsAgo = i * 60,
            .status = i % 3 == 0 ? Stored::transcribing : Stored::completed,
            .text = QStringLiteral("words") });
    show();
    settle();
    TranscriptionCardList* list = view->cardList();
    SpinnerLayer* layer = list->spinnerLayer();
    // Collects the spinners of the running cards now on screen, and checks along the way that a
    // card at rest has its spinner in no layer. It is called again after each change, because
    // cards are reused and an older list may be out of date.
    auto running = [&] {
        QList<ActivitySpinner*> spinners;
        for (TranscriptionItemCard* card : list->visibleCards()) {
            if (card->item().isActive())
                spinners << card->statusSpinner();
            else
                EXPECT_EQ(card->statusSpinner()->layer(), nullptr) << card->item().fileName.toStdString();
        }
        return spinners;
    };
    // Cuts each spinner's place out of a picture of the whole viewport and compares it with the
    // spinner drawn alone. Equal pixels mean that the layer drew the right step at the right spot.
    // The event loop does not run between the two grabs, so no step can pass in between.
    auto showsEachStepInPlace = [&](const QList<ActivitySpinner*>& spinners) {
        const QImage shot = pixels(list->viewport()->grab());
        for (ActivitySpinner* spinner : spinners) {
            const QRect place(spinner->mapTo(list->viewport(), QPoint()), spinner->size());
            EXPECT_EQ(shot.copy(place), pixels(spinner->grab()));
        }
    };
    const QList<ActivitySpinner*> spinners = running();
    // Rows 0, 3 and 6 are running, so at least seven rows have to be on screen.
    ASSERT_GE(spinners.size(), 3);
    EXPECT_EQ(spinnerSet(layer->spinners()), spinnerSet(spinners));

    // Watching starts after the view has settled, so the first paints of the window are not
    // counted. The spinners are watched too, to show that they do not paint themselves.
    PaintCounter paints;
    paints.watch(layer);
    for (ActivitySpinner* spinner : spinners)
        paints.watch(spinner);
    QHash<ActivitySpinner*, int> steps;
    for (ActivitySpinner* spinner : spinners)
        steps.insert(spinner, spinner->step());
    // Spinners turn in real time, so the fake clock is of no use here. The wait has to cover at
    // least two repaints of the layer.
    QTest::qWait(350);
    EXPECT_GE(paints.of(layer), 2);
    for (ActivitySpinner* spinner : spinners) {
        EXPECT_NE(spinner->step(), steps.value(spinner));
        EXPECT_EQ(paints.of(spinner), 0);
    }
    // Must follow the paint counts: grab() makes a spinner paint itself, which would raise its
    // count above 0.
    showsEachStepInPlace(spinners);

    TranscriptionItemCard* first = cardNamed(QStringLiteral("take-00.m4a"));
    ASSERT_NE(first, nullptr);
    // The spinner is kept before the status changes, so the layer can be asked about this very one
    // afterwards.
    ActivitySpinner* stopped = first->statusSpinner();
    recordings.front()->transcription()->setStatus(Stored::completed);
    settle();
    EXPECT_FALSE(layer->spinners().contains(stopped));
    EXPECT_EQ(spinnerSet(layer->spinners()), spinnerSet(running()));

    // Moves to the middle of the list, where other rows need cards and their spinners have to join
    // the layer.
    list->scrollToRow(20);
    settle();
    const QList<ActivitySpinner*> later = running();
    ASSERT_FALSE(later.isEmpty());
    EXPECT_EQ(spinnerSet(layer->spinners()), spinnerSet(later));
    showsEachStepInPlace(later);

    // A new theme makes new spinners; the list paints those.
    Theme::shared().setPreference(AppTheme::dark);
    const QList<ActivitySpinner*> dark = running();
    // The theme change may have destroyed the spinners that later points to, so only its length is
    // used. The same rows are on screen, so the number must not change.
    ASSERT_EQ(dark.size(), later.size());
    EXPECT_EQ(spinnerSet(layer->spinners()), spinnerSet(dark));
    showsEachStepInPlace(dark);
    // The theme is shared by the whole process and this class does not reset it at the end of a
    // test, so the test puts it back itself.
    Theme::shared().setPreference(AppTheme::system);
}

} // namespace
} // namespace corvane::test

#pragma GCC diagnostic pop
