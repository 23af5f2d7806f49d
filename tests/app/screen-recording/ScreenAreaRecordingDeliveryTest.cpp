/*
 * Tests what a screen-area recording does once captured: review, export, clipboard copy, copy
 * again, preview, reveal and saving to a chosen place. A fixture builds the coordinator from fakes
 * and keeps the settings, editor log, logged events and requests outside it, so a coordinator can
 * be destroyed and rebuilt on the same stored state as a relaunch would. Tests drive the flow
 * through the callbacks handed to the fake editor, then turn the event loop until the phase
 * changes. Values that shape construction, such as the exporter and the choice of pasteboard, have
 * to be set before make(). Two plain tests cover the D-Bus file manager call and the file copy on
 * their own.
 */
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"

#include "app/dictation/Pasteboard.h"
#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "app/screen-recording/ScreenRecordingFileManager.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingGIFExportError.h"
#include "app/screen-recording/ScreenRecordingMP4ExportError.h"
#include "core/async/CancellationError.h"
#include "core/util/LocalizedText.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/support/FakeClock.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PrivateBus.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using DelivPhase = ScreenAreaRecordingCoordinator::Phase;

QString delivKey(const char* name)
{
    // Tests read and write the stored settings directly through this prefix, so it has to match
    // the one the coordinator uses. delivKey("gifSize") gives the prefix followed by "gifSize".
    return QStringLiteral("io.velbor.corvane.screenRecording.") + QLatin1String(name);
}

// Reports permission as granted while finding no device, so a missing device is the only reason
// for going without one.
class DelivNoDevices final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }
};

class DelivNoCamera final : public ScreenRecordingCameraBackend {
public:
    QVideoSink* videoSink() const override { return nullptr; }
    bool open(const CaptureDevice&) override { return false; }
    // Answers before start() returns, so a caller must be ready for the callback to run inside its
    // own call.
    void start(std::function<void(bool)> done) override { done(false); }
    bool isRunning() const override { return false; }
    void close() override { }
};

// A clipboard that keeps what it is given and can refuse.
class DelivPasteboard final : public Pasteboard {
public:
    QList<PasteboardItem> held;
    bool refuses = false;
    qint64 changeCount() const override { return 0; }
    QList<PasteboardItem> items() const override { return held; }
    std::optional<QString> string(const QString&) const override { return std::nullopt; }
    void clear() override { held.clear(); }
    // A refusal returns before `held` is touched, so earlier contents stay and a test can tell a
    // refused write from one that stored an empty list.
    bool write(const QList<PasteboardItem>& items) override
    {
        if (refuses)
            return false;
        held = items;
        return true;
    }
};

// Kept apart from the editor because `destroyed` has to be read after the editor is gone. It also
// holds the review with its callbacks, which lets a test call them after the window has closed.
struct DelivEditorLog {
    std::optional<ScreenRecordingReviewEditorHost::Review> review;
    int presents = 0;
    int dismisses = 0;
    int destroyed = 0;
};

class DelivEditor final : public ScreenRecordingReviewEditorHost {
public:
    explicit DelivEditor(DelivEditorLog& log)
        : m_log(log)
    {
    }
    ~DelivEditor() override { ++m_log.destroyed; }
    void present() override { ++m_log.presents; }
    void dismiss() override { ++m_log.dismisses; }

private:
    // A reference to the fixture's log, which has to outlive the editor because the destructor
    // writes to it.
    DelivEditorLog& m_log;
};

class DelivControls final : public ScreenRecordingControlsHost {
public:
    void show(bool) override { m_visible = true; }
    void refresh() override { }
    bool isVisible() const override { return m_visible; }
    void orderOut() override { m_visible = false; }
    void close() override { }

private:
    bool m_visible = false;
};

// The coordinator with its phase and last recording in reach of the tests.
class DelivCoordinator final : public ScreenAreaRecordingCoordinator {
public:
    using ScreenAreaRecordingCoordinator::ScreenAreaRecordingCoordinator;
    using ScreenAreaRecordingCoordinator::setLastRecordingURL;
    using ScreenAreaRecordingCoordinator::setPhase;
    using ScreenAreaRecordingCoordinator::setSavingLastRecording;
};

