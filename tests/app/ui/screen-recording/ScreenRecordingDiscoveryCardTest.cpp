// The dashboard's screen-recording card and the create menu's entry over a
// live coordinator (fake screens, devices and panels), a real defaults file
// and a sink that keeps every usage record.
#include "app/screen-recording/ScreenRecordingDiscoveryCard.h"

#include "app/screen-recording/ScreenRecordingCameraController.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/ui/screen-recording/ScreenRecordingCreateMenuAction.h"
#include "app/ui/screen-recording/ScreenRecordingDiscoveryCardView.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using DiscPhase = ScreenAreaRecordingCoordinator::Phase;

// Finds no capture hardware yet counts as authorized, so what the coordinator sees is an absence
// of devices and not a refused permission.
class DiscNoDevices final : public CaptureDeviceSource {
public:
    QList<CaptureDevice> discovered(CaptureDeviceKind) const override { return {}; }
    std::optional<CaptureDevice> defaultDevice(CaptureDeviceKind) const override { return std::nullopt; }
    bool isAuthorized(CaptureDeviceKind) const override { return true; }
};

// A camera that cannot be opened. start() answers false before it returns, so a caller waiting on
// the callback is never left hanging.
class DiscNoCamera final : public ScreenRecordingCameraBackend {
public:
    QVideoSink* videoSink() const override { return nullptr; }
    bool open(const CaptureDevice&) override { return false; }
    void start(std::function<void(bool)> done) override { done(false); }
    bool isRunning() const override { return false; }
    void close() override { }
};

// Stands in for the selection overlay by writing its calls to the fixture's list, in order. It
// keeps a reference, so the list has to outlive it.
class DiscSelection final : public ScreenAreaSelectionOverlayHost {
public:
    explicit DiscSelection(QStringList& log)
        : m_log(log)
    {
    }
    void present(const QString&) override { m_log << QStringLiteral("overlay"); }
    void dismiss() override { m_log << QStringLiteral("overlay dismiss"); }

private:
    QStringList& m_log;
};

// The using lines make the setters public here, so a test can put the coordinator in any phase
// without capturing anything.
class DiscCoordinator final : public ScreenAreaRecordingCoordinator {
public:
    using ScreenAreaRecordingCoordinator::ScreenAreaRecordingCoordinator;
    using ScreenAreaRecordingCoordinator::setPhase;
    using ScreenAreaRecordingCoordinator::setSavingLastRecording;
};

// Opened up in the same way: shortcut, error and capturing state are set directly, with no key
// grabbed from the desktop by the test.
class DiscShortcuts final : public ScreenRecordingShortcutManager {
public:
    using ScreenRecordingShortcutManager::ScreenRecordingShortcutManager;
    using ScreenRecordingShortcutManager::setCapturingShortcut;
    using ScreenRecordingShortcutManager::setRegistrationError;
    using ScreenRecordingShortcutManager::setShortcut;
};

// One logged record as the sinks below keep it; the category is dropped.
struct DiscRecord {
    QString message;
    RemoteLogger::Level level;
    RemoteLogger::Metadata fields;
};

