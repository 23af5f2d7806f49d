/*
 * Keeps the state behind the recording editor's view and turns user actions into calls on the
 * player it owns. The player holds the edit plan, the cut marks and the playhead, while this class
 * adds the chosen format and GIF size, cut mode and the focused time field. Player signals are
 * passed on as changed and playheadChanged, and texts and enabled states are worked out afresh
 * from the player when asked for. Loading starts in appeared and is cancelled in disappeared.
 * Undo, revert, restore and a successful delete all finish through leaveCutMode, so marks never
 * outlive the plan they were made on.
 */
#include "app/ui/screen-recording/ScreenRecordingGIFEditorViewModel.h"

#include "app/screen-recording/ScreenRecordingEditorTime.h"
#include "core/util/LocalizedText.h"

#include <QLocale>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>

namespace corvane {

// A null player is replaced by a default one. The format and size are read from m_inputs because
// the parameter has been moved from by then, so m_inputs has to be declared ahead of them.
ScreenRecordingGIFEditorViewModel::ScreenRecordingGIFEditorViewModel(
    Inputs inputs, std::unique_ptr<ScreenRecordingGIFEditorPlayer> player, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_editor(player ? std::move(player) : std::make_unique<ScreenRecordingGIFEditorPlayer>())
    , m_selectedFormat(m_inputs.format)
    , m_selectedGIFSize(m_inputs.gifSize)
{
    connect(m_editor.get(), &ScreenRecordingGIFEditorPlayer::changed, this, &ScreenRecordingGIFEditorViewModel::changed);
    connect(m_editor.get(), &ScreenRecordingGIFEditorPlayer::playheadChanged, this,
        &ScreenRecordingGIFEditorViewModel::playheadChanged);
    if (QVideoSink* sink = m_editor->media().videoSink())
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // An invalid frame carries no picture, so it does not count as opened.
            if (!frame.isValid())
                return;
            // The first valid frame or the first error settles how opening went: each drops the
            // other's callback, so at most one of the two runs. The exchange empties the member
            // before the call, so later frames find nothing to run.
            m_inputs.onOpenFailed = nullptr;
            if (auto opened = std::exchange(m_inputs.onOpened, nullptr))
                opened();
        });
    connect(m_editor.get(), &ScreenRecordingGIFEditorPlayer::errorMessageChanged, this, [this] {
        // The signal can also arrive with no message set, which is not a failure.
        if (!m_editor->errorMessage())
            return;
        m_inputs.onOpened = nullptr;
        if (auto failed = std::exchange(m_inputs.onOpenFailed, nullptr))
            failed();
    });
}

ScreenRecordingGIFEditorViewModel::~ScreenRecordingGIFEditorViewModel()
{
    if (m_loadTask)
        m_loadTask->cancel();
}

void ScreenRecordingGIFEditorViewModel::appeared()
{
    // A repeated call while the same URL is still loading leaves that load running. A finished
    // load has emptied m_loadTask, so the next call loads again.
    if (m_loadTask && m_loadKey == m_inputs.url)
        return;
    if (m_loadTask)
        m_loadTask->cancel();
    CancellationToken token;
    m_loadTask = token;
    m_loadKey = m_inputs.url;
    if (m_inputs.onPlaybackReady) {
        // The stop handler is handed out and may be called after the player is gone, hence the
        // weak pointer.
        const QPointer<ScreenRecordingGIFEditorPlayer> weak(m_editor.get());
        m_inputs.onPlaybackReady([weak] {
            if (weak)
                weak->stop();
        });
    }
    const QPointer<ScreenRecordingGIFEditorViewModel> self(this);
    QCoro::connect(m_editor->load(m_inputs.url, framesPerSecondForFormat(m_selectedFormat), m_selectedFormat,
                       m_inputs.initialEdit, m_inputs.onEditChange, token),
        this, [self, token] {
            // A cancelled load must not touch m_loadTask, which may already hold the token of the
            // load that replaced it.
            if (self && self->m_loadTask && !token.isCancelled())
                self->m_loadTask.reset();
        });
}

void ScreenRecordingGIFEditorViewModel::disappeared()
{
    if (m_loadTask) {
        m_loadTask->cancel();
        m_loadTask.reset();
    }
    m_loadKey = QUrl();
    m_editor->stop();
}

