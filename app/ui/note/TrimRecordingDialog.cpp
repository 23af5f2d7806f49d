/*
 * Lays out the trimming dialog and mirrors the state of a TrimRecordingSheet in it. Handles and
 * buttons call the sheet, the sheet changes its state and emits changed, and refresh() copies that
 * state into the widgets; the dialog itself remembers only whether loading has started. One page
 * is for editing, the other asks about transcribing again after a trim. Closing works from both
 * sides: done() dismisses the sheet, and the sheet's dismissed signal closes a visible dialog.
 */
#include "app/ui/note/TrimRecordingDialog.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/WaveformBarsView.h"
#include "app/ui/note/TrimRecordingSheet.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Labels made here also show error texts taken from exceptions. Plain text format keeps Qt from
// reading markup into them.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The sheet is kept as a reference and not owned, so it has to outlive the dialog.
TrimRecordingDialog::TrimRecordingDialog(TrimRecordingSheet& sheet, QWidget* parent)
    : QDialog(parent)
    , m_sheet(sheet)
{
    setObjectName(QStringLiteral("note.recording.trimSheet"));
    setModal(true);
    setFixedSize(640, 360);
    setWindowTitle(localized("trim.sheet_title", "Trim Recording"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // Editing.
    auto* editing = new QWidget(m_pages);
    auto* column = new QVBoxLayout(editing);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* title = plainLabel(localized("trim.sheet_title", "Trim Recording"), editing);
    title->setFont(uiFont(17, QFont::Bold));
    column->addWidget(title);

    // Holds a busy bar, an error text and the waveform. The first page added is the one shown, so
    // the busy bar stays until refresh() finds a waveform or an error. The fixed height keeps the
    // rows below in place whichever page is up.
    m_waveformArea = new QStackedWidget(editing);
    m_waveformArea->setFixedHeight(WaveformBarsView::viewHeight);
    auto* busy = new QProgressBar(m_waveformArea);
    // An empty range makes Qt show a moving busy bar instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumHeight(6);
    auto* busyHolder = new QWidget(m_waveformArea);
    auto* busyLayout = new QVBoxLayout(busyHolder);
    // The stretch above and below centres the thin bar in the height of the waveform.
    busyLayout->addStretch(1);
    busyLayout->addWidget(busy);
    busyLayout->addStretch(1);
    m_loadingText = plainLabel(QString(), m_waveformArea);
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingText->setWordWrap(true);
    m_loadingText->setStyleSheet(QStringLiteral("color: #d9445a;"));
    m_waveform = new WaveformBarsView(m_waveformArea);
    m_waveform->setHandleWidth(8);
    m_waveformArea->addWidget(busyHolder);
    m_waveformArea->addWidget(m_loadingText);
    m_waveformArea->addWidget(m_waveform);
    column->addWidget(m_waveformArea);

    auto* durations = new QHBoxLayout;
    durations->setSpacing(16);
    m_before = plainLabel(QString(), editing);
    m_after = plainLabel(QString(), editing);
    m_diff = plainLabel(QString(), editing);
    m_diff->setStyleSheet(QStringLiteral("color: gray;"));
    durations->addWidget(m_before);
    durations->addStretch(1);
    durations->addWidget(m_after);
    durations->addWidget(m_diff);
    column->addLayout(durations);

    auto* buttons = new QHBoxLayout;
    m_play = new QPushButton(localized("trim.button_play_range", "Play Range"), editing);
    auto* cancel = new QPushButton(localized("trim.button_cancel", "Cancel"), editing);
    m_apply = new QPushButton(localized("trim.button_apply", "Apply"), editing);
    m_apply->setDefault(true);
    buttons->addWidget(m_play);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
    m_error = plainLabel(QString(), editing);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #d9445a; font-size: 11px;"));
    column->addWidget(m_error);
    column->addStretch(1);
    // Has to be added before the success page: refresh() and showsSuccess() go by index, 0 for
    // editing and 1 for success.
    m_pages->addWidget(editing);

    // Success: ask about transcribing again.
    auto* success = new QWidget(m_pages);
    auto* done = new QVBoxLayout(success);
    done->setSpacing(20);
    done->addStretch(1);
    auto* check = new QLabel(success);
    check->setPixmap(IconRegistry::pixmap(QStringLiteral("checkmark.circle.fill"), QColor(52, 199, 89), 48));
    check->setAlignment(Qt::AlignCenter);
    auto* successTitle = plainLabel(localized("trim.label_success_title", "Recording trimmed"), success);
    successTitle->setFont(uiFont(17, QFont::Bold));
    successTitle->setAlignment(Qt::AlignCenter);
    auto* question = plainLabel(localized("trim.label_retranscribe_question",
                                    "The transcript now covers only the kept range. Transcribe the recording again?"),
        success);
    question->setWordWrap(true);
    question->setAlignment(Qt::AlignCenter);
    question->setContentsMargins(40, 0, 40, 0);
    done->addWidget(check);
    done->addWidget(successTitle);
    done->addWidget(question);
    done->addStretch(1);
    auto* answers = new QHBoxLayout;
    answers->setSpacing(12);
    answers->addStretch(1);
    auto* skip = new QPushButton(localized("trim.button_skip_retranscribe", "Skip"), success);
    auto* again = new QPushButton(IconRegistry::icon(QStringLiteral("arrow.triangle.2.circlepath"), Qt::black),
        localized("trim.button_retranscribe", "Re-transcribe"), success);
    again->setDefault(true);
    answers->addWidget(skip);
    answers->addWidget(again);
    answers->addStretch(1);
    done->addLayout(answers);
    m_pages->addWidget(success);

    // Moving a handle and letting it go are separate paths: the two signals below change the
    // range, while the release only plays a short preview at that spot.
    m_waveform->setOnHandleRelease(
        [this](WaveformBarsView::Handle handle, double seconds) { m_sheet.handleReleased(handle, seconds); });
    // This closes a circle, as the sheet's changed signal leads to refresh(), which sets the same
    // value on the waveform again. The sheet ignores a value it already holds, so the circle ends
    // there.
    connect(m_waveform, &WaveformBarsView::trimStartChanged, &m_sheet, &TrimRecordingSheet::setTrimStart);
    connect(m_waveform, &WaveformBarsView::trimEndChanged, &m_sheet, &TrimRecordingSheet::setTrimEnd);
    connect(m_play, &QPushButton::clicked, &m_sheet, &TrimRecordingSheet::playRange);
    // Cancel and Skip both end in done() through reject(), and so dismiss the sheet.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    // The returned task is dropped. Its outcome comes back through the sheet's changed and
    // dismissed signals.
    connect(m_apply, &QPushButton::clicked, this, [this] { m_sheet.applyTrim(); });
    connect(again, &QPushButton::clicked, &m_sheet, &TrimRecordingSheet::retranscribe);
    connect(&m_sheet, &TrimRecordingSheet::changed, this, &TrimRecordingDialog::refresh);
    // Names QDialog::done() outright to pass by the override, which would call dismiss() again. A
    // dialog that isn't visible has nothing to close.
    connect(&m_sheet, &TrimRecordingSheet::dismissed, this, [this] {
        if (isVisible())
            QDialog::done(QDialog::Accepted);
    });
    // Fills the labels and sets the buttons before the sheet has sent any signal.
    refresh();
}

bool TrimRecordingDialog::showsSuccess() const { return m_pages->currentIndex() == 1; }

// Loading waits for the first showing, so a dialog that is never shown reads no audio. Show events
// can come again, and the flag keeps a later one from starting a second load, even after a failed
// one.
void TrimRecordingDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_sheet.loadWaveform();
    }
}

