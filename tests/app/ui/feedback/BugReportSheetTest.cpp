/*
 * Drives the bug report sheet through its widgets and its model, and checks both what the sheet
 * shows and what reaches the fake server. Most tests make a sheet, fill in the description, send,
 * and wait until the model stops loading before they look at the outcome. Tests about closing use
 * the sheet's own open function instead, since there the sheet must delete itself. Tests that loop
 * over cases share one store and one server, so each round first puts back what the round before
 * has changed.
 */
#include "tests/app/ui/feedback/BugReportSheetFixture.h"

#include "app/ui/common/PlainDisclosureStyle.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

// Encodes a plain picture in memory, so the preview has real image data to decode and no file is
// needed.
QByteArray bugSheetJpeg()
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(59, 130, 246));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Tells only that no send is under way, not that one succeeded, so callers check the page, the
// message or the request afterwards.
bool bugSheetSendFinished(const BugReportSheetModel& model) { return !model.isLoading(); }

// What reaches the server for each way the sheet was opened: the text as
// typed, the state as it is when sent, and exactly the screenshot the sheet
// shows, or none.
TEST_F(BugReportSheetTest, TheEventCarriesTheTextTheStateAtSendTimeAndOnlyTheSheetsScreenshot)
{
    struct Opening {
        const char* name;
        std::optional<QByteArray> screenshot;
        // Kept apart from the screenshot because the two can differ: bytes that are no image show
        // the placeholder, yet are still expected in the event.
        bool previewShown;
    };
    const Opening openings[] = {
        { "sidebar, with a screenshot", bugSheetJpeg(), true },
        { "About pane, no screenshot", std::nullopt, false },
        { "bytes that are no image", QByteArray("not a jpeg"), false },
    };
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.name);
        answerIngested();
        // The server counts on through the rounds, so this is 0, 1 and 2 in turn. The check after
        // the send compares with one more than this and takes the last request, not the first.
        const size_t before = server.requestCount();
        // The round before left a recording, a note and an error in the store. They are cleared
        // before the sheet is made, so that it appears over an idle state.
        store->recording().setIsRecording(false);
        store->audioCoordinator().setCurrentNote(nullptr);
        store->recording().setErrorMessage(std::nullopt);

        auto sheet = makeSheet(opening.screenshot);
        EXPECT_EQ(sheet->screenshotPreview()->isVisibleTo(sheet.get()), opening.previewShown);
        EXPECT_EQ(sheet->screenshotPlaceholder()->isVisibleTo(sheet.get()), !opening.previewShown);

        // The state moves on after the sheet appeared: the report takes it
        // as it is when sent.
        const auto note = recordInto(QStringLiteral("Weekly Sync"));
        store->recording().setIsRecording(true);
        // A progress other than zero counts as one active transcription: 37 here gives the 1
        // expected in the event below.
        store->transcription().setTranscriptionProgress(37);
        store->recording().setErrorMessage(QStringLiteral("Microphone disconnected"));

        // The spaces at both ends and the inner line break must arrive untouched. Blankness is
        // judged without them, but the text is not trimmed for sending.
        sheet->descriptionEditor()->setPlainText(QStringLiteral("  Export froze\n  after a minute  "));
        ASSERT_TRUE(sheet->sendButton()->isEnabled());
        sheet->sendButton()->click();
        // Checked before any event is processed: the button must be disabled by the click itself,
        // or a quick second click could send the report twice.
        EXPECT_FALSE(sheet->sendButton()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return bugSheetSendFinished(sheet->model()); }));

        ASSERT_EQ(server.requestCount(), before + 1);
        const auto request = server.requests().back();
        EXPECT_EQ(request.header("Authorization"), "Bearer xaat-test");
        const QJsonObject event = QJsonDocument::fromJson(request.body).array().first().toObject();
        EXPECT_EQ(event.value("description").toString(), "  Export froze\n  after a minute  ");
        EXPECT_EQ(event.value("report_id").toString(), sheet->model().reportId().value_or(QString()));
        // The metadata travels as a string that itself holds JSON, so it has to be parsed a second
        // time, after the event.
        ASSERT_TRUE(event.value("meta_json").isString());
        const QJsonObject meta = QJsonDocument::fromJson(event.value("meta_json").toString().toUtf8()).object();
        const QJsonObject state = meta.value("app_state").toObject();
        // QUuid writes its hex digits in lower case and the event carries them in upper case,
        // hence the conversion.
        EXPECT_EQ(state.value("current_note_id").toString(), note->id().toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(state.value("current_note_title").toString(), "Weekly Sync");
        EXPECT_TRUE(state.value("is_recording").toBool());
        EXPECT_EQ(state.value("active_transcriptions").toInt(), 1);
        EXPECT_EQ(state.value("last_error").toString(), "Microphone disconnected");
        EXPECT_EQ(meta.value("user").toObject().value("email").toString(), "ada@example.com");
        EXPECT_EQ(meta.value("system").toObject().value("app_version").toString(), "2.4");
        // The bytes are sent as they were given, not encoded as a picture again: "not a jpeg"
        // arrives as "bm90IGEganBlZw==". Without a screenshot the key must be absent, not merely
        // empty.
        if (opening.screenshot)
            EXPECT_EQ(event.value("screenshot_base64").toString().toLatin1(), opening.screenshot->toBase64());
        else
            EXPECT_FALSE(event.contains("screenshot_base64"));

        // The details on screen stay as they were when the sheet appeared.
        EXPECT_EQ(sheet->model().appState()->isRecording, false);
        // Back to zero, so that the next round's sheet does not start with a transcription under
        // way.
        store->transcription().setTranscriptionProgress(0);
    }
}

