/*
 * Creates the widgets of the recording controls, one function per panel: options, recording bar,
 * progress, result and failure. Each function makes a container that is a child of this widget,
 * fills it, connects its controls and finally adds it to m_layout, which must therefore exist
 * beforehand. Handlers capture this and look up the setter or action in m_view when they fire, so
 * a replaced view takes effect without reconnecting. Text, visibility and enabled states that
 * depend on the recording are left to the apply functions, which rely on the concrete types and
 * segment orders chosen here.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"
#include "app/ui/screen-recording/ScreenRecordingIslandParts.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/screen-recording/ScreenRecordingControlsPlacement.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "app/ui/screen-recording/ScreenRecordingPermissionGuide.h"
#include "core/util/LocalizedText.h"
#include "platform/bundle/Bundle.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

using Look = ScreenRecordingControlsViewModel::Look;
using Content = ScreenRecordingControlsViewModel::Content;

} // namespace

// Builds the panel where a recording is set up. Controls only report the user's choice to a
// binding's setter, and applyOptions() brings the shown value back in from the view. Hints and
// messages are separate widgets, so each can be hidden without touching its neighbours.
void ScreenRecordingControlsWidget::buildOptions()
{
    m_options = new QWidget(this);
    m_options->setObjectName(QStringLiteral("screenRecording.options"));
    auto* column = new QVBoxLayout(m_options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(island::islandSpacing);

    auto* title = island::row(6);
    // The icon label gets no picture in this function; it only reserves its place at the start of
    // the title.
    m_titleIcon = new QLabel(m_options);
    auto* titleText = island::islandLabel(island::islandHeadline, QFont::DemiBold, m_options);
    titleText->setText(localizedKey("screen_recording.title", "Screen Recording"));
    m_regionSize = island::islandLabel(island::islandCaption, QFont::Normal, m_options);
    // The caption font set by islandLabel() is replaced by a fixed-width one; the shortcut label
    // below gets the same.
    m_regionSize->setFont(island::monospacedCaption());
    m_regionSize->setObjectName(QStringLiteral("screenRecording.regionSize"));
    title->addWidget(m_titleIcon);
    title->addWidget(titleText);
    title->addStretch(1);
    title->addWidget(m_regionSize);
    column->addLayout(title);

    auto* formatRow = island::row();
    formatRow->addWidget(island::islandLabel(island::islandHeadline, QFont::Normal, m_options));
    // The label is fetched back from the layout, so it has to stay the first item in the row.
    // Inserting something before it would make the cast hit the wrong widget.
    static_cast<QLabel*>(formatRow->itemAt(0)->widget())->setText(localizedKey("screen_recording.format", "Format"));
    auto* format = new island::IslandSegments({ QStringLiteral("MP4"), QStringLiteral("GIF") }, 180, m_options);
    format->setObjectName(QStringLiteral("screenRecording.format"));
    format->setAccessibleName(localizedKey("screen_recording.format", "Format"));
    // Segment 1 is GIF and any other index counts as MP4, which matches the titles above and the
    // index that applyOptions() sets. Without a setter the choice is ignored.
    format->onChoose = [this](int index) {
        if (m_view.format.set)
            m_view.format.set(index == 1 ? ScreenRecordingFormat::gif : ScreenRecordingFormat::mp4);
    };
    // m_format is given the same object that was configured through the local pointer;
    // applyOptions() casts it back to IslandSegments to select a segment.
    m_format = format;
    formatRow->addStretch(1);
    formatRow->addWidget(m_format);
    column->addLayout(formatRow);

    auto* rateRow = island::row();
    auto* rateLabel = island::islandLabel(island::islandHeadline, QFont::Normal, m_options);
    rateLabel->setText(localizedKey("screen_recording.frame_rate", "Frame Rate"));
    m_framesPerSecond = new QComboBox(m_options);
    m_framesPerSecond->setObjectName(QStringLiteral("screenRecording.framesPerSecond"));
    m_framesPerSecond->setAccessibleName(rateLabel->text());
    m_framesPerSecond->setFixedWidth(120);
    // activated is emitted for a choice by the user, not when code changes the current entry, so
    // refilling the picker in applyOptions() does not write back to the binding.
    // currentIndexChanged would fire in both cases. The value sent is the entry's data, for
    // example 30 for "30 FPS".
    connect(m_framesPerSecond, &QComboBox::activated, this, [this](int index) {
        if (m_view.framesPerSecond.set && index >= 0)
            m_view.framesPerSecond.set(m_framesPerSecond->itemData(index).toInt());
    });
    rateRow->addWidget(rateLabel);
    rateRow->addStretch(1);
    rateRow->addWidget(m_framesPerSecond);
    column->addLayout(rateRow);

    auto* voice = new island::IslandToggle(localizedKey("screen_recording.voice", "Record Voice"), m_options);
    voice->control()->setObjectName(QStringLiteral("screenRecording.microphoneEnabled"));
    // clicked is used rather than toggled because setChecked() does not emit it, so a refresh from
    // the view cannot call the setter. The argument is the state after the click.
    connect(voice->control(), &QAbstractButton::clicked, this, [this](bool on) {
        if (m_view.microphone.set)
            m_view.microphone.set(on);
    });
    // The whole toggle is kept, not just its switch: applyOptions() reaches the switch through
    // control() but enables or disables the toggle as a unit.
    m_voice = voice;
    column->addWidget(m_voice);

    // rowWidget() hands the row's layout back through this pointer, so the pointer may be used
    // only after the call. The returned widget wraps the row, which lets label and picker be
    // hidden together.
    QHBoxLayout* microphoneRow = nullptr;
    m_microphoneSourceRow = island::rowWidget(m_options, microphoneRow, 12);
    auto* microphoneLabel = island::islandLabel(island::islandCallout, QFont::Normal, m_microphoneSourceRow);
    microphoneLabel->setText(localizedKey("screen_recording.microphone_source", "Microphone"));
    m_microphoneSource = island::sourcePicker("screenRecording.microphoneSource", m_microphoneSourceRow);
    m_microphoneSource->setAccessibleName(microphoneLabel->text());
    // Sends the device ID stored as the entry's data, not the visible device name. An index below
    // zero means no entry and is dropped.
    connect(m_microphoneSource, &QComboBox::activated, this, [this](int index) {
        if (m_view.microphoneDeviceID.set && index >= 0)
            m_view.microphoneDeviceID.set(m_microphoneSource->itemData(index).toString());
    });
    microphoneRow->addWidget(microphoneLabel);
    microphoneRow->addSpacing(4);
    microphoneRow->addStretch(1);
    microphoneRow->addWidget(m_microphoneSource, 0, Qt::AlignRight);
    column->addWidget(m_microphoneSourceRow);
    // This label belongs to the panel and not to the source row, so hiding the row does not hide
    // it. applyOptions() therefore sets its visibility separately.
    m_microphoneMessage = island::islandLabel(island::islandCaption, QFont::Normal, m_options, true);
    column->addWidget(m_microphoneMessage);

    m_voiceHint = island::islandLabel(island::islandCaption, QFont::Normal, m_options, true);
    column->addWidget(m_voiceHint);

    // The camera controls get a nested layout with a spacing of their own. It has no parent until
    // it is added to the column at the end of the section; its widgets already have theirs, so
    // ownership does not depend on that step.
    auto* cameraSection = new QVBoxLayout;
    cameraSection->setSpacing(10);
    auto* camera = new island::IslandToggle(localizedKey("screen_recording.camera", "Camera"), m_options);
    camera->control()->setObjectName(QStringLiteral("screenRecording.cameraEnabled"));
    // As with the voice switch, clicked reports only real presses and not changes made by a
    // refresh.
    connect(camera->control(), &QAbstractButton::clicked, this, [this](bool on) {
        if (m_view.camera.set)
            m_view.camera.set(on);
    });
    m_camera = camera;
    cameraSection->addWidget(m_camera);
    // Its text is fixed; applyOptions() shows it for GIF, when the camera toggle is disabled.
    m_cameraMP4Hint = island::islandLabel(island::islandCaption, QFont::Normal, m_options, true);
    m_cameraMP4Hint->setText(
        localizedKey("screen_recording.camera_mp4_hint", "The camera bubble is available for MP4 recordings."));
    cameraSection->addWidget(m_cameraMP4Hint);

    QHBoxLayout* cameraRow = nullptr;
    m_cameraSourceRow = island::rowWidget(m_options, cameraRow, 12);
    auto* cameraLabel = island::islandLabel(island::islandCallout, QFont::Normal, m_cameraSourceRow);
    cameraLabel->setText(localizedKey("screen_recording.camera_source", "Camera"));
    m_cameraSource = island::sourcePicker("screenRecording.cameraSource", m_cameraSourceRow);
    m_cameraSource->setAccessibleName(cameraLabel->text());
    // Works like the microphone picker: the entry's data is the device ID.
    connect(m_cameraSource, &QComboBox::activated, this, [this](int index) {
        if (m_view.cameraDeviceID.set && index >= 0)
            m_view.cameraDeviceID.set(m_cameraSource->itemData(index).toString());
    });
    cameraRow->addWidget(cameraLabel);
    cameraRow->addSpacing(4);
    cameraRow->addStretch(1);
    cameraRow->addWidget(m_cameraSource, 0, Qt::AlignRight);
    cameraSection->addWidget(m_cameraSourceRow);
    m_cameraMessage = island::islandLabel(island::islandCaption, QFont::Normal, m_options, true);
    cameraSection->addWidget(m_cameraMessage);

    QHBoxLayout* sizeRow = nullptr;
    m_cameraSizeRow = island::rowWidget(m_options, sizeRow);
    auto* sizeLabel = island::islandLabel(island::islandCallout, QFont::Normal, m_cameraSizeRow);
    sizeLabel->setText(localizedKey("screen_recording.camera_size", "Size"));
    // The order of this list decides the segment indexes: small 0, medium 1, large 2. The array in
    // the handler below and the index chosen in applyOptions() follow the same order, so all three
    // must change together.
    QStringList sizeTitles;
    for (const ScreenRecordingCameraSize size :
        { ScreenRecordingCameraSize::small, ScreenRecordingCameraSize::medium, ScreenRecordingCameraSize::large })
        sizeTitles << localizedKey(titleKey(size),
            size == ScreenRecordingCameraSize::small       ? "Small"
                : size == ScreenRecordingCameraSize::large ? "Large"
                                                           : "Medium");
    auto* sizes = new island::IslandSegments(sizeTitles, 196, m_cameraSizeRow);
    sizes->setObjectName(QStringLiteral("screenRecording.cameraSize"));
    sizes->setAccessibleName(sizeLabel->text());
    sizes->onChoose = [this](int index) {
        // The index goes into the array unchecked, so the control must have exactly as many
        // segments as the array has entries. Choosing segment 2, for instance, sends large.
        const ScreenRecordingCameraSize size[]
            = { ScreenRecordingCameraSize::small, ScreenRecordingCameraSize::medium, ScreenRecordingCameraSize::large };
        if (m_view.cameraSize.set)
            m_view.cameraSize.set(size[index]);
    };
    m_cameraSize = sizes;
    sizeRow->addWidget(sizeLabel);
    sizeRow->addStretch(1);
    sizeRow->addWidget(m_cameraSize);
    cameraSection->addWidget(m_cameraSizeRow);

    // The loading row, the error and the hint share one place in the section, and applyOptions()
    // shows at most one of them at a time.
    QHBoxLayout* loadingRow = nullptr;
    m_cameraLoading = island::rowWidget(m_options, loadingRow);
    m_cameraSpinner = new ActivitySpinner(12, 14, m_cameraLoading);
    m_cameraSpinner->setColor(island::dim());
    auto* loadingText = island::islandLabel(island::islandCaption, QFont::Normal, m_cameraLoading);
    loadingText->setText(localizedKey("screen_recording.camera_loading", "Starting the camera…"));
    island::setLabelColor(loadingText, island::dim());
    loadingRow->addWidget(m_cameraSpinner);
    loadingRow->addWidget(loadingText);
    loadingRow->addStretch(1);
    cameraSection->addWidget(m_cameraLoading);
    // The text comes from the state in applyOptions(), so the label starts empty.
    m_cameraError = island::islandLabel(island::islandCaption, QFont::Normal, m_options, true);
    m_cameraError->setObjectName(QStringLiteral("screenRecording.cameraError"));
    cameraSection->addWidget(m_cameraError);
    m_cameraHint = island::islandLabel(island::islandCaption, QFont::Normal, m_options, true);
    m_cameraHint->setText(localizedKey(
        "screen_recording.camera_hint", "Your camera appears in a bubble inside the area. Drag it to move it."));
    cameraSection->addWidget(m_cameraHint);
    column->addLayout(cameraSection);

    auto* reselectRow = island::row();
    m_reselect = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::island,
        localizedKey("screen_recording.reselect", "Select Again"), m_options);
    m_reselect->setObjectName(QStringLiteral("screenRecording.reselect"));
    // The action is looked up in m_view at the time of the click, not when the panel is built.
    connect(m_reselect, &QPushButton::clicked, this, [this] { island::call(m_view.actions.selectAgain); });
    m_shortcut = island::islandLabel(island::islandCaption, QFont::Normal, m_options);
    m_shortcut->setFont(island::monospacedCaption());
    reselectRow->addWidget(m_reselect);
    reselectRow->addStretch(1);
    reselectRow->addWidget(m_shortcut);
    column->addLayout(reselectRow);

    auto* buttons = island::row();
    m_cancel = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.cancel", "Cancel"), m_options);
    m_cancel->setObjectName(QStringLiteral("screenRecording.cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { island::call(m_view.actions.cancel); });
    m_record = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::islandPrimary, localizedKey("screen_recording.record", "Record"), m_options);
    m_record->setObjectName(QStringLiteral("screenRecording.record"));
    connect(m_record, &QPushButton::clicked, this, [this] { island::call(m_view.actions.record); });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_record);
    column->addLayout(buttons);
    // Escape acts as Cancel and both confirm keys act as Record. Qt treats Return on the main
    // keyboard and Enter on the keypad as different keys, so each needs its own shortcut.
    island::addShortcut(m_options, QKeySequence(Qt::Key_Escape), m_cancel);
    island::addShortcut(m_options, QKeySequence(Qt::Key_Return), m_record);
    island::addShortcut(m_options, QKeySequence(Qt::Key_Enter), m_record);

    // Secondary texts share the dim colour, while the camera error below gets a stronger white so
    // that it stands out from the hints.
    for (QLabel* label :
        { m_regionSize, m_microphoneMessage, m_voiceHint, m_cameraMP4Hint, m_cameraMessage, m_cameraHint, m_shortcut })
        island::setLabelColor(label, island::dim());
    island::setLabelColor(m_cameraError, withOpacity(island::islandWhite, 0.85));
    m_layout->addWidget(m_options);
}

// Builds the compact bar shown while recording: icon, timer above a subtitle, microphone indicator
// and stop button. The timer and subtitle texts and the microphone icon are left empty for
// applyRecordingBar().
void ScreenRecordingControlsWidget::buildRecordingBar()
{
    m_recordingBar = new QWidget(this);
    m_recordingBar->setObjectName(QStringLiteral("screenRecording.recordingBar"));
    auto* bar = new QHBoxLayout(m_recordingBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    m_recordingIcon = new QLabel(m_recordingBar);
    // Unlike the microphone indicator, this icon is drawn once, because it does not depend on the
    // state.
    island::setIcon(
        m_recordingIcon, QStringLiteral("rectangle.inset.filled"), withOpacity(island::islandWhite, 0.9), 18);
    bar->addWidget(m_recordingIcon);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(3);
    auto* timeRow = island::row(7);
    m_redDot = new island::RedDot(m_recordingBar);
    m_timer = new QLabel(m_recordingBar);
    m_timer->setObjectName(QStringLiteral("screenRecording.timer"));
    m_timer->setTextFormat(Qt::PlainText);
    // A fixed-width font gives the digits equal widths, so the time does not shift sideways as it
    // counts.
    QFont timerFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timerFont.setPixelSize(14);
    timerFont.setWeight(QFont::DemiBold);
    m_timer->setFont(timerFont);
    // The accessible name says what the number means, since the visible text is a bare time.
    m_timer->setAccessibleName(localizedKey("screen_recording.recording", "Recording"));
    // Wide enough for "00:00" so the capsule does not breathe each second.
    m_timer->setMinimumWidth(QFontMetrics(timerFont).horizontalAdvance(QStringLiteral("00:00")));
    timeRow->addWidget(m_redDot);
    timeRow->addWidget(m_timer);
    timeRow->addStretch(1);
    stack->addLayout(timeRow);
    m_subtitle = island::islandLabel(10, QFont::Medium, m_recordingBar);
    island::setLabelColor(m_subtitle, island::dim());
    stack->addWidget(m_subtitle);
    bar->addLayout(stack);

    // No accessible name is set here on purpose of the refresh: applyRecordingBar() compares that
    // name with the wanted label and draws the icon when they differ.
    m_microphoneIndicator = new QLabel(m_recordingBar);
    m_microphoneIndicator->setObjectName(QStringLiteral("screenRecording.microphoneIndicator"));
    // A fixed square with centred content keeps the bar's layout the same when the icon switches
    // between microphone on and off.
    m_microphoneIndicator->setFixedSize(20, 20);
    m_microphoneIndicator->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_microphoneIndicator);

    m_stop = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::stop,
        localizedKey("screen_recording.stop_review", "Stop and Review"), m_recordingBar);
    m_stop->setSymbol(QStringLiteral("stop.fill"));
    m_stop->setObjectName(QStringLiteral("screenRecording.stop"));
    // The tooltip is taken from the button's own text, so the two stay the same in every language.
    m_stop->setToolTip(m_stop->text());
    connect(m_stop, &QPushButton::clicked, this, [this] { island::call(m_view.actions.stop); });
    bar->addWidget(m_stop);
    m_layout->addWidget(m_recordingBar);
}

// Builds the panel for the waiting stages before and after a recording. The text is chosen by
// applyProgress(), which also decides whether Cancel is visible.
void ScreenRecordingControlsWidget::buildProgress()
{
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("screenRecording.progress"));
    auto* column = new QVBoxLayout(m_progress);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* line = island::row(12);
    m_progressSpinner = new ActivitySpinner(14, 16, m_progress);
    m_progressText = island::islandLabel(island::islandHeadline, QFont::DemiBold, m_progress);
    line->addWidget(m_progressSpinner);
    // The stretch gives the text the spare width, which keeps the spinner at its own size on the
    // left.
    line->addWidget(m_progressText, 1);
    column->addLayout(line);
    m_progressCancel = new QPushButton(localizedKey("screen_recording.cancel", "Cancel"), m_progress);
    m_progressCancel->setObjectName(QStringLiteral("screenRecording.progressCancel"));
    // Runs the same cancel action as the options panel, so that action has to cope with being
    // called at either stage.
    connect(m_progressCancel, &QPushButton::clicked, this, [this] { island::call(m_view.actions.cancel); });
    column->addWidget(m_progressCancel, 0, Qt::AlignLeft);
    // Escape is bound a second time, now with this panel and its own button; the options panel has
    // a separate binding.
    island::addShortcut(m_progress, QKeySequence(Qt::Key_Escape), m_progressCancel);
    m_layout->addWidget(m_progress);
}

// Builds the panel for a finished recording. The follow-up buttons are created here but not put
// into a layout: the two grids stay empty until layoutGroups(), called at the end of
// applyResult(), deals with them.
void ScreenRecordingControlsWidget::buildResult()
{
    m_result = new QWidget(this);
    m_result->setObjectName(QStringLiteral("screenRecording.result"));
    auto* column = new QVBoxLayout(m_result);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(island::islandSpacing);

    auto* title = island::row(6);
    m_resultIcon = new QLabel(m_result);
    // The green of the dark colour scheme is requested explicitly, so the icon does not depend on
    // the current theme.
    island::setIcon(m_resultIcon, QStringLiteral("checkmark.circle.fill"), systemGreen(ColorScheme::dark), 16);
    m_resultTitle = island::islandLabel(island::islandHeadline, QFont::DemiBold, m_result);
    m_resultClose = new island::IslandRoundButton(
        QStringLiteral("xmark"), 11, localizedKey("screen_recording.dismiss", "Dismiss"), m_result);
    m_resultClose->setObjectName(QStringLiteral("screenRecording.dismiss"));
    connect(m_resultClose, &QToolButton::clicked, this, [this] { island::call(m_view.actions.dismiss); });
    title->addWidget(m_resultIcon);
    title->addWidget(m_resultTitle);
    title->addStretch(1);
    title->addWidget(m_resultClose);
    column->addLayout(title);

    m_pasteHint = island::islandLabel(island::islandCallout, QFont::Normal, m_result, true);
    // The two interruption notes have fixed texts and can appear together; applyResult() controls
    // each one separately.
    m_cameraInterrupted = island::islandLabel(island::islandCaption, QFont::Normal, m_result, true);
    m_cameraInterrupted->setText(localizedKey("screen_recording.camera_interrupted_saved",
        "The camera stopped during the recording. What was recorded is saved."));
    m_microphoneInterrupted = island::islandLabel(island::islandCaption, QFont::Normal, m_result, true);
    m_microphoneInterrupted->setText(localizedKey("screen_recording.microphone_interrupted_saved",
        "The microphone stopped during the recording. What was recorded is saved."));
    m_resultSaveError = island::islandLabel(island::islandCaption, QFont::Normal, m_result, true);
    m_resultSaveError->setObjectName(QStringLiteral("screenRecording.saveError"));
    m_resultSaved = island::islandLabel(island::islandCaption, QFont::Normal, m_result);
    m_resultSaved->setObjectName(QStringLiteral("screenRecording.saved"));
    // The order of this list is the order from top to bottom.
    for (QLabel* label :
        { m_pasteHint, m_cameraInterrupted, m_microphoneInterrupted, m_resultSaveError, m_resultSaved })
        column->addWidget(label);
    // The save error is left out of the dim group and gets the stronger white below.
    for (QLabel* label : { m_pasteHint, m_cameraInterrupted, m_microphoneInterrupted, m_resultSaved })
        island::setLabelColor(label, island::dim());
    island::setLabelColor(m_resultSaveError, withOpacity(island::islandWhite, 0.85));

    // The button starts without text because the label depends on the state: applyResult() sets it
    // to "Save…" or, while a save is running, "Saving…".
    m_save = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::islandPrimary, QString(), m_result);
    m_save->setSymbol(QStringLiteral("square.and.arrow.down"));
    m_save->setObjectName(QStringLiteral("screenRecording.save"));
    connect(m_save, &QPushButton::clicked, this, [this] { island::call(m_view.actions.save); });
    m_preview = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.preview", "Preview"), m_result);
    m_preview->setObjectName(QStringLiteral("screenRecording.preview"));
    connect(m_preview, &QPushButton::clicked, this, [this] { island::call(m_view.actions.preview); });
    m_edit = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.edit_recording", "Edit"), m_result);
    m_edit->setSymbol(QStringLiteral("scissors"));
    m_edit->setObjectName(QStringLiteral("screenRecording.edit"));
    connect(m_edit, &QPushButton::clicked, this, [this] { island::call(m_view.actions.editRecording); });
    // Built with the plain look; applyResult() switches it to the primary look when the model asks
    // for that.
    m_copyAgain = new ScreenRecordingIslandButton(
        ScreenRecordingIslandButton::Look::island, localizedKey("screen_recording.copy_again", "Copy Again"), m_result);
    m_copyAgain->setObjectName(QStringLiteral("screenRecording.copyAgain"));
    connect(m_copyAgain, &QPushButton::clicked, this, [this] { island::call(m_view.actions.copyAgain); });
    m_more = new island::IslandRoundButton(
        QStringLiteral("ellipsis"), 13, localizedKey("screen_recording.more_actions", "More Actions"), m_result);
    m_more->setObjectName(QStringLiteral("screenRecording.more"));
    // With InstantPopup a press opens the menu at once, and the button has no click action of its
    // own.
    m_more->setPopupMode(QToolButton::InstantPopup);
    // The menu is made a child of the button because setMenu() does not take ownership; the parent
    // is what deletes it.
    auto* menu = new QMenu(m_more);
    menu->addAction(localizedKey("screen_recording.show_finder", "Show in Files"), this,
        [this] { island::call(m_view.actions.showInFinder); });
    // Starts over through the same selectAgain action that the options panel uses for "Select
    // Again" and the failure panel for "Try Again".
    menu->addAction(localizedKey("screen_recording.new_recording", "New Recording"), this,
        [this] { island::call(m_view.actions.selectAgain); });
    m_more->setMenu(menu);
    // Fixed policies keep the buttons at their preferred size, so a wider grid cell does not
    // stretch them.
    for (QWidget* button : { static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_preview),
             static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_copyAgain), static_cast<QWidget*>(m_more) })
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* block = new QVBoxLayout;
    block->setSpacing(12);
    m_firstGroup = new QGridLayout;
    m_secondGroup = new QGridLayout;
    // Both grids use the same gaps as the block around them, so the distance between the groups
    // equals the distance between rows within a group. addLayout() also gives each grid its owner.
    for (QGridLayout* group : { m_firstGroup, m_secondGroup }) {
        group->setHorizontalSpacing(12);
        group->setVerticalSpacing(12);
        group->setContentsMargins(0, 0, 0, 0);
        block->addLayout(group);
    }
    column->addLayout(block);
    m_layout->addWidget(m_result);
}

// Builds the panel for a failed recording. The message and the closing buttons are independent of
// whether a file exists; whatever needs a file, apart from Edit, sits in m_fileBlock.
void ScreenRecordingControlsWidget::buildFailure()
{
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("screenRecording.failure"));
    auto* column = new QVBoxLayout(m_failure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = island::row(6);
    m_failureIcon = new QLabel(m_failure);
    m_failureTitle = island::islandLabel(island::islandHeadline, QFont::DemiBold, m_failure);
    m_failureTitle->setText(localizedKey("screen_recording.failed", "Recording Failed"));
    title->addWidget(m_failureIcon);
    title->addWidget(m_failureTitle, 1);
    column->addLayout(title);
    m_errorMessage = island::islandLabel(island::islandCallout, QFont::Normal, m_failure, true);
    m_errorMessage->setObjectName(QStringLiteral("screenRecording.errorMessage"));
    // The message can be selected with mouse or keyboard, so the user can copy it.
    m_errorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_errorMessage);
    m_failureEdit = new QPushButton(localizedKey("screen_recording.edit_recording", "Edit"), m_failure);
    // This object name, like several in the file block, is also used in the result panel. A lookup
    // by name should start from m_failure or m_result, since a search from the whole widget can
    // find either one.
    m_failureEdit->setObjectName(QStringLiteral("screenRecording.edit"));
    connect(m_failureEdit, &QPushButton::clicked, this, [this] { island::call(m_view.actions.editRecording); });
    column->addWidget(m_failureEdit, 0, Qt::AlignLeft);

    // One container for the file controls lets applyFailure() hide them all with a single call
    // when there is no recording.
    m_fileBlock = new QWidget(m_failure);
    auto* file = new QVBoxLayout(m_fileBlock);
    file->setContentsMargins(0, 0, 0, 0);
    file->setSpacing(12);
    // The hint depends on what went wrong, so its text is set in applyFailure(), or the label is
    // hidden when there is none.
    m_fileHint = island::islandLabel(island::islandCaption, QFont::Normal, m_fileBlock, true);
    m_failureSaveError = island::islandLabel(island::islandCaption, QFont::Normal, m_fileBlock, true);
    m_failureSaveError->setObjectName(QStringLiteral("screenRecording.saveError"));
    m_failureSaved = island::islandLabel(island::islandCaption, QFont::Normal, m_fileBlock);
    m_failureSaved->setObjectName(QStringLiteral("screenRecording.saved"));
    file->addWidget(m_fileHint);
    file->addWidget(m_failureSaveError);
    file->addWidget(m_failureSaved);
    // As in the result panel, the text is left empty. applyFailure() fills it only when a
    // recording exists, which is also the only case in which the block is shown.
    m_failureSave
        = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::primaryAction, QString(), m_fileBlock);
    m_failureSave->setSymbol(QStringLiteral("square.and.arrow.down"));
    m_failureSave->setObjectName(QStringLiteral("screenRecording.save"));
    connect(m_failureSave, &QPushButton::clicked, this, [this] { island::call(m_view.actions.save); });
    file->addWidget(m_failureSave, 0, Qt::AlignLeft);
    auto* copyRow = island::row(12);
    m_failureCopyAgain = new QPushButton(localizedKey("screen_recording.copy_again", "Copy Again"), m_fileBlock);
    m_failureCopyAgain->setObjectName(QStringLiteral("screenRecording.copyAgain"));
    connect(m_failureCopyAgain, &QPushButton::clicked, this, [this] { island::call(m_view.actions.copyAgain); });
    // applyFailure() does not change the enabled state of Preview or of the show button below, in
    // contrast to Save and Copy Again.
    m_failurePreview = new QPushButton(localizedKey("screen_recording.preview", "Preview"), m_fileBlock);
    m_failurePreview->setObjectName(QStringLiteral("screenRecording.preview"));
    connect(m_failurePreview, &QPushButton::clicked, this, [this] { island::call(m_view.actions.preview); });
    copyRow->addWidget(m_failureCopyAgain);
    copyRow->addWidget(m_failurePreview);
    copyRow->addStretch(1);
    file->addLayout(copyRow);
    // Here this is a button of its own, whereas the result panel offers the same action in its
    // menu.
    m_failureShowInFinder = new QPushButton(localizedKey("screen_recording.show_finder", "Show in Files"), m_fileBlock);
    m_failureShowInFinder->setObjectName(QStringLiteral("screenRecording.showInFinder"));
    connect(m_failureShowInFinder, &QPushButton::clicked, this, [this] { island::call(m_view.actions.showInFinder); });
    file->addWidget(m_failureShowInFinder, 0, Qt::AlignLeft);
    column->addWidget(m_fileBlock);

    auto* buttons = island::row(12);
    m_failureDismiss = new QPushButton(localizedKey("screen_recording.dismiss", "Dismiss"), m_failure);
    // This name differs from that of the result panel's close button, although both run the
    // dismiss action.
    m_failureDismiss->setObjectName(QStringLiteral("screenRecording.failureDismiss"));
    connect(m_failureDismiss, &QPushButton::clicked, this, [this] { island::call(m_view.actions.dismiss); });
    m_tryAgain = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::primaryAction,
        localizedKey("screen_recording.try_again", "Try Again"), m_failure);
    m_tryAgain->setObjectName(QStringLiteral("screenRecording.tryAgain"));
    // Trying again goes back to selecting an area through selectAgain; it does not call the record
    // action directly.
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { island::call(m_view.actions.selectAgain); });
    buttons->addWidget(m_failureDismiss);
    buttons->addStretch(1);
    buttons->addWidget(m_tryAgain);
    column->addLayout(buttons);
    m_layout->addWidget(m_failure);
}

} // namespace corvane
