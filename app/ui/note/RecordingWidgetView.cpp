/*
 * Works out what one note's record bar shows from the app-wide recording flags, the live audio and
 * the language setting. Changes in those sources are passed on as bare signals, and the listener
 * then reads the values it needs, which are computed at that moment. Nearly every answer rests on
 * whether the running recording belongs to this note or to another one. Starting and stopping go
 * to the owner's callbacks, pausing and resuming to those of the source. The state kept here is
 * mainly the reduced-motion flag and the popover with its search text.
 */
#include "app/ui/note/RecordingWidgetView.h"

#include "app/models/RecordingModel.h"
#include "app/recording/WaveformLevels.h"
#include "app/session/AudioRecordingCoordinator.h"
#include "app/settings/TranscriptionSettings.h"
#include "core/model/Note.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"

#include <algorithm>

namespace corvane {

// The closures hold a `QPointer`, so once the coordinator is gone they report no note and do
// nothing. The two model pointers have no such guard and must stay valid for as long as the source
// is used.
RecordingWidgetSource RecordingWidgetSource::from(AudioRecordingCoordinator& coordinator)
{
    QPointer<AudioRecordingCoordinator> c(&coordinator);
    RecordingWidgetSource source;
    source.recording = &coordinator.recording();
    source.liveAudio = &coordinator.liveAudio();
    source.currentNote = [c] { return c ? c->currentNote() : nullptr; };
    source.pauseRecording = [c] {
        if (c)
            c->pauseRecording();
    };
    source.resumeRecording = [c] {
        if (c)
            c->resumeRecording();
    };
    return source;
}

// Four values, matching `meterBarLimit`, so the resting meter has as many bars as a full live one.
const QList<double>& RecordingWidgetView::reducedMotionLevels()
{
    static const QList<double> levels { 0.35, 0.65, 0.45, 0.55 };
    return levels;
}

RecordingWidgetView::RecordingWidgetView(std::shared_ptr<Note> note, RecordingWidgetSource source,
    TranscriptionSettings& settings, std::function<void()> onStartRecording, std::function<void()> onStopRecording,
    QObject* parent)
    : QObject(parent)
    , m_note(std::move(note))
    , m_source(std::move(source))
    , m_settings(settings)
    , m_onStartRecording(std::move(onStartRecording))
    , m_onStopRecording(std::move(onStopRecording))
{
    // The recording model announces before it writes: redraw once it has.
    if (m_source.recording)
        connect(
            m_source.recording, &RecordingModel::willChange, this, &RecordingWidgetView::changed, Qt::QueuedConnection);
    // Time and levels arrive on separate signals, so that a new level costs a repaint and not a
    // full refresh.
    if (m_source.liveAudio) {
        connect(m_source.liveAudio, &LiveAudioModel::recordingDurationChanged, this, &RecordingWidgetView::changed);
        // The connection is kept because `setReduceMotion` has to cut this one link and leave the
        // others in place.
        m_levelsConnection = connect(
            m_source.liveAudio, &LiveAudioModel::audioLevelsChanged, this, &RecordingWidgetView::levelsChanged);
    }
    connect(&m_settings, &SettingsGroup::changed, this, &RecordingWidgetView::changed);
}

RecordingWidgetView::~RecordingWidgetView() = default;

std::shared_ptr<Note> RecordingWidgetView::currentNote() const
{
    return m_source.currentNote ? m_source.currentNote() : nullptr;
}

// Compares ids and not pointers, so two objects standing for the same note still match. Without a
// source, a running recording or a note the answer is no.
bool RecordingWidgetView::isRecordingThisNote() const
{
    if (!m_source.recording || !m_source.recording->isRecording() || !m_note)
        return false;
    const auto current = currentNote();
    return current && current->id() == m_note->id();
}

// A running recording whose note is unknown counts as another note's, which blocks this bar. While
// a recording runs exactly one of the two questions is true; otherwise both are false.
bool RecordingWidgetView::isRecordingAnotherNote() const
{
    if (!m_source.recording || !m_source.recording->isRecording())
        return false;
    const auto current = currentNote();
    return !current || !m_note || current->id() != m_note->id();
}

bool RecordingWidgetView::isPaused() const { return m_source.recording && m_source.recording->isPaused(); }

// Ownership is asked before the pause flag, so a paused recording of another note gives
// `anotherNote` and not `paused`.
RecordingWidgetView::Mode RecordingWidgetView::mode() const
{
    if (isRecordingThisNote())
        return isPaused() ? Mode::paused : Mode::recording;
    return isRecordingAnotherNote() ? Mode::anotherNote : Mode::idle;
}

// A catalogue that was set is not owned and must outlive its use here; setting null returns to the
// shared one.
const TranscriptionLanguageCatalog& RecordingWidgetView::languageCatalog() const
{
    return m_catalog ? *m_catalog : TranscriptionLanguageCatalog::shared();
}

SpeechLanguage RecordingWidgetView::defaultLanguage() const { return m_settings.defaultLanguage.value(); }

// An empty badge tells the bar to leave out the text together with its gap.
QString RecordingWidgetView::languageBadge() const
{
    const SpeechLanguage language = defaultLanguage();
    return language == SpeechLanguage::automatic ? QString() : toRaw(language).toUpper();
}

QString RecordingWidgetView::languageAccessibilityValue() const { return displayName(defaultLanguage()); }

QString RecordingWidgetView::toggleLabel() const
{
    return isRecordingThisNote() ? localized("Stop recording") : localized("Start recording");
}

QString RecordingWidgetView::toggleAccessibilityValue() const
{
    return isRecordingThisNote() ? elapsedText() : QString();
}

QString RecordingWidgetView::pauseSymbol() const
{
    return isPaused() ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
}

QString RecordingWidgetView::pauseLabel() const
{
    return isPaused() ? localized("Resume recording") : localized("Pause recording");
}

QString RecordingWidgetView::widgetTooltip() const
{
    // Explains why the bar is disabled: with a note titled Budget being recorded it reads "Stop
    // recording in Budget first". The note can be missing, since an unknown one counts as another.
    if (isRecordingAnotherNote()) {
        const auto current = currentNote();
        // Not localized: the title is the user's own text.
        return QStringLiteral("Stop recording in ") + (current ? current->title() : QStringLiteral("another note"))
            + QStringLiteral(" first");
    }
    return toggleLabel();
}

QString RecordingWidgetView::formatElapsed(double seconds) { return DurationFormatter::basicString(seconds); }

// Without live audio this is the text for zero seconds, so the bar still has something to measure
// and draw.
QString RecordingWidgetView::elapsedText() const
{
    return formatElapsed(m_source.liveAudio ? m_source.liveAudio->recordingDuration() : 0);
}

QColor RecordingWidgetView::accentBlue(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.4f, 0.66f, 1.0f) : QColor::fromRgbF(0.16f, 0.43f, 0.83f);
}

