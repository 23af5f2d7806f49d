/*
 * Adds three groups of steps to the tour: the sign-in and onboarding screens, the small windows
 * that float beside the main one, and the screen-recording windows. Adding a step only stores a
 * lambda; its widgets, models and demo data are made when the lambda runs, and the finished widget
 * goes to the scene's showAlone. The helpers at the top supply the content: a live transcript, a
 * controls view backed by choices kept in a static, and an MP4 written to disk. Only the editor
 * step also sets the scene's ready predicate, because its recording may still be loading once the
 * window is handed over.
 */
#include "app/entry/ScreenshotTourScene.h"

#include "app/audio/PermissionProbes.h"
#include "app/audio/PermissionsModel.h"
#include "app/overlay/MeetingDetectionOverlayView.h"
#include "app/overlay/MeetingEndedOverlayView.h"
#include "app/overlay/MeetingReminderOverlayView.h"
#include "app/overlay/TranscriptionReadyOverlayView.h"
#include "app/overlay/VerticalRecordingWidget.h"
#include "app/screen-recording/ScreenRecordingGIFEditorPlayer.h"
#include "app/screen-recording/ScreenRecordingMP4File.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/server/APIService.h"
#include "app/ui/menubar/MenuBarComingUpModel.h"
#include "app/ui/menubar/MenuBarView.h"
#include "app/ui/menubar/MenuBarViewModel.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/onboarding/AuthView.h"
#include "app/ui/onboarding/AuthViewModel.h"
#include "app/ui/onboarding/OnboardingTourView.h"
#include "app/ui/onboarding/OnboardingView.h"
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorPanel.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorView.h"
#include "app/ui/shell/MainAppView.h"
#include "realtime/stream/RealtimeStreamPreview.h"
#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeTranscriptPanel.h"

#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