// Member order matters. Members are destroyed in reverse, so the shortcut manager and the
// coordinator go first, before the defaults, clock and lists they point into.
class ScreenRecordingDiscoveryTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    // The path comes from dir, which must therefore stay declared above this member.
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")) };
    FakeClock clock;
    QStringList panels;
    // Kept apart from the coordinator's records, so that exact counts of card events are not upset
    // by what a started run logs.
    QList<DiscRecord> cardEvents;
    QList<DiscRecord> coordinatorEvents;
    std::unique_ptr<DiscCoordinator> recording;
    std::unique_ptr<DiscShortcuts> shortcuts;

    void SetUp() override
    {
        ScreenAreaRecordingCoordinator::Dependencies d;
        d.defaults = &defaults;
        d.clock = &clock;
        d.devices = std::make_unique<DiscNoDevices>();
        ScreenRecordingCameraController::Dependencies camera;
        camera.backend = [] { return std::unique_ptr<ScreenRecordingCameraBackend>(new DiscNoCamera); };
        camera.lookup = [](const QString&) { return std::optional<CaptureDevice>(); };
        // An empty pointer: no camera bubble window is made.
        camera.bubble = [](QVideoSink*, ScreenRecordingCameraSize, const QRectF&) {
            return std::unique_ptr<ScreenRecordingCameraBubble>();
        };
        d.camera = std::make_unique<ScreenRecordingCameraController>(std::move(camera));
        d.displays = [] { return QList<ScreenRecordingDisplayConfiguration> { { 7, QRectF(0, 0, 1440, 900), 2 } }; };
        d.watchScreens = false;
        d.shortcutText = [] { return QStringLiteral("Ctrl+Shift+Super+R"); };
        // The outcomes are ignored, so this overlay never reports a chosen area or a cancel. A
        // started run stays in selecting until the test itself ends it.
        d.panels.selection
            = [this](ScreenAreaSelectionOverlayHost::Outcomes) { return std::make_unique<DiscSelection>(panels); };
        d.log.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
                        const RemoteLogger::Metadata& fields) {
            coordinatorEvents.append({ message, level, fields });
        };
        // Set outright because this process is itself a test program, and requestedSources() needs
        // the coordinator's records to arrive.
        d.hostedByTestRunner = false;
        d.screenshotMode = false;
        recording = std::make_unique<DiscCoordinator>(std::move(d));

        ScreenRecordingShortcutManager::Dependencies s;
        s.defaults = &defaults;
        // The manager's own records are thrown away and reach neither list.
        s.log.log = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        shortcuts = std::make_unique<DiscShortcuts>(std::move(s));
    }

    // Each call gives a new set of dependencies over the same coordinator, manager, defaults and
    // sink, so two cards built from it share stored state but not their own. Both flags are false
    // unless asked for, which lets records through to cardEvents.
    ScreenRecordingDiscoveryCard::Dependencies cardDeps(bool silenced = false, bool screenshot = false)
    {
        ScreenRecordingDiscoveryCard::Dependencies d;
        d.recording = recording.get();
        d.shortcuts = shortcuts.get();
        d.defaults = &defaults;
        d.log.log = [this](const QString& message, RemoteLogger::Level level, RemoteLogger::Category,
                        const RemoteLogger::Metadata& fields) {
            cardEvents.append({ message, level, fields });
        };
        d.hostedByTestRunner = silenced;
        d.screenshotMode = screenshot;
        return d;
    }

    // Picks the run requests out of whatever else the coordinator logged and returns their sources
    // in order. It covers everything since coordinatorEvents was last cleared.
    QStringList requestedSources() const
    {
        QStringList sources;
        for (const DiscRecord& record : coordinatorEvents)
            if (record.fields.value(QStringLiteral("event")) == QStringLiteral("screen_recording.requested"))
                sources << record.fields.value(QStringLiteral("source"));
        return sources;
    }
};

TEST_F(ScreenRecordingDiscoveryTest, ReportsOneExposurePerCardAndADismissalThatLasts)
{
    ScreenRecordingDiscoveryCard card(cardDeps());
    EXPECT_FALSE(card.isDismissed());
    EXPECT_FALSE(card.reportedExposure());
    // fromString() gives a null id for text it cannot parse, so this proves the id is a
    // well-formed UUID.
    EXPECT_FALSE(QUuid::fromString(card.exposureID()).isNull());

    card.reportExposure();
    card.reportExposure();
    // An assertion that stops the test, since the next line indexes the list.
    ASSERT_EQ(cardEvents.size(), 1);
    // This reference holds only until the next append, which may move the list's storage; its last
    // use comes before dismiss().
    const DiscRecord& shown = cardEvents[0];
    EXPECT_EQ(shown.message, QStringLiteral("Feature usage"));
    EXPECT_EQ(shown.level, RemoteLogger::Level::info);
    // Nothing beyond the four fields: no format, frame rate or duration.
    EXPECT_EQ(shown.fields,
        (RemoteLogger::Metadata { { "feature", "screen_recording" }, { "event", "screen_recording.discovery_shown" },
            { "usage_run_id", card.exposureID() }, { "source", "dashboard" } }));

    card.dismiss();
    ASSERT_EQ(cardEvents.size(), 2);
    EXPECT_EQ(cardEvents[1].fields.value("event"), QStringLiteral("screen_recording.discovery_dismissed"));
    // The dismissal carries the exposure's id, which is what ties the two records together.
    EXPECT_EQ(cardEvents[1].fields.value("usage_run_id"), card.exposureID());
    EXPECT_EQ(cardEvents[1].fields.size(), 4);
    EXPECT_TRUE(card.isDismissed());

    // The key, written to the file, is what every later card reads.
    UserDefaults reread(dir.filePath(QStringLiteral("defaults.json")));
    // A second store opened on the same path sees the flag, so dismiss() has already written it to
    // disk and not just to memory.
    EXPECT_EQ(reread.boolValue(QStringLiteral("screenRecording.discovery.dismissed")), true);
    ScreenRecordingDiscoveryCard later(cardDeps());
    EXPECT_TRUE(later.isDismissed());
    // A card that starts out dismissed reports no exposure: the count stays at the two records of
    // the first card.
    later.reportExposure();
    EXPECT_EQ(cardEvents.size(), 2);
    EXPECT_NE(later.exposureID(), card.exposureID());
}