// The fixture owns what the coordinator only points to, namely defaults, clock and pasteboard.
// Tests change flags such as openSucceeds while a coordinator is running, since the lambdas in
// make() read them through `this` at each call.
class ScreenAreaRecordingDeliveryTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.plist")) };
    FakeClock clock;
    DelivEditorLog editor;
    QStringList events;
    QList<QString> eventResults;
    QList<QUrl> opened;
    QList<QUrl> shownItems;
    bool openSucceeds = true;
    bool fileManagerAnswers = true;
    std::unique_ptr<DelivPasteboard> fakePasteboard = std::make_unique<DelivPasteboard>();
    bool realPasteboard = false;
    // Left empty, it makes make() pass no exporter at all, and the coordinator's own export runs.
    // Set, it is wrapped so that requests are recorded first.
    ScreenAreaRecordingCoordinator::Exporter exporter;
    QList<ScreenAreaRecordingCoordinator::ExportRequest> exportRequests;
    // Declared last so that it is destroyed first. Members go in reverse order, and the
    // coordinator holds pointers and callbacks into the ones above.
    std::unique_ptr<DelivCoordinator> coordinator;

    QString exportFolder() const { return dir.filePath(QStringLiteral("ScreenRecordings")); }

    // Builds a coordinator on the fixture's current state. The assignment at the end constructs
    // the new object before it frees an old one, so tests that rebuild call coordinator.reset()
    // first; otherwise two coordinators would share the same defaults for a moment.
    DelivCoordinator& make()
    {
        ScreenAreaRecordingCoordinator::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        d.devices = std::make_unique<DelivNoDevices>();
        ScreenRecordingCameraController::Dependencies camera;
        camera.backend = [] { return std::unique_ptr<ScreenRecordingCameraBackend>(new DelivNoCamera); };
        camera.lookup = [](const QString&) { return std::optional<CaptureDevice>(); };
        camera.bubble = [](QVideoSink*, ScreenRecordingCameraSize, const QRectF&) {
            return std::unique_ptr<ScreenRecordingCameraBubble>();
        };
        d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
        d.displays = [] { return QList<ScreenRecordingDisplayConfiguration> { { 41, QRectF(0, 0, 1440, 900), 2 } }; };
        d.watchScreens = false;
        d.shortcutText = [] { return QStringLiteral("⌃⇧R"); };
        d.exportFolder = exportFolder();
        if (exporter)
            d.exporter = [this](ScreenAreaRecordingCoordinator::ExportRequest request, CancellationToken token) {
                // Recorded before the exporter runs, so a request whose export throws is counted
                // as well.
                exportRequests.append(request);
                return exporter(request, token);
            };
        // The raw pointer leaves ownership with the fixture, so the same pasteboard serves each
        // coordinator a test builds. With nullptr the export reaches the application's clipboard,
        // where the GIF test looks for it.
        d.pasteboard = realPasteboard ? nullptr : fakePasteboard.get();
        d.openURL = [this](const QUrl& url) {
            opened.append(url);
            return openSucceeds;
        };
        d.showItem = [this](const QUrl& url) {
            shownItems.append(url);
            return fileManagerAnswers;
        };
        d.panels.controls = [](ScreenAreaRecordingCoordinator&) { return std::make_unique<DelivControls>(); };
        // Each new editor replaces the stored review, so callbacks taken from editor.review belong
        // to the newest window. An empty editor.review after openReviewEditor() means that no
        // window was built.
        d.panels.editor = [this](ScreenRecordingReviewEditorHost::Review review) {
            editor.review = std::move(review);
            return std::make_unique<DelivEditor>(editor);
        };
        d.log.log = [this](const QString&, RemoteLogger::Level, RemoteLogger::Category,
                        const RemoteLogger::Metadata& fields) {
            // Cuts the prefix by length, so "screen_recording.completed" is kept as "completed".
            // Both lists gain one entry per log call, a missing result being an empty string. Some
            // tests clear only `events`, after which positions in the two lists no longer match.
            events << fields.value(QStringLiteral("event")).mid(QStringLiteral("screen_recording.").size());
            eventResults << fields.value(QStringLiteral("result"));
        };
        d.hostedByTestRunner = false;
        d.screenshotMode = false;
        coordinator = std::make_unique<DelivCoordinator>(std::move(d));
        return *coordinator;
    }

    // Replaces a file of the same name. The file is closed when the function returns, so the bytes
    // are on disk before the path is used.
    QString writeBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Opens the editor on `source` as a finished capture does.
    void review(const QString& source, ScreenRecordingFormat format, int fps = 15)
    {
        coordinator->beginReview(QUrl::fromLocalFile(source), format, fps, true);
        coordinator->openReviewEditor();
        // An ASSERT leaves only this helper, not the test that called it; it records the failure
        // and the test goes on.
        ASSERT_EQ(coordinator->phase(), DelivPhase::reviewing);
        ASSERT_TRUE(editor.review);
        ASSERT_TRUE(editor.review->onExport);
    }

    // A plan that keeps the whole length: planOf(0.5) trims from 0 to 0.5 in a source of 0.5
    // seconds.
    static ScreenRecordingEditPlan planOf(double seconds)
    {
        ScreenRecordingEditPlan plan;
        plan.sourceDuration = seconds;
        plan.trimStart = 0;
        plan.trimEnd = seconds;
        return plan;
    }

    // Turns the event loop, because the export finishes on it, and gives up after `ms`
    // milliseconds. It returns true at once if the phase already differs, so callers rely on
    // onExport() having set `finishing` before it returned. The phase is read once more at the
    // end, so a change during the last turn still counts.
    bool waitForPhaseOtherThan(DelivPhase phase, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (coordinator->phase() == phase && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return coordinator->phase() != phase;
    }

    // An unreadable file gives an empty array, which differs from a 32-byte digest, so a source
    // that vanished after the first reading fails the comparison.
    static QByteArray digest(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
};

// An exporter that writes a small file of the asked format.
QCoro::Task<QUrl> delivWriteExport(ScreenAreaRecordingCoordinator::ExportRequest request, CancellationToken)
{
    QFile file(request.destination.toLocalFile());
    // NewOnly refuses a file that already exists, so the coordinator has to ask for an unused
    // name. Opening also fails if the folder is missing; the fixture does not create it, so it
    // must exist by the time the exporter runs.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ScreenRecordingGIFExportError(ScreenRecordingGIFExportError::Case::outputExists);
    file.write(QByteArray("GIF89a") + QByteArray(64, 'g'));
    co_return request.destination;
}

// ---- the real parts ----

// The window's close and its Cancel button call back from inside the window:
// it must outlive the call that closes the review.
TEST_F(ScreenAreaRecordingDeliveryTest, TheEditorOutlivesTheCallbackThatClosesTheReview)
{
    // Three bytes are enough, as the fake editor does not decode the file.
    const QString source = writeBytes(QStringLiteral("capture.mp4"), QByteArray("mp4"));
    make();
    for (const char* how : { "close", "cancel" }) {
        // A fresh log for each pass, so the counts below start from zero. The editor of the pass
        // before was destroyed by the processEvents() at the end of the loop and no longer writes
        // here.
        editor = DelivEditorLog();
        review(source, ScreenRecordingFormat::mp4);
        if (QLatin1String(how) == QLatin1String("close"))
            editor.review->onClose();
        else
            editor.review->onCancel();
        EXPECT_EQ(coordinator->phase(), DelivPhase::idle) << how;
        EXPECT_EQ(editor.dismisses, 1) << how;
        // The check that matters: the window is dismissed inside the callback but still exists
        // when the callback returns. Destroying it there would free the object whose code is still
        // on the stack. One turn of the event loop later it is gone.
        EXPECT_EQ(editor.destroyed, 0) << how;
        QCoreApplication::processEvents();
        EXPECT_EQ(editor.destroyed, 1) << how;
    }
}

// A review whose opening took the application down is pending at every
// later launch: opened again, it would take it down again. The marker the
// opening leaves until its first picture shows tells it apart; such a review,
// like one whose file cannot be opened, is forgotten and its file kept.
TEST_F(ScreenAreaRecordingDeliveryTest, AReviewWhoseOpeningDidNotFinishIsNotOpenedAgain)
{
    const QString source = writeBytes(QStringLiteral("capture.mp4"), QByteArray("mp4"));
    // A closed editor goes on the next turn; its log must still be there.
    const auto relaunch = [&] {
        QCoreApplication::processEvents();
        // Only the coordinator goes; `defaults` stays, as stored settings do between launches. The
        // log is renewed after this step, so the end of an editor that was still open is not
        // counted for the next launch.
        coordinator.reset();
        editor = DelivEditorLog();
        make();
    };
    make();
    review(source, ScreenRecordingFormat::mp4);
    // Set by opening the editor, before any picture is reported. If the process ended here, the
    // next launch would find it.
    EXPECT_EQ(defaults.boolValue(delivKey("reviewOpening")), true);

    // Its first picture showed: it opens again at the next launch.
    editor.review->onOpened();
    EXPECT_FALSE(defaults.contains(delivKey("reviewOpening")));
    relaunch();
    // The pending review is taken up from the settings at construction, which restores the phase
    // but opens no window. The editor appears only with openReviewEditor().
    ASSERT_EQ(coordinator->phase(), DelivPhase::reviewing);
    coordinator->openReviewEditor();
    ASSERT_TRUE(editor.review);
    EXPECT_EQ(editor.presents, 1);

    // The process died before the first picture (the marker stays).
    relaunch();
    ASSERT_EQ(coordinator->phase(), DelivPhase::reviewing);
    // The launch before this one opened the editor, which set the marker again, and onOpened() was
    // not called. The marker is therefore still there although the phase is `reviewing`; it is
    // openReviewEditor() that acts on it.
    EXPECT_EQ(defaults.boolValue(delivKey("reviewOpening")), true);
    coordinator->openReviewEditor();
    EXPECT_FALSE(editor.review);
    EXPECT_EQ(coordinator->phase(), DelivPhase::failed);
    EXPECT_EQ(coordinator->errorMessage(), ScreenRecordingGIFEditorPlayer::loadFailedText());
    EXPECT_FALSE(coordinator->reviewSourceURL());
    for (const char* name : { "reviewSource", "recordingEdit", "reviewOpening" })
        EXPECT_FALSE(defaults.contains(delivKey(name))) << name;
    // Unlike the three keys above, this one stays in the settings with the value false.
    EXPECT_EQ(defaults.boolValue(delivKey("reviewPending")), false);
    EXPECT_TRUE(QFile::exists(source));
    // Nor at the launch after.
    relaunch();
    EXPECT_EQ(coordinator->phase(), DelivPhase::idle);
    coordinator->openReviewEditor();
    EXPECT_FALSE(editor.review);

    // A file the editor cannot open is forgotten the same way; its window
    // says so and closes as any other.
    review(source, ScreenRecordingFormat::mp4);
    // Forgets the review while the window is still up. The phase is checked only after onClose(),
    // which must still lead to `idle` with no review source left.
    editor.review->onOpenFailed();
    EXPECT_FALSE(coordinator->reviewSourceURL());
    EXPECT_FALSE(defaults.contains(delivKey("reviewSource")));
    EXPECT_FALSE(defaults.contains(delivKey("reviewOpening")));
    EXPECT_EQ(defaults.boolValue(delivKey("reviewPending")), false);
    EXPECT_TRUE(QFile::exists(source));
    editor.review->onClose();
    EXPECT_EQ(coordinator->phase(), DelivPhase::idle);
    relaunch();
    EXPECT_EQ(coordinator->phase(), DelivPhase::idle);
    EXPECT_FALSE(coordinator->reviewSourceURL());
    QCoreApplication::processEvents();
}

TEST_F(ScreenAreaRecordingDeliveryTest, AGIFExportOfARealRecordingLandsOnTheClipboard)
{
    const QString source = dir.filePath(QStringLiteral("capture.mp4"));
    // 15 frames at 30 frames per second last 0.5 seconds, which is the length given to planOf()
    // below. As no exporter is set, the coordinator's own GIF export runs on this video.
    ASSERT_TRUE(writeColourVideo(source, ColourVideoSpec { .width = 160, .height = 120, .fps = 30, .frames = 15 }));
    const QByteArray sourceDigest = digest(source);
    realPasteboard = true;
    make();
    review(source, ScreenRecordingFormat::gif, 10);

    editor.review->onExport(planOf(0.5));
    // These four checks run before the event loop turns: onExport() itself moves to `finishing`,
    // dismisses the editor and registers the task and its ID. That early change of phase is also
    // what blocks a second export.
    EXPECT_EQ(coordinator->phase(), DelivPhase::finishing);
    EXPECT_EQ(editor.dismisses, 1);
    EXPECT_TRUE(coordinator->hasLifecycleTask());
    EXPECT_TRUE(coordinator->recordingExportID());
    ASSERT_TRUE(waitForPhaseOtherThan(DelivPhase::finishing));

    ASSERT_EQ(coordinator->phase(), DelivPhase::copied) << coordinator->errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(coordinator->errorMessage());
    EXPECT_FALSE(coordinator->copyFailed());
    EXPECT_FALSE(coordinator->gifExportFailed());
    EXPECT_FALSE(coordinator->hasLifecycleTask());
    EXPECT_FALSE(coordinator->recordingExportID());

    const QStringList gifs = QDir(exportFolder()).entryList({ QStringLiteral("*.gif") }, QDir::Files);
    ASSERT_EQ(gifs.size(), 1);
    const QString exported = QDir(exportFolder()).filePath(gifs[0]);
    EXPECT_EQ(coordinator->lastRecordingURL(), QUrl::fromLocalFile(exported));
    EXPECT_EQ(defaults.string(delivKey("lastFile")), exported);
    // The review is no longer pending, so it does not come back at the next launch, yet its source
    // and its edit are kept, as the checks below show.
    EXPECT_EQ(defaults.boolValue(delivKey("reviewPending")), false);
    EXPECT_EQ(digest(source), sourceDigest);
    EXPECT_EQ(coordinator->reviewSourceURL(), QUrl::fromLocalFile(source));
    EXPECT_TRUE(defaults.data(delivKey("recordingEdit")).has_value());

    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip);
    // The clipboard carries the recording twice, as a file URL and as the GIF bytes themselves, so
    // either form can be pasted.
    EXPECT_TRUE(clip->urls().contains(QUrl::fromLocalFile(exported)));
    QFile gif(exported);
    ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
    EXPECT_EQ(clip->data(QStringLiteral("image/gif")), gif.readAll());

    const qsizetype exportedAt = events.indexOf(QStringLiteral("gif_export_completed"));
    ASSERT_GE(exportedAt, 0);
    // Compared from the completed export on, since the earlier events are not the subject here.
    // The copy is a stage of its own: it starts after the export is reported and ends with
    // "completed".
    EXPECT_EQ(events.mid(exportedAt),
        (QStringList { QStringLiteral("gif_export_completed"), QStringLiteral("stage_started"),
            QStringLiteral("completed") }));
    EXPECT_EQ(coordinator->usageStage(), QStringLiteral("clipboard_copy"));
}