// Dismissing the sheet first also stops a preview that is still playing.
void TrimRecordingDialog::done(int result)
{
    m_sheet.dismiss();
    QDialog::done(result);
}

// Copies the whole state on each changed signal, thus also for each step of a handle being
// dragged.
void TrimRecordingDialog::refresh()
{
    m_pages->setCurrentIndex(m_sheet.didApply() ? 1 : 0);
    // A waveform wins over an error. With neither, the area is left as it is, which means the busy
    // bar during loading.
    if (m_sheet.waveform()) {
        m_waveform->setBuckets(*m_sheet.waveform());
        m_waveform->setDuration(m_sheet.duration());
        m_waveform->setTrimStart(m_sheet.trimStart());
        m_waveform->setTrimEnd(m_sheet.trimEnd());
        m_waveformArea->setCurrentWidget(m_waveform);
    } else if (m_sheet.loadingError()) {
        m_loadingText->setText(*m_sheet.loadingError());
        m_waveformArea->setCurrentWidget(m_loadingText);
    }
    m_before->setText(m_sheet.beforeLabel());
    m_after->setText(m_sheet.afterLabel());
    const auto diff = m_sheet.differenceLabel();
    m_diff->setVisible(diff.has_value());
    m_diff->setText(diff.value_or(QString()));
    // canApply() looks at the range alone, which is known before the waveform is there, so the
    // waveform is asked for separately. The last condition stops a second press while a trim is
    // running.
    m_apply->setEnabled(m_sheet.waveform() && m_sheet.canApply() && !m_sheet.isApplying());
    m_apply->setText(m_sheet.isApplying() ? QStringLiteral("…") : localized("trim.button_apply", "Apply"));
    m_error->setVisible(m_sheet.applyError().has_value());
    m_error->setText(m_sheet.applyError().value_or(QString()));
}

} // namespace corvane