TEST_F(ScreenRecordingDiscoveryTest, ADismissalElsewhereHidesACardAtItsNextShowing)
{
    ScreenRecordingDiscoveryCard first(cardDeps());
    ScreenRecordingDiscoveryCard second(cardDeps());
    first.reportExposure();
    second.dismiss();
    // The first card does not follow the stored flag by itself; it still holds the answer from
    // when it was built.
    EXPECT_FALSE(first.isDismissed());
    // This card has already reported, yet the call must still read the flag again. A once-only
    // guard that returned before that read would break the next check.
    first.reportExposure();
    EXPECT_TRUE(first.isDismissed());
}

TEST_F(ScreenRecordingDiscoveryTest, UnderTestsOrInScreenshotModeTheStateChangesButNothingIsSent)
{
    // Each flag is tried alone, since either one is enough to silence the card.
    for (const auto& [silenced, screenshot] : { std::pair { true, false }, std::pair { false, true } }) {
        SCOPED_TRACE(silenced ? "under tests" : "screenshot mode");
        // The previous pass stored a dismissal in the shared defaults; without this the second
        // card would start dismissed and its exposure would not be tested.
        defaults.remove(QStringLiteral("screenRecording.discovery.dismissed"));
        ScreenRecordingDiscoveryCard card(cardDeps(silenced, screenshot));
        card.reportExposure();
        EXPECT_TRUE(card.reportedExposure());
        card.dismiss();
        EXPECT_TRUE(card.isDismissed());
        EXPECT_EQ(defaults.boolValue(QStringLiteral("screenRecording.discovery.dismissed")), true);
    }
    EXPECT_TRUE(cardEvents.isEmpty());

    // Left to the process's own flags, a test program sends nothing.
    defaults.remove(QStringLiteral("screenRecording.discovery.dismissed"));
    ScreenRecordingDiscoveryCard::Dependencies own = cardDeps();
    // cardDeps() filled both overrides with false, which would let records out. Emptying them
    // makes the card ask the process instead.
    own.hostedByTestRunner.reset();
    own.screenshotMode.reset();
    ScreenRecordingDiscoveryCard card(std::move(own));
    card.reportExposure();
    card.dismiss();
    EXPECT_TRUE(cardEvents.isEmpty());
    EXPECT_TRUE(card.isDismissed());
}

TEST_F(ScreenRecordingDiscoveryTest, BothStartEntriesFollowThePhaseAndTheSave)
{
    // Built once, before the loop, so the rows test that both entries follow changes and not only
    // that they start out right.
    ScreenRecordingDiscoveryCardView view(cardDeps());
    ScreenRecordingCreateMenuAction action(*recording);
    EXPECT_EQ(action.objectName(), QStringLiteral("screenRecording.create.start"));
    EXPECT_EQ(action.text(), QStringLiteral("Record screen area"));
    EXPECT_TRUE(action.shortcut().isEmpty());
    EXPECT_EQ(view.startButton()->objectName(), QStringLiteral("screenRecording.discovery.start"));

    struct Row {
        DiscPhase phase;
        bool saving;
        bool enabled;
    };
    // The rows that forbid a start come first on purpose. The later ones really begin runs, and
    // coordinatorEvents is not cleared here, so an allowed row placed earlier would make
    // requestedSources() non-empty for those after it. Idle and copied appear with and without a
    // save to show that the save alone blocks them.
    const Row rows[] = {
        { DiscPhase::selecting, false, false },
        { DiscPhase::preparing, false, false },
        { DiscPhase::recording, false, false },
        { DiscPhase::finishing, false, false },
        { DiscPhase::reviewing, false, false },
        { DiscPhase::idle, true, false },
        { DiscPhase::copied, true, false },
        { DiscPhase::idle, false, true },
        { DiscPhase::copied, false, true },
        { DiscPhase::failed, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QVariant::fromValue(row.phase).toString().toStdString() + (row.saving ? " saving" : ""));
        recording->setPhase(row.phase);
        recording->setSavingLastRecording(row.saving);
        EXPECT_EQ(view.startButton()->isEnabled(), row.enabled);
        EXPECT_EQ(action.isEnabled(), row.enabled);
        // The static rule is held to the same table, so the two entries and the rule cannot drift
        // apart.
        EXPECT_EQ(ScreenAreaRecordingCoordinator::canBeginRecording(row.phase, row.saving), row.enabled);
        // A press that arrives once the state changed does nothing.
        const DiscPhase before = recording->phase();
        // Called on the model because a disabled button swallows clicks; this reaches the check
        // behind the button.
        view.model().beginRecording();
        action.beginRecording();
        if (!row.enabled) {
            EXPECT_EQ(recording->phase(), before);
            EXPECT_TRUE(requestedSources().isEmpty());
        }
    }
}