// ---- outcomes ----

struct DelivOutcomeCase {
    const char* name;
    ScreenRecordingFormat format;
    std::function<QCoro::Task<QUrl>(ScreenAreaRecordingCoordinator::ExportRequest, CancellationToken)> exporter;
    bool clipboardRefuses;
    DelivPhase phase;
    // Empty when no fixed text is expected. In that case a failed phase still needs some message,
    // while `copied` needs none.
    QString message;
    bool copyFailed;
    bool gifExportFailed;
    // Tells the two kinds of failure apart. It is true when no file was produced, so the review
    // stays open to another try, and false once a file exists, even if the copy then failed.
    bool pendingAfter;
    const char* lastEvent;
};

QCoro::Task<QUrl> delivThrowGIF(ScreenAreaRecordingCoordinator::ExportRequest, CancellationToken)
{
    // The co_return after it is not reached but makes this function a coroutine. The exception is
    // then stored in the task and thrown to whoever awaits it; without it the throw would leave
    // the call itself, before there was a task.
    throw ScreenRecordingGIFExportError(ScreenRecordingGIFExportError::Case::encodingFailed);
    co_return QUrl();
}

QCoro::Task<QUrl> delivThrowMP4(ScreenAreaRecordingCoordinator::ExportRequest, CancellationToken)
{
    throw ScreenRecordingMP4ExportError(ScreenRecordingMP4ExportError::Case::exportFailed);
    co_return QUrl();
}