TEST_F(BugReportSheetTest, EachOutcomeShowsTheConfirmationOrTheServicesMessage)
{
    struct Outcome {
        const char* name;
        // Runs after the service and the answer have been put back to the working ones, so a case
        // only sets up what differs from success.
        std::function<void()> arrange;
        std::optional<QString> message; // none: confirmed
        // Set where the rest of the message comes from the network layer and its wording can vary.
        bool messageIsPrefix = false;
    };
    const Outcome outcomes[] = {
        { "one event ingested", [] {}, std::nullopt },
        { "server error",
            [this] {
                server.on("POST", ingestPath, [](const auto&) { return FakeHttpServer::Response::text(500, "boom"); });
            },
            QStringLiteral("Server error (500): boom") },
        { "no token", [this] { makeService(std::nullopt); },
            QStringLiteral("Bug reporting is not configured. Please set up the Axiom API token.") },
        { "server down",
            [this] {
                // A real server is started to obtain an address on this machine, then stopped so
                // that connecting there fails. The address has to be read before the stop.
                FakeHttpServer closed;
                const QUrl base = closed.baseUrl();
                closed.stop();
                makeService(QStringLiteral("xaat-test"), base);
            },
            QStringLiteral("Network error: "), true },
    };
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        // Undoes what the last case arranged. That round's sheet has already gone out of scope, so
        // it does not outlive the service it points to.
        makeService(QStringLiteral("xaat-test"));
        answerIngested();
        outcome.arrange();
        auto sheet = makeSheet(std::nullopt);
        sheet->descriptionEditor()->setPlainText(QStringLiteral("Sync stopped"));
        sheet->sendButton()->click();
        ASSERT_TRUE(waitUntil([&] { return bugSheetSendFinished(sheet->model()); }));
        const BugReportSheetModel& model = sheet->model();
        if (!outcome.message) {
            EXPECT_EQ(sheet->pageName(), "confirmation");
            // Has to stop the test on failure, since the lines below dereference the id.
            ASSERT_TRUE(model.reportId());
            EXPECT_TRUE(QRegularExpression("^BR-\\d{8}-\\d{6}$").match(*model.reportId()).hasMatch());
            EXPECT_EQ(sheet->referenceLabel()->text(), *model.reportId());
            EXPECT_FALSE(model.errorMessage());
            continue;
        }
        // A failed send leaves the user on the form with the text kept and the button enabled, so
        // the report can be sent again without retyping.
        EXPECT_EQ(sheet->pageName(), "form");
        ASSERT_TRUE(model.errorMessage());
        if (outcome.messageIsPrefix)
            EXPECT_TRUE(model.errorMessage()->startsWith(*outcome.message)) << model.errorMessage()->toStdString();
        else
            EXPECT_EQ(*model.errorMessage(), *outcome.message);
        EXPECT_TRUE(sheet->errorRow()->isVisibleTo(sheet.get()));
        EXPECT_EQ(sheet->errorLabel()->text(), *model.errorMessage());
        EXPECT_EQ(sheet->descriptionEditor()->toPlainText(), "Sync stopped");
        EXPECT_TRUE(sheet->sendButton()->isEnabled());
    }
}