TEST_F(ScreenRecordingDiscoveryTest, APressStartsARunFromItsSourceAndTheSelection)
{
    // Each source name is both the trace label and the value the request must carry. std::function
    // gives the two lambdas, whose types differ, one element type.
    const QList<std::pair<QString, std::function<void(ScreenRecordingDiscoveryCardView&, QAction&)>>> presses {
        { "dashboard", [](ScreenRecordingDiscoveryCardView& view, QAction&) { view.startButton()->click(); } },
        { "create_menu", [](ScreenRecordingDiscoveryCardView&, QAction& action) { action.trigger(); } },
    };
    for (const auto& [source, press] : presses) {
        SCOPED_TRACE(source.toStdString());
        // Failed is a phase that allows a start, so both passes begin from the same startable
        // state.
        recording->setPhase(DiscPhase::failed);
        coordinatorEvents.clear();
        panels.clear();
        ScreenRecordingDiscoveryCardView view(cardDeps());
        ScreenRecordingCreateMenuAction action(*recording);
        press(view, action);
        // No event loop runs after the press: the request, the phase change and the overlay all
        // happen within the click or trigger.
        EXPECT_EQ(requestedSources(), QStringList { source });
        EXPECT_EQ(recording->phase(), DiscPhase::selecting);
        EXPECT_EQ(panels, QStringList { "overlay" });
        // Now busy: both entries are off and a second press changes nothing.
        EXPECT_FALSE(view.startButton()->isEnabled());
        EXPECT_FALSE(action.isEnabled());
        view.model().beginRecording();
        action.beginRecording();
        EXPECT_EQ(requestedSources().size(), 1);
        // Ends the run the fake overlay would leave open. Anything this adds to panels is cleared
        // at the top of the next pass.
        recording->cancelSelection();
    }
}

TEST_F(ScreenRecordingDiscoveryTest, TheShortcutPartShowsTheErrorTheChipOrNothing)
{
    ScreenRecordingDiscoveryCardView view(cardDeps());
    view.resize(720, view.heightForWidth(720));
    view.show();
    auto* chip = view.shortcutChip();
    QLabel* error = view.registrationError();
    shortcuts->setShortcut(
        HotkeyConfig { 15, HotkeyConfig::shift | HotkeyConfig::control, DictationHotkeyMode::tapOrHold });
    // isVisibleTo() asks whether the part would show along with the card, so the answer does not
    // depend on the window being mapped.
    EXPECT_TRUE(chip->isVisibleTo(&view));
    EXPECT_FALSE(error->isVisibleTo(&view));
    EXPECT_EQ(chip->accessibleName(), shortcuts->shortcutDisplayText());
    // Control is named before Shift although the flags were combined the other way round; the
    // order comes from the display text, not the caller.
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_FALSE(chip->toolTip().isEmpty());

    // The error as the manager words it, even when it looks like markup.
    const QString message = QStringLiteral("<b>Ctrl+Shift+R</b> is taken by another app.");
    shortcuts->setRegistrationError(message);
    EXPECT_FALSE(chip->isVisibleTo(&view));
    EXPECT_TRUE(error->isVisibleTo(&view));
    EXPECT_EQ(error->text(), message);
    // With QLabel's automatic format this message would be taken for rich text and lose its tags.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    // An error wins over capturing; capturing alone hides the part.
    shortcuts->setCapturingShortcut(true);
    EXPECT_TRUE(error->isVisibleTo(&view));
    // With the error gone and capturing still on, the next two checks see the effect of capturing
    // by itself.
    shortcuts->setRegistrationError(std::nullopt);
    EXPECT_FALSE(chip->isVisibleTo(&view));
    EXPECT_FALSE(error->isVisibleTo(&view));
    shortcuts->setCapturingShortcut(false);
    EXPECT_TRUE(chip->isVisibleTo(&view));
}