QCoro::Task<QUrl> delivThrowCancelled(ScreenAreaRecordingCoordinator::ExportRequest, CancellationToken)
{
    // A cancelled export ends like a failed one: phase `failed`, both flags set and the review
    // still pending.
    throw CancellationError();
    co_return QUrl();
}

TEST_F(ScreenAreaRecordingDeliveryTest, EachOutcomeSetsItsFlags)
{
    const QString source = writeBytes(QStringLiteral("capture.mp4"), QByteArray(512, 'm'));
    // Failures while encoding set both copyFailed and gifExportFailed. A refused clipboard sets
    // only copyFailed, because the file was already written. copyAgain() is allowed in the
    // `failed` phase, so that file can be copied later without a new export.
    const QList<DelivOutcomeCase> cases {
        { "gif encoder error", ScreenRecordingFormat::gif, delivThrowGIF, false, DelivPhase::failed,
            ScreenRecordingGIFExportError(ScreenRecordingGIFExportError::Case::encodingFailed).errorDescription(), true,
            true, true, "failed" },
        { "mp4 encoder error sets the GIF flag too", ScreenRecordingFormat::mp4, delivThrowMP4, false,
            DelivPhase::failed,
            ScreenRecordingMP4ExportError(ScreenRecordingMP4ExportError::Case::exportFailed).errorDescription(), true,
            true, true, "failed" },
        { "cancelled", ScreenRecordingFormat::gif, delivThrowCancelled, false, DelivPhase::failed, QString(), true,
            true, true, "failed" },
        { "clipboard refused", ScreenRecordingFormat::gif, delivWriteExport, true, DelivPhase::failed,
            ScreenRecordingClipboard::CopyError(ScreenRecordingClipboard::CopyError::Case::clipboardUnavailable)
                .errorDescription(),
            true, false, false, "failed" },
        { "copied", ScreenRecordingFormat::gif, delivWriteExport, false, DelivPhase::copied, QString(), false, false,
            false, "completed" },
    };
    for (const DelivOutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        editor = {};
        events.clear();
        exportRequests.clear();
        fakePasteboard->refuses = c.clipboardRefuses;
        // Has to come before make(), which looks at that moment whether an exporter is set.
        exporter = c.exporter;
        make();
        review(source, c.format);
        // `defaults` is shared by all cases, so this need not be empty; the check below asks only
        // that a failed export leaves it unchanged.
        const std::optional<QUrl> lastBefore = coordinator->lastRecordingURL();
        editor.review->onExport(planOf(1));
        ASSERT_TRUE(waitForPhaseOtherThan(DelivPhase::finishing));
        EXPECT_EQ(coordinator->phase(), c.phase);
        if (c.phase == DelivPhase::copied)
            EXPECT_FALSE(coordinator->errorMessage());
        else if (!c.message.isEmpty())
            EXPECT_EQ(coordinator->errorMessage().value_or(QString()), c.message);
        else
            EXPECT_TRUE(coordinator->errorMessage());
        EXPECT_EQ(coordinator->copyFailed(), c.copyFailed);
        EXPECT_EQ(coordinator->gifExportFailed(), c.gifExportFailed);
        EXPECT_EQ(defaults.boolValue(delivKey("reviewPending")), c.pendingAfter);
        EXPECT_FALSE(coordinator->hasLifecycleTask());
        EXPECT_FALSE(coordinator->recordingExportID());
        EXPECT_EQ(events.last(), QString::fromLatin1(c.lastEvent));
        ASSERT_EQ(exportRequests.size(), 1);
        EXPECT_EQ(exportRequests[0].format, c.format);
        EXPECT_EQ(exportRequests[0].source, QUrl::fromLocalFile(source));
        EXPECT_TRUE(exportRequests[0].destination.toLocalFile().startsWith(exportFolder()));
        // For "clipboard refused" pendingAfter is false, so the last recording must be the new
        // file although the phase is `failed`. For "gif encoder error" it is true, and the last
        // recording must be the one from before.
        if (c.pendingAfter)
            EXPECT_EQ(coordinator->lastRecordingURL(), lastBefore);
        else
            EXPECT_EQ(coordinator->lastRecordingURL(), exportRequests[0].destination);
        EXPECT_TRUE(QFile::exists(source));
    }
}