void ScreenRecordingGIFEditorViewModel::setFocusedTimeField(std::optional<QString> field)
{
    // Setting the same field again emits nothing, so it causes no needless refresh.
    if (m_focusedTimeField == field)
        return;
    m_focusedTimeField = std::move(field);
    Q_EMIT changed();
}

int ScreenRecordingGIFEditorViewModel::gifPreviewFramesPerSecond() const
{
    // Only the listed rates pass through for GIF: 24 stays 24, while 60 becomes 15.
    switch (m_inputs.framesPerSecond) {
    case 5:
    case 10:
    case 15:
    case 24:
    case 30:
        return m_inputs.framesPerSecond;
    default:
        return 15;
    }
}

int ScreenRecordingGIFEditorViewModel::framesPerSecondForFormat(ScreenRecordingFormat format) const
{
    return format == ScreenRecordingFormat::gif ? gifPreviewFramesPerSecond() : m_inputs.framesPerSecond;
}

void ScreenRecordingGIFEditorViewModel::selectFormat(ScreenRecordingFormat format)
{
    if (!canChangeFormat() || format == m_selectedFormat)
        return;
    // Stored before it is applied, so a listener reached through the player's changed signal
    // already reads the new format.
    m_selectedFormat = format;
    applyFormatChange(format);
    Q_EMIT changed();
}

void ScreenRecordingGIFEditorViewModel::applyFormatChange(ScreenRecordingFormat format)
{
    m_editor->applyFormat(format, framesPerSecondForFormat(format));
    if (m_inputs.onFormatChange)
        m_inputs.onFormatChange(format);
}

bool ScreenRecordingGIFEditorViewModel::showsGIFSizePicker() const
{
    // The size labels are computed from the source's pixel size, so the picker waits until that is
    // known.
    return m_selectedFormat == ScreenRecordingFormat::gif && m_editor->sourcePixelSize().has_value();
}

QString ScreenRecordingGIFEditorViewModel::gifSizeLabel(ScreenRecordingGIFSize size, QSizeF source)
{
    const auto w = qint64(source.width());
    const auto h = qint64(source.height());
    if (size == ScreenRecordingGIFSize::full)
        return QStringLiteral("%1 \u00d7 %2").arg(w).arg(h);
    // Each side is halved, rounded down and kept at 1 or more: 1281 × 721 gives 640 × 360.
    return QStringLiteral("%1 \u00d7 %2").arg(std::max<qint64>(1, w / 2)).arg(std::max<qint64>(1, h / 2));
}

QString ScreenRecordingGIFEditorViewModel::gifSizeLabel(ScreenRecordingGIFSize size) const
{
    return gifSizeLabel(size, m_editor->sourcePixelSize().value_or(QSizeF()));
}

void ScreenRecordingGIFEditorViewModel::selectGIFSize(ScreenRecordingGIFSize size)
{
    if (size == m_selectedGIFSize)
        return;
    m_selectedGIFSize = size;
    if (m_inputs.onGIFSizeChange)
        m_inputs.onGIFSizeChange(size);
    Q_EMIT changed();
}

bool ScreenRecordingGIFEditorViewModel::showsDetails() const
{
    return !m_editor->isLoading() && !m_editor->errorMessage();
}

QString ScreenRecordingGIFEditorViewModel::keptDurationText() const
{
    return formatEditorTime(ScreenRecordingGIFEditorPlayer::keptLength(m_editor->plan()));
}

QString ScreenRecordingGIFEditorViewModel::rateText(double fps, const QLocale& locale)
{
    QString number = locale.toString(fps, 'f', 2);
    const QString point = locale.decimalPoint();
    // Zeros are stripped only after a decimal point, so 30.00 becomes 30 and 12.50 becomes 12.5,
    // but the zero of a whole 30 is never lost. The point and the zero digit both come from the
    // locale.
    if (number.contains(point)) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return QStringLiteral("\u00b7 %1 FPS").arg(number);
}

QString ScreenRecordingGIFEditorViewModel::rateText() const
{
    if (m_selectedFormat == ScreenRecordingFormat::gif)
        return QStringLiteral("\u00b7 %1 FPS").arg(gifPreviewFramesPerSecond());
    if (const auto fps = m_editor->sourceFPS())
        return rateText(*fps, QLocale());
    return {};
}

