/*
 * Draws the dictation pill, the dictation screen with its rules tab, the typing demo and the live
 * panel into PNG files for a person to look at, with a few assertions on sizes, colours and row
 * counts on the way. Two kinds of time run side by side: a FakeClock decides record ages and how
 * far the demo has typed, while QTest::qWait spends real time on visual transitions. Each test
 * builds its own home folder and its services from the bottom up, since they are joined by raw
 * pointers and references. Grabs of the whole screen are made only when the platform is not
 * offscreen.
 */
#include "app/overlay/DictationPillPanel.h"
#include "app/overlay/UnifiedDictationPillView.h"
#include "app/ui/dictation/DictationDemoAnimation.h"
#include "app/ui/dictation/DictationView.h"
#include "app/ui/dictation/ReplacementRulesViewModel.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

QString galleryFolder()
{
    // The environment variable wins over the temp folder. mkpath also succeeds when the folder
    // already exists, so every test can call this without caring which one ran first.
    const QString folder = qEnvironmentVariable("CORVANE_GALLERY_DIR", QDir::temp().filePath("corvane-gallery"));
    QDir().mkpath(folder);
    return folder;
}

void settle()
{
    // One pass may post further events, such as a layout that leads to a repaint, so several
    // passes run before a grab. No time is waited, so timers that are not yet due stay pending.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Answers that motion is not reduced, whatever the desktop's own setting, so the panel test does
// not depend on the machine it runs on.
class MotionOn final : public DesktopAnimations {
public:
    bool reduceMotion() override { return false; }
};

} // namespace