TEST_F(ScreenAreaRecordingDeliveryTest, ExportWaitsForAnExportablePlanTheSameSourceAndNoRunningTask)
{
    const QString source = writeBytes(QStringLiteral("capture.mp4"), QByteArray(512, 'm'));
    exporter = delivWriteExport;
    // Stored before make() and expected in the request below, which shows that the size comes from
    // the settings, while the frame rate of 24 comes from the review.
    defaults.setString(delivKey("gifSize"), QStringLiteral("half"));
    make();
    review(source, ScreenRecordingFormat::gif, 24);

    // Three requests that must do nothing: a plan of 5 milliseconds, which is too short to export,
    // another source than the one in review, and no source. The event loop then turns once, so
    // that an export started by mistake would have a chance to show.
    editor.review->onExport(planOf(0.005));
    coordinator->exportReview(planOf(1), QUrl::fromLocalFile(dir.filePath(QStringLiteral("other.mp4"))));
    coordinator->exportReview(planOf(1), std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator->phase(), DelivPhase::reviewing);
    EXPECT_EQ(editor.dismisses, 0);
    EXPECT_TRUE(exportRequests.isEmpty());

    editor.review->onExport(planOf(1));
    // Comes while the first export is in `finishing`, so it is ignored, and exactly one request is
    // expected.
    editor.review->onExport(planOf(1));
    ASSERT_TRUE(waitForPhaseOtherThan(DelivPhase::finishing));
    ASSERT_EQ(exportRequests.size(), 1);
    EXPECT_EQ(exportRequests[0].gifSize, ScreenRecordingGIFSize::half);
    EXPECT_EQ(exportRequests[0].framesPerSecond, 24);
    EXPECT_EQ(exportRequests[0].plan, planOf(1));
    // Not reviewing any more: the old window's export does nothing.
    editor.review->onExport(planOf(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(exportRequests.size(), 1);
}

// ---- the last recording ----

TEST_F(ScreenAreaRecordingDeliveryTest, CopyAgainWorksOnlyOutsideTheFlowAndNotWhileSaving)
{
    const QString gif = writeBytes(QStringLiteral("last.gif"), QByteArray("GIF89a") + QByteArray(32, 'g'));
    struct Case {
        const char* name;
        DelivPhase phase;
        bool saving;
        bool copies;
    };
    // The last case pairs the `idle` phase, which allows copying, with the saving flag, so the
    // flag alone must block it.
    const QList<Case> cases {
        { "idle", DelivPhase::idle, false, true },
        { "copied", DelivPhase::copied, false, true },
        { "failed", DelivPhase::failed, false, true },
        { "reviewing", DelivPhase::reviewing, false, false },
        { "recording", DelivPhase::recording, false, false },
        { "finishing", DelivPhase::finishing, false, false },
        { "saving", DelivPhase::idle, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.reset();
        events.clear();
        fakePasteboard->held.clear();
        make();
        coordinator->setLastRecordingURL(QUrl::fromLocalFile(gif));
        coordinator->setPhase(c.phase);
        coordinator->setSavingLastRecording(c.saving);
        coordinator->copyAgain();
        // A fixed number of turns instead of waiting for a change, because in the blocked cases
        // nothing changes that could be waited for.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(!fakePasteboard->held.isEmpty(), c.copies);
        // A blocked call must leave the phase as it was; "recording" has to stay `recording`, or
        // copying again would disturb a capture under way.
        EXPECT_EQ(coordinator->phase(), c.copies ? DelivPhase::copied : c.phase);
        EXPECT_EQ(events.contains(QStringLiteral("copy_again_completed")), c.copies);
    }

    // A missing file fails through the usual path with the copy flag.
    coordinator.reset();
    events.clear();
    make();
    coordinator->setLastRecordingURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.gif"))));
    coordinator->copyAgain();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(coordinator->phase(), DelivPhase::failed);
    EXPECT_TRUE(coordinator->copyFailed());
    EXPECT_EQ(coordinator->errorMessage().value_or(QString()),
        ScreenRecordingClipboard::CopyError(ScreenRecordingClipboard::CopyError::Case::recordingUnavailable)
            .errorDescription());
    // The whole list is compared, and `events` was cleared before make(), so building the
    // coordinator must not have logged anything either. The request is logged even though the copy
    // then fails.
    EXPECT_EQ(events,
        (QStringList { QStringLiteral("stage_started"), QStringLiteral("copy_again_requested"),
            QStringLiteral("failed") }));
}

TEST_F(ScreenAreaRecordingDeliveryTest, PreviewAndRevealWorkInAnyPhase)
{
    const QString gif = writeBytes(QStringLiteral("last.gif"), QByteArray("GIF89a"));
    make();
    // With no last recording both calls are ignored: no URL is opened and no item shown.
    coordinator->previewLastRecording();
    coordinator->showLastRecordingInFinder();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(shownItems.isEmpty());

    coordinator->setLastRecordingURL(QUrl::fromLocalFile(gif));
    coordinator->setPhase(DelivPhase::recording);
    coordinator->previewLastRecording();
    openSucceeds = false;
    coordinator->previewLastRecording();
    EXPECT_EQ(opened, (QList<QUrl> { QUrl::fromLocalFile(gif), QUrl::fromLocalFile(gif) }));
    // Read from the end, since other events may have been logged earlier. The same file was handed
    // over twice, and only the answer of openURL turned the second result into "failure".
    EXPECT_EQ(eventResults.mid(eventResults.size() - 2), (QStringList { QStringLiteral("success"), QStringLiteral("failure") }));

    opened.clear();
    coordinator->showLastRecordingInFinder();
    EXPECT_EQ(shownItems, QList<QUrl> { QUrl::fromLocalFile(gif) });
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(events.last(), QStringLiteral("finder_requested"));

    // Without a file manager service the folder opens.
    fileManagerAnswers = false;
    coordinator->showLastRecordingInFinder();
    // The file lies directly in the temporary folder, so its parent is dir.path(). It is the
    // folder that opens, not the recording.
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(dir.path()) });
}

// ---- the file manager over D-Bus ----

// org.freedesktop.FileManager1 as a file manager offers it, keeping the URIs asked for.
class DelivFileManager final : public QDBusVirtualObject {
public:
    // Guards `uris`, which is filled on the service thread and read by the test on its own.
    QMutex mutex;
    QStringList uris;
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
                              "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "</method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves the message unhandled. The two arguments match the signature in
        // introspect(): a list of strings and one string.
        if (message.member() != QStringLiteral("ShowItems") || message.arguments().size() != 2)
            return false;
        {
            QMutexLocker lock(&mutex);
            uris << message.arguments().at(0).toStringList();
        }
        // Sent after the URIs are stored and the lock is released, so once the caller has its
        // answer the list is complete and free to read.
        connection.send(message.createReply());
        return true;
    }
};