TEST_F(BugReportSheetTest, ASendAfterAFailureClearsTheMessageFirstAndSucceeds)
{
    // The first request gets the 500 and the second the success, so the same sheet goes through
    // both outcomes.
    server.onSequence("POST", ingestPath,
        { FakeHttpServer::Response::text(500, "boom"),
            FakeHttpServer::Response::json(200, R"({"ingested":1,"failed":0,"failures":[]})") });
    auto sheet = makeSheet(std::nullopt);
    BugReportSheetModel& model = sheet->model();
    model.setDescription(QStringLiteral("Crash on export"));
    runTask(model.submitReport());
    EXPECT_EQ(model.errorMessage(), QString("Server error (500): boom"));

    // A QCoro task starts running when it is called and goes on to its first suspension. The
    // loading flag and the cleared message can therefore be checked here, before the answer is
    // waited for.
    QCoro::Task<> again = model.submitReport();
    EXPECT_TRUE(model.isLoading());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(sheet->errorRow()->isVisibleTo(sheet.get()));
    // A task can be moved but not copied, so it is handed over to be run to its end.
    runTask(std::move(again));
    EXPECT_TRUE(model.showConfirmation());
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(BugReportSheetTest, ABlankDescriptionCannotBeSent)
{
    // Opened with a screenshot to show that a picture alone does not make a report sendable.
    auto sheet = makeSheet(bugSheetJpeg());
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    for (const char* blank : { "   ", "\n\n", " \t\n \r\n " }) {
        sheet->descriptionEditor()->setPlainText(QString::fromLatin1(blank));
        EXPECT_FALSE(sheet->sendButton()->isEnabled()) << blank;
        // Calls the model directly, past the disabled button, so the model has to refuse blank
        // text by itself. The request count below confirms that nothing went out.
        runTask(sheet->model().submitReport());
        EXPECT_FALSE(sheet->model().isLoading());
    }
    EXPECT_EQ(server.requestCount(), 0u);
    // One character that is not white space is enough, wherever it stands.
    sheet->descriptionEditor()->setPlainText(QStringLiteral("\n x"));
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
}

TEST_F(BugReportSheetTest, TheDetailsShowTheMachineAndTheApplicationAsTheSheetAppeared)
{
    using Row = BugReportSheetModel::DetailRow;
    const QList<Row> machine { { "Linux", "Debian GNU/Linux 12 (bookworm)" }, { "App Version", "2.4" },
        { "Architecture", "x86_64" }, { "Memory", "16.0 GB" } };
    {
        SCOPED_TRACE("nothing going on");
        auto sheet = makeSheet(std::nullopt);
        // With no note and no error their rows are left out altogether, while the recording and
        // transcription rows stay with "No" and "0". The dash row divides the machine from the
        // application.
        const QList<Row> expected
            = machine + QList<Row> { { "—", "" }, { "Recording", "No" }, { "Active Transcriptions", "0" } };
        EXPECT_EQ(sheet->shownDetails(), expected);
    }
    {
        SCOPED_TRACE("a recording with an error and a transcription under way");
        recordInto(QStringLiteral("Weekly Sync"));
        store->recording().setIsRecording(true);
        store->recording().setErrorMessage(QStringLiteral("Microphone disconnected"));
        store->transcription().setTranscriptionProgress(37);
        // Seen by the next sheet only, as the system is read through a function when its details
        // are gathered.
        system.memory = quint64(8) << 30;
        auto sheet = makeSheet(std::nullopt);
        QList<Row> expected = machine;
        // Index 3 is the memory row. The list is a copy, so the machine rows above keep their 16.0
        // GB.
        expected[3].value = "8.0 GB";
        expected += QList<Row> { { "—", "" }, { "Current Note", "Weekly Sync" }, { "Recording", "Yes" },
            { "Active Transcriptions", "1" }, { "Last Error", "Microphone disconnected" } };
        EXPECT_EQ(sheet->shownDetails(), expected);
    }
    EXPECT_EQ(BugReportSheetModel::memoryText(quint64(16) << 30), "16.0 GB");
    // The unit is 2 to the power of 30 bytes and one decimal is kept: 3 << 29 is one and a half
    // units, and the extra byte disappears in the rounding.
    EXPECT_EQ(BugReportSheetModel::memoryText((quint64(3) << 29) + 1), "1.5 GB");
    EXPECT_EQ(BugReportSheetModel::memoryText(0), "0.0 GB");
}

TEST_F(BugReportSheetTest, TheDetailsOpenFromTheWholeRowAndEveryOpeningStartsAfresh)
{
    auto sheet = makeSheet(std::nullopt);
    PlainDisclosureStyle* details = sheet->detailsGroup();
    EXPECT_FALSE(details->isExpanded());
    EXPECT_FALSE(details->content()->isVisibleTo(sheet.get()));
    // A click far from the label, at the row's right end.
    QAbstractButton* row = details->toggleButton();
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 30, row->height() / 2));
    EXPECT_TRUE(details->isExpanded());
    EXPECT_TRUE(sheet->model().isExpanded());
    EXPECT_TRUE(details->content()->isVisibleTo(sheet.get()));
    // The chevron may still be turning after the click, so its final angle is waited for, while
    // the expanded state is expected at once.
    EXPECT_TRUE(waitUntil([&] { return details->chevronAngle() == 90.0; }));
    sheet->descriptionEditor()->setPlainText(QStringLiteral("Typed"));

    // The first sheet is still alive, with its details open and text typed, so anything the two
    // shared would show up here.
    auto next = makeSheet(std::nullopt);
    EXPECT_FALSE(next->detailsGroup()->isExpanded());
    EXPECT_TRUE(next->descriptionEditor()->toPlainText().isEmpty());
    EXPECT_EQ(next->descriptionEditor()->placeholderText(), "Describe what happened...");
    EXPECT_FALSE(next->errorRow()->isVisibleTo(next.get()));
    EXPECT_EQ(next->pageName(), "form");

    // The editor grows with its text from 120 to 200, then scrolls.
    EXPECT_EQ(next->descriptionEditor()->height(), BugReportSheet::descriptionMinimumHeight);
    // Forty line breaks need far more room than the maximum, so the height must stop at the limit.
    next->descriptionEditor()->setPlainText(QStringLiteral("line\n").repeated(40));
    EXPECT_EQ(next->descriptionEditor()->height(), BugReportSheet::descriptionMaximumHeight);
}