QColor RecordingWidgetView::recordRed(ColorScheme scheme)
{
    // The darker tone in dark appearance, the lighter one in light.
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.8f, 0.24f, 0.35f) : QColor::fromRgbF(1.0f, 0.49f, 0.58f);
}

QColor RecordingWidgetView::meterColor(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(Qt::black) : QColor(Qt::white);
}

void RecordingWidgetView::setReduceMotion(bool value)
{
    if (m_reduceMotion == value)
        return;
    m_reduceMotion = value;
    // With reduced motion the meter stands still and ignores level updates.
    QObject::disconnect(m_levelsConnection);
    // The old link is already cut at this point, so turning motion back on cannot leave two
    // connections that signal each level twice.
    if (!m_reduceMotion && m_source.liveAudio)
        m_levelsConnection = connect(
            m_source.liveAudio, &LiveAudioModel::audioLevelsChanged, this, &RecordingWidgetView::levelsChanged);
    // Sent by hand because the cut link no longer does so, and the meter must switch at once
    // between the resting and the live bars.
    Q_EMIT levelsChanged();
    Q_EMIT changed();
}

QList<double> RecordingWidgetView::meterLevels() const
{
    if (m_reduceMotion)
        return reducedMotionLevels();
    if (!m_source.liveAudio)
        return {};
    // Smoothing runs over the whole list before the cut, so the levels that are dropped have still
    // taken part in it.
    QList<double> smoothed = smoothWaveformLevels(m_source.liveAudio->audioLevels(), smoothingFactor);
    // Keeps the newest levels at the end of the list: of 10, `mid(6)` leaves those at 6 to 9.
    if (smoothed.size() > meterBarLimit)
        smoothed = smoothed.mid(smoothed.size() - meterBarLimit);
    return smoothed;
}

// Spreads bars 2 wide over the canvas, centred vertically. Four levels on 14 by 12 give a gap of
// (14 - 8) / 3 = 2 and so a step of 4: the bars start at 0, 4, 8 and 12, and the last ends at 14.
QList<QRectF> RecordingWidgetView::meterBars(const QList<double>& levels, const QSizeF& size)
{
    QList<QRectF> bars;
    const qsizetype n = levels.size();
    if (n == 0)
        return bars;
    // The inner `max` avoids dividing by zero for a single bar. The outer one keeps a gap of at
    // least 1, so with too many bars the row runs past the width instead of overlapping.
    const double step = std::max((size.width() - 2.0 * double(n)) / double(std::max<qsizetype>(n - 1, 1)), 1.0) + 2;
    const double usable = std::max(size.height() - 4, 0.0);
    bars.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // Silence still shows a bar 4 high. On a height of 12, level 0.5 gives 8 * 0.5 + 4 = 8,
        // and level 1 fills all 12.
        const double height = usable * std::clamp(levels[i], 0.0, 1.0) + 4;
        bars.append(QRectF(step * double(i), (size.height() - height) / 2, 2, height));
    }
    return bars;
}

void RecordingWidgetView::setShowLanguagePopover(bool value)
{
    // The picker writes this value too, so a write that changes nothing must not signal again.
    if (m_showLanguagePopover == value)
        return;
    m_showLanguagePopover = value;
    // Every opening starts with an empty search.
    if (!value)
        m_languageSearchText.clear();
    // One signal covers both the flag and the search text, which was cleared directly and not
    // through its setter.
    Q_EMIT popoverChanged();
}

void RecordingWidgetView::setLanguageSearchText(const QString& text)
{
    if (m_languageSearchText == text)
        return;
    m_languageSearchText = text;
    Q_EMIT popoverChanged();
}

// Past the first check a running recording can only be this note's, so the plain flag is enough to
// choose between stop and start. Nothing is changed here: the bar follows once the recording model
// signals. A missing callback makes the click do nothing.
void RecordingWidgetView::toggleRecording()
{
    if (isRecordingAnotherNote())
        return;
    if (m_source.recording && m_source.recording->isRecording()) {
        if (m_onStopRecording)
            m_onStopRecording();
    } else if (m_onStartRecording) {
        m_onStartRecording();
    }
}

void RecordingWidgetView::togglePause()
{
    // Pause and resume act on the one app-wide recording, so without this check the bar could halt
    // another note's.
    if (!isRecordingThisNote())
        return;
    const auto& action = isPaused() ? m_source.resumeRecording : m_source.pauseRecording;
    if (action)
        action();
}

} // namespace corvane