TEST(ScreenRecordingFileManager, AsksTheFileManagerToSelectTheFileAndSaysWhenNothingAnswers)
{
    PrivateBus bus;
    // Checked before the thread starts, because GTEST_SKIP returns from the test and a QThread
    // must not be destroyed while running.
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QThread serviceThread;
    serviceThread.start();
    auto* fileManager = new DelivFileManager;
    // The test thread waits for the reply inside showItemInFileManager(), so it could not serve
    // the call as well. On a thread with its own event loop the object can answer meanwhile.
    fileManager->moveToThread(&serviceThread);
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("deliv-client"));
    ASSERT_TRUE(client.isConnected());
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/Corvane recordings/a b.gif"));

    // Nothing on the bus yet.
    EXPECT_FALSE(showItemInFileManager(file, client));

    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("deliv-file-manager"));
    // The object is registered before the name, so a caller that finds the service also finds the
    // object behind it.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    EXPECT_TRUE(showItemInFileManager(file, client));
    {
        QMutexLocker lock(&fileManager->mutex);
        // The spaces in the folder and the file name must arrive percent-encoded, because the
        // method takes URIs and not paths.
        EXPECT_EQ(fileManager->uris, QStringList { QStringLiteral("file:///tmp/Corvane%20recordings/a%20b.gif") });
    }
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("deliv-file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("deliv-client"));
    // Posted before quit(): the object belongs to the service thread, which deletes it while
    // ending. wait() then makes sure the thread has finished before the QThread goes out of scope.
    fileManager->deleteLater();
    serviceThread.quit();
    serviceThread.wait();
}