namespace corvane {

namespace {

// A live transcript twelve minutes into a meeting: three speakers, as the
// stream's preview hands it to the card.
RealtimeStreamPreview demoLivePreview()
{
    // Start times are milliseconds into the meeting: 754'000 is 12:34. Each turn starts after the
    // last word of the one before: the sixteen words of the first end at 754'000 + 15 × 330 + 280
    // = 759'230, ahead of 760'500. A longer line needs later starts for the turns after it, or two
    // speakers overlap in time.
    const struct {
        qint64 speaker;
        qint64 startMs;
        const char* text;
    } turns[] = {
        { 0, 754'000, "Okay, let's start with the beta. Where are we on the crash in the offline editor?" },
        { 1, 760'500,
            "Tom found it yesterday. It only happens when a note syncs while the editor is still loading, and the "
            "fix is in review now." },
        { 0, 771'200, "Great. Then we keep March 3 for the beta, and Priya sends the pricing draft by Friday." },
        { 2, 777'900, "I can have it ready on Thursday if that helps marketing." },
    };
    RealtimeStreamPreview preview;
    preview.phase = RealtimeStreamPhase::streaming;
    preview.revision = 1;
    for (const auto& turn : turns) {
        // The clock restarts at each turn's own start. A word lasts 280 ms and the next begins 330
        // ms after it began, so 50 ms of silence lies between them.
        qint64 at = turn.startMs;
        for (const QString& word : QString::fromUtf8(turn.text).split(QLatin1Char(' '))) {
            // Every word but the very first carries its own leading space, also where the speaker
            // changes. That keeps preview.text equal to the segments' texts joined with nothing
            // between them.
            const QString text = preview.segments.isEmpty() ? word : QLatin1Char(' ') + word;
            preview.segments.append({ text, at, at + 280, turn.speaker });
            preview.text += text;
            at += 330;
        }
    }
    // One segment was appended per word, so the segment count is the word count: 16 + 24 + 17 + 11
    // = 68.
    preview.receivedWordCount = preview.segments.size();
    return preview;
}

// The choices a demo island shows, read and written by its controls.
struct DemoIslandChoices {
    // These defaults are what the first island starts from. Format, frame rate and microphone are
    // also copied into the view's state; the camera choices and both device ids are reached
    // through the bindings alone.
    bool microphone = true;
    ScreenRecordingFormat format = ScreenRecordingFormat::mp4;
    int framesPerSecond = 30;
    bool camera = false;
    ScreenRecordingCameraSize cameraSize = ScreenRecordingCameraSize::medium;
    QString microphoneDevice;
    QString cameraDevice;
};

// The controls island of a recording of a 1280 × 720 area in `phase`, its
// buttons doing nothing.
ScreenRecordingControlsView demoIslandView(ScreenAreaRecordingCoordinator::Phase phase)
{
    // Static because the bindings below outlive this call, and a static needs no capture. It also
    // means that all islands share one set of choices: a format picked on one is the format the
    // next one is built with.
    static DemoIslandChoices choices;
    ScreenRecordingControlsView view;
    ScreenRecordingControlsState& s = view.state;
    s.phase = phase;
    s.regionSize = QStringLiteral("1280 \u00D7 720");
    // The state is a snapshot taken while the view is built. A control that writes a choice later
    // changes `choices`, not these copies.
    s.format = choices.format;
    s.framesPerSecond = choices.framesPerSecond;
    s.microphoneEnabled = choices.microphone;
    s.shortcut = ScreenRecordingShortcutManager::defaultShortcut().displayString();
    s.microphoneDeviceOptions = { { QString(), QStringLiteral("Auto \u2014 Built-in Audio Analog Stereo") },
        { QStringLiteral("alsa_input.usb-Blue_Yeti"), QStringLiteral("Yeti Stereo Microphone") } };
    s.cameraDeviceOptions = { { QString(), QStringLiteral("Auto \u2014 Integrated Camera") } };
    // Only a running recording has a start time; 83 seconds back puts it 1:23 in, counted from the
    // moment the step runs.
    if (phase == ScreenAreaRecordingCoordinator::Phase::recording)
        s.startedAt = QDateTime::currentDateTime().addSecs(-83);
    if (phase == ScreenAreaRecordingCoordinator::Phase::copied)
        s.hasLastRecording = true;
    // Each binding is a getter and a setter over the same static field, so a control reads back
    // what it wrote.
    view.microphone = { [] { return choices.microphone; }, [](bool on) { choices.microphone = on; } };
    view.format = { [] { return choices.format; }, [](ScreenRecordingFormat f) { choices.format = f; } };
    view.framesPerSecond = { [] { return choices.framesPerSecond; }, [](int fps) { choices.framesPerSecond = fps; } };
    view.camera = { [] { return choices.camera; }, [](bool on) { choices.camera = on; } };
    view.cameraSize
        = { [] { return choices.cameraSize; }, [](ScreenRecordingCameraSize size) { choices.cameraSize = size; } };
    view.microphoneDeviceID
        = { [] { return choices.microphoneDevice; }, [](QString id) { choices.microphoneDevice = std::move(id); } };
    view.cameraDeviceID
        = { [] { return choices.cameraDevice; }, [](QString id) { choices.cameraDevice = std::move(id); } };
    ScreenRecordingControlsActions& a = view.actions;
    // Every action gets a callable that does nothing, since calling an empty std::function throws
    // std::bad_function_call. An action added to the struct needs its place in this list too.
    for (std::function<void()>* action : { &a.record, &a.stop, &a.cancel, &a.selectAgain, &a.copyAgain, &a.preview,
             &a.showInFinder, &a.dismiss, &a.openScreenSettings, &a.openMicrophoneSettings,
             &a.checkPermissionAndContinue, &a.recordWithoutMicrophone, &a.editRecording, &a.save })
        *action = [] {};
    return view;
}

// A strip of desktop a floating window stands on.
QWidget* demoDesk()
{
    // Made without a parent: the caller puts its widget on the desk as a child and passes the desk
    // on, and deleting the desk deletes that child with it.
    auto* desk = new QWidget;
    // Makes Qt fill the widget with the palette's Window colour, set below, before its children
    // paint.
    desk->setAutoFillBackground(true);
    QPalette palette = desk->palette();
    palette.setColor(QPalette::Window, QColor(70, 90, 120));
    desk->setPalette(palette);
    return desk;
}

// A short screen recording of a slide being written, as the recorder writes
// its files: 800 × 500 at 10 frames a second, four seconds. False when the
// encoder refused.
bool writeDemoRecording(const QString& path)
{
    const QSize size(800, 500);
    const int fps = 10;
    // 40 frames at 10 a second give the four seconds. The bullets come one a second, so a fifth
    // bullet would need ten more frames to appear.
    const int frames = 40;
    const QStringList bullets { QStringLiteral("Offline editor ships in March"),
        QStringLiteral("Beta invites go out on March 3"), QStringLiteral("Pricing draft due Friday"),
        QStringLiteral("Team folders for every workspace") };
    // Whatever the file's constructor, appendVideo or finish throws as a std::exception ends here
    // as a warning and a false result, so a refusing encoder costs the tour one screen and not the
    // whole run.
    try {
        ScreenRecordingMP4File file(path, { size.width(), size.height(), fps, false });
        QImage frame(size, QImage::Format_RGB32);
        for (int i = 0; i < frames; ++i) {
            // One image serves all frames, so it is wiped each time; otherwise the pointer would
            // leave a trail of its earlier positions.
            frame.fill(QColor(236, 239, 244));
            QPainter p(&frame);
            p.setRenderHint(QPainter::Antialiasing);
            // The slide's window and its title bar.
            const QRect slide(40, 36, 720, 428);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(slide, 10, 10);
            p.setBrush(QColor(222, 226, 233));
            p.drawRoundedRect(QRect(slide.topLeft(), QSize(slide.width(), 34)), 10, 10);
            // Squares off the bar's lower corners: the rounded bar spans y 36 to 70 with a radius
            // of 10, and this strip covers y 56 to 70, leaving only the top corners round.
            p.drawRect(QRect(slide.left(), slide.top() + 20, slide.width(), 14));
            for (int dot = 0; dot < 3; ++dot) {
                // Hues 0, 40 and 80 at equal saturation and brightness, one for each dot.
                p.setBrush(QColor::fromHsv(dot * 40, 160, 230));
                p.drawEllipse(QPoint(slide.left() + 20 + dot * 18, slide.top() + 17), 5, 5);
            }
            QFont font = p.font();
            font.setPixelSize(30);
            font.setBold(true);
            p.setFont(font);
            p.setPen(QColor(30, 34, 40));
            p.drawText(QPoint(slide.left() + 40, slide.top() + 96), QStringLiteral("Q3 roadmap"));
            font.setPixelSize(20);
            font.setBold(false);
            p.setFont(font);
            // One more bullet every second, typed in.
            const int shown = std::min<int>(bullets.size(), i / fps + 1);
            // Frame 23, for example, is in the third second: 23 / 10 + 1 = 3 bullets are shown.
            // The first two are whole, and the third is cut to 4 + (3 + 1) × 4 = 20 characters.
            for (int b = 0; b < shown; ++b) {
                QString text = QStringLiteral("\u2022  ") + bullets[b];
                // The count includes the bullet sign and its two spaces. It grows from 8 to 44
                // characters within a second, and the longest line has 35, so each line is
                // complete before the next one starts. A bullet text of more than 41 characters
                // would jump to its full length when the next appears.
                if (b == shown - 1)
                    text.truncate(std::min<int>(text.size(), 4 + (i % fps + 1) * 4));
                p.drawText(QPoint(slide.left() + 48, slide.top() + 150 + b * 44), text);
            }
            // The pointer drifting across the slide.
            const QPointF tip(slide.left() + 420 + 14 * i * 0.6, slide.top() + 120 + 6 * i);
            // The tip moves 8.4 pixels right and 6 down per frame, from (460, 156) in the first.
            // The outline is drawn relative to it, so the whole arrow moves along.
            QPainterPath pointer;
            pointer.moveTo(tip);
            pointer.lineTo(tip + QPointF(0, 22));
            pointer.lineTo(tip + QPointF(6, 17));
            pointer.lineTo(tip + QPointF(15, 17));
            pointer.closeSubpath();
            p.setPen(QPen(Qt::white, 1.5));
            p.setBrush(Qt::black);
            p.drawPath(pointer);
            // Painting has to be finished before the image is handed to the encoder and filled
            // again for the next frame.
            p.end();
            file.appendVideo(frame, i);
        }
        // Frames were numbered 0 to 39, so the end passed here is 40, one past the last.
        file.finish(frames);
        return true;
    } catch (const std::exception& error) {
        qWarning("Screenshot tour: no demo recording: %s", error.what());
        return false;
    }
}

} // namespace

// The screens before the main one, as a user meets them.
void addSignInSteps(TourSteps& steps, const TourScene& tour)
{
    // The lambdas run after this function has returned. They hold their own copy of showAlone but
    // refer to the scene's window itself, which must therefore outlive the steps. Its size is read
    // when a step runs, not when it is added.
    QMainWindow& window = tour.window;
    const auto& showAlone = tour.showAlone;
    steps.insert(steps.end(),
        {
            { QStringLiteral("sign-in"),
                [showAlone, &window] {
                    AuthViewModel::Dependencies deps;
                    deps.api = &APIService::shared();
                    showAlone(new AuthView(AuthViewModel::make(deps)), window.size());
                } },
            { QStringLiteral("sign-in-email"),
                [showAlone, &window] {
                    AuthViewModel::Dependencies deps;
                    deps.api = &APIService::shared();
                    auto model = AuthViewModel::make(deps);
                    // Opens the form on the model before the view exists, so the view is built on
                    // a model already in that state.
                    model->openEmailForm();
                    showAlone(new AuthView(model), window.size());
                } },
        });
    // Pages count from 0 in the model and from 1 in the names: page 0 becomes tour-1, page 3
    // becomes tour-4. The page is captured by value, as the loop variable is gone when the step
    // runs.
    for (int page = 0; page < 4; ++page)
        steps.emplace_back(QStringLiteral("tour-%1").arg(page + 1), [showAlone, &window, page] {
            auto* tour = new OnboardingTourView(TourModel::Dependencies {});
            tour->model().setCurrentPage(page);
            showAlone(tour, window.size());
        });
    steps.insert(steps.end(),
        {
            { QStringLiteral("onboarding-permissions"),
                [showAlone, &window] {
                    // Probes of this desktop: what it grants shows as granted.
                    static DesktopPermissionProbes probes;
                    // The model is given a pointer to the probes, which are static so that they
                    // outlast this lambda. It starts without a parent because the onboarding view
                    // that will own it needs it first, in its dependencies.
                    auto* permissions = new PermissionsModel(&probes);
                    OnboardingModel::Dependencies deps;
                    deps.permissions = permissions;
                    deps.dictationHotkey = [] { return QStringLiteral("Alt+Space"); };
                    deps.readAloudHotkey = [] { return QStringLiteral("Alt+Shift+R"); };
                    auto* onboarding = new OnboardingView(std::move(deps));
                    // From here the view owns the permissions model, and the two are deleted
                    // together.
                    permissions->setParent(onboarding);
                    onboarding->model().continueToPermissions();
                    showAlone(onboarding, window.size());
                } },
        });
}

// The windows beside the main one: the tray's panel, the meeting cards,
// the recording widget, a toast and the live transcript card.
void addFloatingWindowSteps(TourSteps& steps, const TourScene& tour)
{
    MainAppView& view = tour.view;
    const auto& showAlone = tour.showAlone;
    // MenuBarView is built on two models that it is handed by dereference, so they need an owner
    // that outlasts the step's run. The lambda keeps this holder; it is shared because
    // std::function needs a copyable callable and a unique_ptr cannot be copied. Both halves stay
    // empty until the step runs.
    auto menuBarModels
        = std::make_shared<std::pair<std::unique_ptr<MenuBarViewModel>, std::unique_ptr<MenuBarComingUpModel>>>();
    steps.insert(steps.end(),
        {
            { QStringLiteral("menubar-panel"),
                [showAlone, menuBarModels, &view] {
                    MenuBarViewModel::Dependencies panel;
                    panel.context = &view.context();
                    panel.dictationHotkey = [] { return QStringLiteral("Alt+Space"); };
                    panel.youTubeShortcut = [] { return QStringLiteral("Ctrl+Shift+V"); };
                    menuBarModels->first = std::make_unique<MenuBarViewModel>(std::move(panel));
                    MenuBarComingUpModel::Dependencies comingUp;
                    comingUp.screenshotMode = true;
                    menuBarModels->second = std::make_unique<MenuBarComingUpModel>(std::move(comingUp));
                    // An empty QSize asks for the widget's own size; the full-window screens pass
                    // the window's size instead.
                    showAlone(new MenuBarView(*menuBarModels->first, *menuBarModels->second), QSize());
                } },
            { QStringLiteral("meeting-detected-card"),
                [showAlone] {
                    // The card's buttons get callbacks that do nothing, as on the other cards
                    // below.
                    showAlone(new MeetingDetectionOverlayView(
                                  QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly design review"), [] {}, [] {},
                                  [] {}, [] {}),
                        QSize());
                } },
            { QStringLiteral("meeting-reminder-card"),
                [showAlone] {
                    showAlone(new MeetingReminderOverlayView(
                                  QStringLiteral("Quarterly planning"), 5,
                                  QStringLiteral("https://meet.google.com/abc-defg-hij"), [] {}, [] {}, [] {}, [] {}),
                        QSize());
                } },
            { QStringLiteral("meeting-ended-card"),
                [showAlone] {
                    showAlone(new MeetingEndedOverlayView(
                                  QStringLiteral("Zoom"), QIcon(), QStringLiteral("Weekly design review"), true, 1834,
                                  [] {}, [] {}, [] {}, [] { return qint64(60); }),
                        QSize());
                } },
            { QStringLiteral("recording-widget"),
                [showAlone] {
                    // Its capsule over a strip of desktop, as it floats at the screen's edge.
                    auto* desk = new QWidget;
                    desk->setAutoFillBackground(true);
                    QPalette palette = desk->palette();
                    palette.setColor(QPalette::Window, QColor(70, 90, 120));
                    desk->setPalette(palette);
                    auto* widget = new VerticalRecordingWidget(
                        nullptr, nullptr, [] {}, true, desk);
                    // The widget is the capsule plus 24 pixels each way, placed at (20, 20). The
                    // desk below is the capsule plus 64, which leaves 20 pixels of desk on every
                    // side: 20 + 24 + 20 = 64. Change these numbers together.
                    widget->setGeometry(20, 20, int(VerticalRecordingWidget::capsuleSizeWithGrip.width()) + 24,
                        int(VerticalRecordingWidget::capsuleSizeWithGrip.height()) + 24);
                    // Sets the hovered look directly, as no pointer rests on the widget during the
                    // tour.
                    widget->setHovered(true);
                    showAlone(desk,
                        QSize(int(VerticalRecordingWidget::capsuleSizeWithGrip.width()) + 64,
                            int(VerticalRecordingWidget::capsuleSizeWithGrip.height()) + 64));
                } },
            { QStringLiteral("transcription-ready-toast"),
                [showAlone] {
                    showAlone(new TranscriptionReadyOverlayView(
                                  QStringLiteral("Weekly design review"),
                                  QStringLiteral("We agreed to move the launch to Thursday and keep the skip link."),
                                  [] {}, [] {}),
                        QSize());
                } },
        });
    // The live transcript card on the page of the note being recorded, at
    // the note column's width.
    steps.emplace_back(QStringLiteral("live-transcript"), [showAlone] {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        // The colour scheme is asked for when the step runs, so the page follows the scheme in
        // force at that moment.
        palette.setColor(QPalette::Window, NoteDetailScreen::background(currentColorScheme()));
        page->setPalette(palette);
        // The page is the parent of both the presentation and the panel that refers to it, so
        // neither is left behind when the page goes.
        auto* presentation = new RealtimePresentation(page);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(
            new RealtimeTranscriptPanel(*presentation, false, true, NoteDetailScreen::liveTranscriptStyle(), page));
        const QUuid recording = QUuid::createUuid();
        // The recording is begun before its preview is applied, and both calls carry the same id,
        // which ties the preview to this recording.
        presentation->begin(recording);
        presentation->apply(demoLivePreview(), recording);
        // With margins of 24 on both sides the panel gets 840 - 48 = 792 pixels. Only the width is
        // fixed; the height is left to the content.
        page->setFixedWidth(840);
        showAlone(page, QSize());
    });
}

// The screen-recording controls island while an area is chosen, while it
// records and once the recording is copied; then the review editor.
void addScreenRecordingSteps(TourSteps& steps, const TourScene& tour)
{
    const auto& showAlone = tour.showAlone;
    const auto& ready = tour.ready;
    // The phase is copied into each lambda by an init-capture: it is a structured binding, which
    // C++17 does not let a lambda capture by name, and the list it comes from ends with the loop.
    for (const auto& [name, phase] :
        { std::pair { "screen-recording-options", ScreenAreaRecordingCoordinator::Phase::selecting },
            std::pair { "screen-recording-controls", ScreenAreaRecordingCoordinator::Phase::recording },
            std::pair { "screen-recording-copied", ScreenAreaRecordingCoordinator::Phase::copied } })
        steps.emplace_back(QString::fromLatin1(name), [showAlone, phase = phase] {
            QWidget* desk = demoDesk();
            auto* island = new ScreenRecordingControlsWidget(demoIslandView(phase), desk);
            // The island is measured after it is built for its phase, so the desk fits each one:
            // 20 pixels before it and 20 after make the 40 added below.
            const QSize fitting = island->fittingSize();
            island->setGeometry(QRect(QPoint(20, 20), fitting));
            showAlone(desk, fitting + QSize(40, 40));
        });
    steps.emplace_back(QStringLiteral("screen-recording-editor"), [showAlone, ready] {
        // The review editor on a recording made here, its filmstrip read and
        // its preview a moment in.
        auto folder = std::make_shared<QTemporaryDir>();
        const QString path = folder->filePath(QStringLiteral("Screen Recording.mp4"));
        // When the folder or the recording cannot be made, the step ends without showing a screen
        // or setting a ready check.
        if (!folder->isValid() || !writeDemoRecording(path))
            return;
        ScreenRecordingReviewEditorHost::Review review;
        review.url = QUrl::fromLocalFile(path);
        // The same rate that writeDemoRecording uses; the two have to change together.
        review.framesPerSecond = 10;
        review.format = ScreenRecordingFormat::mp4;
        review.onFormatChange = [](ScreenRecordingFormat) {};
        review.onExport = [](const ScreenRecordingEditPlan&) {};
        review.onCancel = [] {};
        review.onShowInFinder = [] {};
        auto* panel = new ScreenRecordingGIFEditorPanel(std::move(review));
        // The recording goes with the window.
        QObject::connect(panel, &QObject::destroyed, [folder] {});
        showAlone(panel, QSize(900, 800));
        // The check below may run after the panel is gone. A QPointer turns null then, where a
        // plain pointer would dangle.
        const QPointer<ScreenRecordingGIFEditorPanel> shown(panel);
        // Shared, so that every copy of the predicate sees the same flag and the scrub happens
        // once.
        auto scrubbed = std::make_shared<bool>(false);
        *ready = [shown, scrubbed] {
            // A closed panel or a failed load answers true: neither will ever produce a picture,
            // and false would only prolong the wait.
            if (!shown)
                return true;
            ScreenRecordingGIFEditorPlayer& editor = shown->view()->model().editor();
            if (editor.errorMessage())
                return true;
            const QList<ScreenRecordingTimelineFrame>& frames = editor.timelineFrames();
            // The empty check is needed because all_of is true for an empty list, which would let
            // the step go on before the filmstrip has any frames.
            if (editor.isLoading() || frames.isEmpty()
                || !std::all_of(frames.begin(), frames.end(), [](const auto& f) { return f.image.has_value(); }))
                return false;
            // The exchange returns the old value, so the first pass with a full filmstrip scrubs
            // and answers false, giving the player time to deliver the picture. Later passes skip
            // this and look at the preview itself.
            if (!std::exchange(*scrubbed, true)) {
                editor.scrub(1.6);
                return false;
            }
            // The last condition: the preview must hold an image, or the shot would show an empty
            // player.
            return !shown->view()->videoView()->currentImage().isNull();
        };
    });
}

} // namespace corvane