void ScreenRecordingGIFEditorViewModel::undoEdit()
{
    m_editor->undo();
    // Also emits changed, so the callers of leaveCutMode need no signal of their own.
    leaveCutMode();
}

void ScreenRecordingGIFEditorViewModel::revertAllEdits()
{
    m_editor->resetEdits();
    m_editor->clearMarks();
    m_editor->seek(0, false);
    leaveCutMode();
}

ScreenRecordingGIFEditorViewModel::Margins ScreenRecordingGIFEditorViewModel::margins(double availableHeight)
{
    if (availableHeight < compactLayoutHeight)
        return Margins {8, 10, 8, 10};
    return Margins {};
}

QString ScreenRecordingGIFEditorViewModel::positionText() const
{
    return formatEditorTime(m_editor->playhead()) + QStringLiteral(" / ")
        + formatEditorTime(m_editor->plan().sourceDuration);
}

double ScreenRecordingGIFEditorViewModel::fieldValue(const QString& field) const
{
    // In cut mode the fields show the marks and fall back to the trim edge where no mark is set.
    // With a trim start of 2 and a marked start of 4, the start field shows 4 in cut mode and 2
    // outside it. Any name other than trimStartField is taken as the end field.
    const ScreenRecordingEditPlan& plan = m_editor->plan();
    if (field == trimStartField)
        return m_showsCutControls ? m_editor->markedStart().value_or(plan.trimStart) : plan.trimStart;
    return m_showsCutControls ? m_editor->markedEnd().value_or(plan.trimEnd) : plan.trimEnd;
}

QString ScreenRecordingGIFEditorViewModel::fieldText(const QString& field) const
{
    return QLocale().toString(fieldValue(field), 'f', 2);
}

bool ScreenRecordingGIFEditorViewModel::commitField(const QString& field, const QString& text)
{
    bool ok = false;
    // Parsed with the same default locale that fieldText formats with, so the text shown can be
    // read back.
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok) {
        Q_EMIT changed(); // shows the value again
        return false;
    }
    if (field == trimStartField) {
        if (m_showsCutControls)
            m_editor->setMarkedStart(value);
        else
            m_editor->setTrimStart(value);
    } else {
        if (m_showsCutControls)
            m_editor->setMarkedEnd(value);
        else
            m_editor->setTrimEnd(value);
    }
    // Makes the view read the value back from the player, which may differ from what was typed.
    Q_EMIT changed();
    return true;
}

bool ScreenRecordingGIFEditorViewModel::cutOptionsEnabled() const
{
    // Stays enabled in cut mode even with no range to suggest, because the same button leaves the
    // mode.
    return m_showsCutControls || m_editor->suggestedCutRange().has_value();
}

QString ScreenRecordingGIFEditorViewModel::cutOptionsAccessibleValue() const
{
    const auto count = m_editor->plan().removedRanges.size();
    if (count == 0)
        return {};
    return localizedKey("screen_recording.gif_editor.removed_sections", "Removed sections") + QStringLiteral(": ")
        + QString::number(count);
}

void ScreenRecordingGIFEditorViewModel::leaveCutMode()
{
    m_focusedTimeField.reset();
    // Cleared before the marks, so a listener called while they go already sees the trim values.
    m_showsCutControls = false;
    m_editor->clearMarks();
    Q_EMIT changed();
}

void ScreenRecordingGIFEditorViewModel::toggleCutControls()
{
    if (m_showsCutControls) {
        leaveCutMode();
        return;
    }
    m_focusedTimeField.reset();
    m_editor->beginCutSelection();
    // Cut mode starts only if the player produced both marks; otherwise the controls stay hidden.
    m_showsCutControls = m_editor->markedStart().has_value() && m_editor->markedEnd().has_value();
    Q_EMIT changed();
}