// ---- saving a copy ----

TEST_F(ScreenAreaRecordingDeliveryTest, TheSaveDialogCopiesTheLastRecordingOrLeavesEverythingAsItWas)
{
    const QString gif = writeBytes(QStringLiteral("last.gif"), QByteArray("GIF89a-last"));
    make();
    coordinator->setLastRecordingURL(QUrl::fromLocalFile(gif));
    coordinator->setPhase(DelivPhase::copied);
    auto settle = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };

    // Dismissed.
    coordinator->saveLastRecording();
    QFileDialog* panel = coordinator->savePanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(coordinator->isSavingLastRecording());
    EXPECT_EQ(panel->windowTitle(), localizedKey("screen_recording.save_title", "Save Recording"));
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->nameFilters().size(), 1);
    EXPECT_TRUE(panel->nameFilters()[0].contains(QStringLiteral("*.gif")));
    // The dialog proposes the recording's own name, and its single filter follows the recording's
    // extension.
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(), QStringLiteral("last.gif"));
    // While it is open nothing else starts.
    coordinator->saveLastRecording();
    coordinator->copyAgain();
    EXPECT_EQ(coordinator->savePanel(), panel);
    EXPECT_TRUE(fakePasteboard->held.isEmpty());
    panel->reject();
    settle();
    EXPECT_FALSE(coordinator->isSavingLastRecording());
    EXPECT_FALSE(coordinator->recordingSaved());
    EXPECT_FALSE(coordinator->savePanel());

    // Accepted onto a new name.
    const QString chosen = dir.filePath(QStringLiteral("kept/copy.gif"));
    // The folder is made beforehand so that the chosen path only lacks the file itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(chosen).absolutePath()));
    coordinator->saveLastRecording();
    // Fetched anew, as the first dialog was given up after reject() and the old pointer must not
    // be used.
    panel = coordinator->savePanel();
    ASSERT_TRUE(panel);
    panel->selectFile(chosen);
    // QFileDialog redeclares accept() as protected, while it is public in QDialog. The call is
    // virtual, so QFileDialog's version still runs.
    static_cast<QDialog*>(panel)->accept(); // the Save button, through the public slot
    QDeadlineTimer deadline(5000);
    // The copy may need longer than a few turns of the loop, so this waits up to 5 seconds for the
    // saving flag to clear instead of calling settle().
    while (coordinator->isSavingLastRecording() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(coordinator->isSavingLastRecording());
    EXPECT_TRUE(coordinator->recordingSaved());
    EXPECT_FALSE(coordinator->saveErrorMessage());
    QFile copy(chosen);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("GIF89a-last"));

    // Neither a .mov nor a recording in review can be saved.
    coordinator->setLastRecordingURL(QUrl::fromLocalFile(writeBytes(QStringLiteral("old.mov"), "moov")));
    // Tried before the phase is set to `reviewing`, so the extension is what stops it. The second
    // attempt goes back to the .gif, which leaves the phase as the reason.
    coordinator->saveLastRecording();
    EXPECT_FALSE(coordinator->savePanel());
    coordinator->setLastRecordingURL(QUrl::fromLocalFile(gif));
    coordinator->setPhase(DelivPhase::reviewing);
    coordinator->saveLastRecording();
    EXPECT_FALSE(coordinator->savePanel());
    EXPECT_FALSE(coordinator->isSavingLastRecording());
}