TEST_F(ScreenRecordingDiscoveryTest, ANarrowCardStacksTheButtonAboveTheChip)
{
    ScreenRecordingDiscoveryCardView view(cardDeps());
    EXPECT_EQ(view.objectName(), QStringLiteral("screenRecording.discovery"));
    QWidget* start = view.startButton();
    QWidget* chip = view.shortcutChip();
    // One view goes from wide to narrow, so the change of layout is tested along with both end
    // states.
    for (int width : { 720, 360 }) {
        SCOPED_TRACE(width);
        view.resize(width, view.heightForWidth(width));
        view.show();
        // Lets pending layout work finish before positions are read.
        QCoreApplication::processEvents();
        // geometry() is relative to the parent, so comparing the two needs button and chip to sit
        // in the same one.
        const QRect button = start->geometry();
        const QRect part = chip->geometry();
        if (width == 720) {
            EXPECT_FALSE(view.isActionLineStacked());
            // Centres are whole pixels, so parts of odd and even height may differ by one.
            EXPECT_NEAR(button.center().y(), part.center().y(), 1);
            // QRect::right() is the last pixel inside, hence the 1; then a gap of 12. A button at
            // 0 that is 100 wide has right() 99, and the chip starts at 112.
            EXPECT_EQ(part.left(), button.right() + 1 + 12);
        } else {
            EXPECT_TRUE(view.isActionLineStacked());
            // The same sum downwards with a gap of 10: a button at 0 that is 30 high has bottom()
            // 29, and the chip starts at 40.
            EXPECT_EQ(part.top(), button.bottom() + 1 + 10);
            EXPECT_EQ(part.left(), button.left());
        }
        // Everything inside the card.
        EXPECT_TRUE(view.rect().contains(chip->mapTo(&view, chip->rect().bottomRight())));
    }
}

TEST_F(ScreenRecordingDiscoveryTest, TheCardReportsWhenShownAndGoesWhenDismissed)
{
    QWidget dashboard;
    auto* layout = new QVBoxLayout(&dashboard);
    // Owned by the dashboard once it is in the layout, so it is not deleted here.
    auto* view = new ScreenRecordingDiscoveryCardView(cardDeps());
    layout->addWidget(view);
    dashboard.resize(720, 400);
    // Building the card and laying it out is not an exposure; only showing it is.
    EXPECT_TRUE(cardEvents.isEmpty());
    dashboard.show();
    ASSERT_EQ(cardEvents.size(), 1);
    // A second showing of the same card must not count again.
    dashboard.hide();
    dashboard.show();
    EXPECT_EQ(cardEvents.size(), 1);

    view->dismissButton()->click();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->dismissButton()->objectName(), QStringLiteral("screenRecording.discovery.dismiss"));
    EXPECT_EQ(view->dismissButton()->accessibleName(), QStringLiteral("Dismiss"));
    ASSERT_EQ(cardEvents.size(), 2);
    EXPECT_EQ(cardEvents[1].fields.value("usage_run_id"), cardEvents[0].fields.value("usage_run_id"));

    // A new card after that stays hidden and silent.
    auto* again = new ScreenRecordingDiscoveryCardView(cardDeps());
    layout->addWidget(again);
    // Qt shows a child added to a visible parent from the event queue. Without this turn the card
    // would be invisible anyway and the next check would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(cardEvents.size(), 2);
}

// For review: the card wide and narrow, one with a registration error.
TEST_F(ScreenRecordingDiscoveryTest, GalleryRendersTheCard)
{
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    shortcuts->setShortcut(ScreenRecordingShortcutManager::defaultShortcut());
    struct Shot {
        const char* name;
        int width;
        std::optional<QString> error;
    };
    const Shot shots[] = {
        { "discovery-card-wide", 720, std::nullopt },
        { "discovery-card-narrow", 340, std::nullopt },
        { "discovery-card-error", 560,
            QStringLiteral("Ctrl+Shift+Super+R is already used by another application. Choose another shortcut in "
                           "Settings.") },
    };
    for (const Shot& shot : shots) {
        // Set on every pass, nullopt included, so an error cannot carry over into the next
        // picture.
        shortcuts->setRegistrationError(shot.error);
        QWidget page;
        QPalette backdrop = page.palette();
        // A light page, so that the black looked for below can only come from the card.
        backdrop.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf6));
        page.setPalette(backdrop);
        page.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* view = new ScreenRecordingDiscoveryCardView(cardDeps());
        layout->addWidget(view);
        layout->addStretch(1);
        // The 48 is the 24 margin on both sides, which leaves the card exactly the shot's width:
        // 340 gives a page 388 wide.
        page.resize(shot.width + 48, view->heightForWidth(shot.width) + 48);
        page.show();
        QCoreApplication::processEvents();
        const QImage image = page.grab().toImage();
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(shot.name) + QStringLiteral(".png"))));
        // Black inside the rounded edge.
        EXPECT_EQ(image.pixelColor(24 + 30, 24 + 4).rgb(), QColor(Qt::black).rgb());
    }
}

} // namespace
} // namespace corvane::test