ScreenRecordingTimelineInputs ScreenRecordingGIFEditorViewModel::timelineInputs() const
{
    const ScreenRecordingGIFEditorPlayer& e = *m_editor;
    const ScreenRecordingEditPlan& plan = e.plan();
    ScreenRecordingTimelineInputs in;
    in.frames = e.timelineFrames();
    in.duration = plan.sourceDuration;
    in.trimStart = plan.trimStart;
    in.trimEnd = plan.trimEnd;
    in.playhead = e.playhead();
    // One frame, but at least 0.01 and never more than the whole source. A frame of 0.005 gives
    // 0.01, and a frame of 0.04 in a source of 0.02 gives 0.02.
    in.minimumTrimDuration = std::min(std::max(e.frameDuration(), 0.01), plan.sourceDuration);
    in.removedRanges = plan.removedRanges;
    in.markedStart = e.markedStart();
    in.markedEnd = e.markedEnd();
    in.isSelectingCut = m_showsCutControls;
    // The callbacks go straight to the player and may be kept longer than it lives. The view hears
    // of their effect through the player's forwarded signals.
    const QPointer<ScreenRecordingGIFEditorPlayer> weak(m_editor.get());
    in.onCutSelectionChange = [weak](double a, double b) {
        if (weak)
            weak->setCutSelection(a, b);
    };
    in.onCutStartChange = [weak](double t) {
        if (weak)
            weak->setMarkedStart(t);
    };
    in.onCutEndChange = [weak](double t) {
        if (weak)
            weak->setMarkedEnd(t);
    };
    in.onTrimStartChange = [weak](double t) {
        if (weak)
            weak->setTrimStart(t);
    };
    in.onTrimEndChange = [weak](double t) {
        if (weak)
            weak->setTrimEnd(t);
    };
    in.onScrub = [weak](double t) {
        if (weak)
            weak->scrub(t);
    };
    in.onTrimBegin = [weak] {
        if (weak)
            weak->beginTrimGesture();
    };
    // Closes the gesture opened by onTrimBegin; it is onTrimEndChange that moves the end edge.
    in.onTrimEnd = [weak] {
        if (weak)
            weak->endTrimGesture();
    };
    return in;
}

QString ScreenRecordingGIFEditorViewModel::cutResultText() const
{
    const QString invalid = localizedKey("screen_recording.gif_editor.cut_invalid",
        "Select a section inside the kept part that leaves something to export.");
    if (!m_editor->canApplyCut())
        return invalid;
    const auto after = m_editor->durationAfterCut();
    if (!after)
        return invalid;
    return localizedKey("screen_recording.gif_editor.after_cut", "After cut:") + QLatin1Char(' ')
        + formatEditorTime(*after);
}

void ScreenRecordingGIFEditorViewModel::deleteSelection()
{
    // A refused cut keeps the mode and the marks, so the selection can still be adjusted.
    if (m_editor->applyCut())
        leaveCutMode();
}

QStringList ScreenRecordingGIFEditorViewModel::removedSectionTitles() const
{
    QStringList titles;
    const QString restore = localizedKey("screen_recording.gif_editor.restore", "Restore");
    // Titles follow the order of removedRanges, so an index means the same section in both lists.
    for (const ScreenRecordingEditRange& range : m_editor->plan().removedRanges)
        titles << QStringLiteral("%1 %2 \u2013 %3").arg(restore, formatEditorTime(range.start), formatEditorTime(range.end));
    return titles;
}

void ScreenRecordingGIFEditorViewModel::restoreSection(double start, double end)
{
    m_editor->restoreRange(start, end);
    leaveCutMode();
}

bool ScreenRecordingGIFEditorViewModel::showsEmptySelectionWarning() const
{
    return showsDetails() && !m_editor->plan().isExportable();
}

bool ScreenRecordingGIFEditorViewModel::exportEnabled() const
{
    // Marks are not part of the plan until the cut is applied, so export waits until cut mode is
    // left.
    return showsDetails() && m_editor->plan().isExportable() && !m_showsCutControls;
}

QString ScreenRecordingGIFEditorViewModel::exportHelp() const
{
    if (m_showsCutControls)
        return localizedKey("screen_recording.gif_editor.finish_cut_hint",
            "Delete the selected section or cancel the cut before exporting.");
    return localizedKey("screen_recording.gif_editor.export", "Export");
}

void ScreenRecordingGIFEditorViewModel::cancelEditing()
{
    m_editor->stop();
    if (m_inputs.onCancel)
        m_inputs.onCancel();
}

void ScreenRecordingGIFEditorViewModel::exportEdit()
{
    // Tested again here: the shortcut reaches this without the button.
    if (!exportEnabled())
        return;
    // Copied before stopping, so the callback gets the plan as it was when export was asked for,
    // whatever happens to the player afterwards.
    const ScreenRecordingEditPlan plan = m_editor->plan();
    m_editor->stop();
    if (m_inputs.onExport)
        m_inputs.onExport(plan);
}

} // namespace corvane