TEST(ScreenRecordingCopyRecording, CopiesThroughATemporaryFileAndNeverLosesTheDestination)
{
    QTemporaryDir dir;
    auto write = [&dir](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Lists temporary save folders left beside the destinations. Their names begin with a dot, so
    // without QDir::Hidden the list would come back empty even if some remained.
    auto leftovers = [&dir] {
        return QDir(dir.path()).entryList({ QStringLiteral(".corvane-save-*") }, QDir::Dirs | QDir::Hidden);
    };
    const QString source = write("last.gif", "GIF89a-recording");
    const QUrl sourceURL = QUrl::fromLocalFile(source);

    // A new place.
    const QString fresh = dir.filePath(QStringLiteral("fresh.gif"));
    ScreenAreaRecordingCoordinator::copyRecording(sourceURL, QUrl::fromLocalFile(fresh), false);
    EXPECT_EQ(read(fresh), QByteArray("GIF89a-recording"));

    // Over an existing file when asked to replace.
    const QString existing = write("existing.gif", "old");
    ScreenAreaRecordingCoordinator::copyRecording(sourceURL, QUrl::fromLocalFile(existing), true);
    EXPECT_EQ(read(existing), QByteArray("GIF89a-recording"));

    // A file that appeared after the answer is never overwritten.
    const QString appeared = write("appeared.gif", "someone else's");
    // The last argument says whether replacing was agreed to. With false, an existing destination
    // is an error, so a file created between the question and the copy survives.
    EXPECT_THROW(ScreenAreaRecordingCoordinator::copyRecording(sourceURL, QUrl::fromLocalFile(appeared), false),
        std::system_error);
    EXPECT_EQ(read(appeared), QByteArray("someone else's"));

    // Onto itself through a link: nothing copied, nothing touched.
    const QString link = dir.filePath(QStringLiteral("link.gif"));
    ASSERT_TRUE(QFile::link(source, link));
    ScreenAreaRecordingCoordinator::copyRecording(sourceURL, QUrl::fromLocalFile(link), true);
    EXPECT_EQ(read(source), QByteArray("GIF89a-recording"));
    // Replacing the path would have turned the link into an ordinary file with the same bytes,
    // which reading alone would not reveal.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A missing or empty source is the file-not-found error; the destination stays.
    const QString empty = write("empty.gif", "");
    for (const QString& bad : { dir.filePath(QStringLiteral("gone.gif")), empty }) {
        try {
            ScreenAreaRecordingCoordinator::copyRecording(QUrl::fromLocalFile(bad), QUrl::fromLocalFile(existing), true);
            ADD_FAILURE() << "copied " << bad.toStdString();
        } catch (const std::system_error& error) {
            // An empty source gets the same error code as a missing one, so callers handle both
            // alike. Replacing was allowed here, yet the source is refused before `existing` loses
            // its contents.
            EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
        }
    }
    EXPECT_EQ(read(existing), QByteArray("GIF89a-recording"));

    // A folder it cannot write to: the copy fails, the file there is intact.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString inLocked = locked + QStringLiteral("/kept.gif");
    {
        QFile file(inLocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    // Read and enter, but not write: the file in the folder can still be read, while no entry can
    // be added, renamed or removed.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Some accounts can write regardless of the permission bits, and then the copy would succeed
    // and prove nothing. Permissions are given back before skipping so that the temporary folder
    // can be removed.
    if (QFileInfo(locked).isWritable()) {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_THROW(ScreenAreaRecordingCoordinator::copyRecording(sourceURL, QUrl::fromLocalFile(inLocked), true),
        std::system_error);
    // Given back before the checks that follow, so that cleaning up the temporary folder works
    // even if one of them fails.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(read(inLocked), QByteArray("kept"));
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
} // namespace corvane::test