// The pill in each state on a desktop-like backdrop, as the overlay shows it.
TEST(DictationGallery, PillStatesForReview)
{
    TestHome home;
    FakeClock clock;
    const struct {
        const char* name;
        DictationPillState state;
    } states[] = {
        { "idle", DictationPillState::idle() },
        { "waiting", DictationPillState::of(DictationPillState::Kind::waitingForAudio) },
        { "recording", DictationPillState::recording(65.9, { 0.1, 0.4, 0.9, 0.6, 0.3, 0.75, 0.5, 0.2 }) },
        { "processing", DictationPillState::of(DictationPillState::Kind::processing) },
        { "success", DictationPillState::of(DictationPillState::Kind::success) },
        { "error", DictationPillState::error(QStringLiteral("Microphone not available")) },
        { "generating", DictationPillState::of(DictationPillState::Kind::ttsSynthesizing) },
        { "reading", DictationPillState::of(DictationPillState::Kind::ttsPlaying) },
    };
    // One frame-high strip per state, so the sheet grows with the table.
    QImage sheet(UnifiedDictationPillView::frameWidth, UnifiedDictationPillView::frameHeight * int(std::size(states)),
        QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. The fill clears them and gives the backdrop that shows
    // through wherever the grabbed view is transparent.
    sheet.fill(QColor(70, 90, 120));
    QPainter painter(&sheet);
    int row = 0;
    for (const auto& s : states) {
        // A fresh view for each state, so no hover or half-finished animation carries over from
        // the row before.
        UnifiedDictationPillView view(&clock);
        UnifiedDictationPill pill;
        pill.hotkeyString = QStringLiteral("Alt Space");
        pill.state = s.state;
        view.model().setPill(pill);
        // Only the idle pill is hovered, so its row shows the hovered look; the other states are
        // drawn without the pointer.
        if (s.state.kind == DictationPillState::Kind::idle)
            view.model().handleHover(true);
        // Let the expansion finish.
        QTest::qWait(450);
        const QImage image = view.grab().toImage();
        painter.drawImage(0, row * UnifiedDictationPillView::frameHeight, image);
        const QRectF pillRect = view.pillRect();
        // The idle pill may be as low as 8, while every other state must reach at least 38. The
        // state's name is added to the failure message because all rows share this line.
        EXPECT_GE(pillRect.height(), s.state.kind == DictationPillState::Kind::idle ? 8 : 38) << s.name;
        // The capsule is black at its centre-left edge.
        const QColor inside = image.pixelColor(int(pillRect.left() + 4), int(pillRect.center().y()));
        EXPECT_LT(inside.lightness(), 60) << s.name;
        ++row;
    }
    // The painter must let go of the image before the image is saved.
    painter.end();
    EXPECT_TRUE(sheet.save(QDir(galleryFolder()).filePath(QStringLiteral("pill-states.png"))));
}

// The dictation screen with a realistic history and rules, and the demo.
TEST(DictationGallery, DictationScreenForReview)
{
    TestHome home;
    // Starts at the real time, and the records below are dated back from it. It then stands still
    // until advance() is called.
    FakeClock clock(QDateTime::currentDateTimeUtc());
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
    RemoteLogger::Options o;
    o.clock = &clock;
    o.ownThread = false;
    o.tokenProvider = [] { return std::optional<QString>(); };
    RemoteLogger logger(defaults, Bundle(QString(), info), std::nullopt, o);
    // The service is handed plain pointers, so defaults, clock and logger are declared before it
    // and outlive it.
    DictationService::Dependencies h;
    h.defaults = &defaults;
    h.clock = &clock;
    h.remoteLogger = &logger;
    h.recoveryDirectory = QDir(home.path()).filePath(QStringLiteral("Recovery"));
    DictationService history(h);
    // Between them the entries cover a long inserted text, a failure with no text, a text that was
    // not inserted, and a short recent one. The ages run from 3000 minutes, a little over two
    // days, down to 12 minutes.
    const struct {
        const char* text;
        int minutesAgo;
        bool injected;
        const char* app;
        const char* error;
    } entries[] = {
        { "Thanks for the quick turnaround. Let's move the design review to Thursday at ten and invite Priya from "
          "the platform team so she can walk us through the caching changes before we commit to the release date.",
            3000, true, "Mail", nullptr },
        { "", 1500, false, "Text Editor", "The speech service did not answer in time" },
        { "Remind me to renew the parking permit", 200, false, nullptr, nullptr },
        { "Please send the draft agenda to the team before the Thursday review", 12, true, "Firefox", nullptr },
    };
    // Added oldest first. The history lists the latest addition first, so the 12 minute old entry
    // ends up at index 0.
    for (const auto& e : entries) {
        DictationRecord record;
        record.text = QString::fromUtf8(e.text);
        record.createdAt = clock.now().addSecs(-60 * e.minutesAgo);
        record.wasInjected = e.injected;
        if (e.app)
            record.targetApp = QString::fromUtf8(e.app);
        if (e.error) {
            record.errorMessage = QString::fromUtf8(e.error);
            // Only the path is recorded and no such file is written. An error together with an
            // audio path is what makes a row offer Retry.
            record.audioFilePath = QDir(home.path()).filePath(QStringLiteral("Recovery/a.wav"));
        }
        history.addRecord(record);
    }
    DictationReplacementService rules(defaults);
    DictationViewModel::Dependencies d;
    d.history = &history;
    d.clock = &clock;
    d.hotkeyText = [] { return QStringLiteral("Alt Space"); };
    d.setClipboardText = [](const QString&) {};
    d.retry = [](const DictationRecord&) {};
    DictationViewModel model(d);
    ReplacementRulesViewModel rulesModel(rules, &clock);
    // Adding a rule empties both input fields, so each pass sets the two again. The empty
    // replacement makes a rule that deletes its word.
    for (auto [from, to] :
        { std::pair { "gonna", "going to" }, std::pair { "um", "" }, std::pair { "k8s", "Kubernetes" } }) {
        rulesModel.setNewFrom(QString::fromUtf8(from));
        rulesModel.setNewTo(QString::fromUtf8(to));
        rulesModel.addRule();
    }
    // A changed copy has no effect until updateRule() hands it back. Index 2 is the last rule
    // added, because rules keep the order of adding. With the second rule switched off, the
    // picture shows a plain, a disabled and a badged rule.
    DictationReplacementRule inside = rules.rules()[2];
    inside.wholeWord = false;
    inside.caseSensitive = true;
    rules.updateRule(inside);
    rules.toggleRule(rules.rules()[1]);

    DictationView view(model, rulesModel);
    view.resize(720, 560);
    view.show();
    settle();
    ASSERT_EQ(view.rows().size(), 4);
    const QString folder = galleryFolder();
    EXPECT_TRUE(view.grab().save(QDir(folder).filePath(QStringLiteral("dictation-history.png"))));
    // The fake clock does not move after this, so the check mark is still there in the search
    // picture, where this record is among the matches.
    model.copyRecord(history.history()[0]);
    model.setSearchText(QStringLiteral("thursday"));
    settle();
    // Two of the four texts contain "Thursday", and the lower-case search finds both.
    EXPECT_EQ(view.rows().size(), 2);
    EXPECT_TRUE(view.grab().save(QDir(folder).filePath(QStringLiteral("dictation-search.png"))));
    model.setSelectedTab(DictationViewModel::Tab::replacements);
    rulesModel.editRule(rules.rules()[0]);
    settle();
    EXPECT_TRUE(view.grab().save(QDir(folder).filePath(QStringLiteral("dictation-rules.png"))));
    // The offscreen platform has no real screen to capture. Window 0 stands for the whole screen,
    // so this picture also shows the window's surroundings.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(folder).filePath(QStringLiteral("screen-dictation.png"))));
    }

    QWidget demos;
    auto* column = new QVBoxLayout(&demos);
    for (auto style : { DictationDemoAnimation::Style::onboarding, DictationDemoAnimation::Style::compact,
             DictationDemoAnimation::Style::bannerInline })
        column->addWidget(new DictationDemoAnimation(style, &clock));
    demos.resize(380, 260);
    demos.show();
    settle();
    // Typing starts at 1100 ms and adds a letter every 45 ms, so 1100 + 540 = 1640 ms leaves the
    // onboarding demo at 12 letters, "Send the rep". The real wait that follows lets the fade-in
    // and the pill's spring play out.
    clock.advance(1100 + 45 * 12);
    QTest::qWait(500);
    EXPECT_TRUE(demos.grab().save(QDir(folder).filePath(QStringLiteral("demo-typing.png"))));
    // The other 13 of the 25 letters and the 450 ms pause after them bring the clock to 2675 ms,
    // the moment the demo turns to done.
    clock.advance(45 * 13 + 450);
    QTest::qWait(400);
    EXPECT_TRUE(demos.grab().save(QDir(folder).filePath(QStringLiteral("demo-done.png"))));
}

// The real panel on the screen: where it sits and what it shows.
TEST(DictationGallery, PanelOnTheScreen)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (run with -platform xcb under Xvfb)";
    TestHome home;
    UserDefaults defaults(QDir(home.path()).filePath(QStringLiteral("defaults.json")));
    MotionOn motion;
    DictationPillPanel::Dependencies d;
    d.defaults = &defaults;
    d.animations = &motion;
    DictationPillPanel panel(d);
    UnifiedDictationPill pill;
    pill.hotkeyString = QStringLiteral("Alt Space");
    pill.state = DictationPillState::recording(7.2, { 0.2, 0.6, 0.9, 0.5, 0.3, 0.8, 0.4, 0.6 });
    // Content and opacity are set before the panel is brought up, so its first appearance already
    // has the recording state.
    panel.setContent(pill);
    panel.setAlpha(1);
    panel.orderFront();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::qWait(600);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(galleryFolder()).filePath(QStringLiteral("screen-pill.png"))));
}

} // namespace corvane::test