TEST_F(BugReportSheetTest, CloseCancelEscapeAndDoneCloseTheSheet)
{
    const std::pair<const char*, std::function<void(BugReportSheet&)>> ways[] = {
        { "close button", [](BugReportSheet& s) { s.closeButton()->click(); } },
        { "Cancel", [](BugReportSheet& s) { s.cancelButton()->click(); } },
        { "Escape", [](BugReportSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); } },
        { "Done",
            [](BugReportSheet& s) {
                s.model().setDescription(QStringLiteral("Fine"));
                runTask(s.model().submitReport());
                ASSERT_EQ(s.pageName(), "confirmation");
                // The confirmation stays until Done.
                QTest::qWait(50);
                ASSERT_TRUE(s.isVisible());
                s.doneButton()->click();
            } },
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        // An opened sheet is not owned by the test: it deletes itself after closing. The QPointer
        // turns null when that happens, which is what the wait at the end of the round looks for.
        QPointer<BugReportSheet> sheet = BugReportSheet::open(nullptr, dependencies(), std::nullopt);
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->width(), BugReportSheet::sheetWidth);
        close(*sheet);
        EXPECT_TRUE(waitUntil([&] { return bugSheetGone(sheet); }));
    }
}

TEST_F(BugReportSheetTest, ClosingDuringASendDoesNotStopIt)
{
    server.on("POST", ingestPath, [](const auto&) {
        auto answer = FakeHttpServer::Response::json(200, R"({"ingested":1,"failed":0,"failures":[]})");
        // Holds the answer back so that the sheet is closed and deleted while the request is still
        // open. The wait of 400 ms at the end is twice this delay, which keeps the service and the
        // server alive until the answer has come in.
        answer.delayMs = 200;
        return answer;
    });
    QPointer<BugReportSheet> sheet = BugReportSheet::open(nullptr, dependencies(), bugSheetJpeg());
    sheet->descriptionEditor()->setPlainText(QStringLiteral("Closed while sending"));
    sheet->sendButton()->click();
    // Follows the click with no event processed in between, so the sheet closes right at the start
    // of the send.
    sheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return bugSheetGone(sheet); }));
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(onlyEvent().value("description").toString(), "Closed while sending");
    // The answer arrives after the sheet is gone and goes nowhere.
    QTest::qWait(400);
}

TEST_F(BugReportSheetTest, TheReferenceIdCanBeSelectedAndCopied)
{
    auto sheet = makeSheet(std::nullopt);
    sheet->model().setDescription(QStringLiteral("Copy me"));
    runTask(sheet->model().submitReport());
    QLabel* reference = sheet->referenceLabel();
    ASSERT_TRUE(reference->isVisibleTo(sheet.get()));
    EXPECT_TRUE(reference->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Emptied first, so that text left from before cannot make the last check pass.
    QGuiApplication::clipboard()->clear();
    reference->setSelection(0, int(reference->text().size()));
    EXPECT_EQ(reference->selectedText(), *sheet->model().reportId());
    // The copy goes through the label's own key handling, as it would for a user, and takes only
    // what is selected.
    QTest::keyClick(reference, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *sheet->model().reportId());
}

} // namespace
} // namespace corvane::test
