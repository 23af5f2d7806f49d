#include "app/overlay/MeetingEndedOverlayView.h"

#include "app/overlay/OverlayBadge.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/OverlayTintedButton.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <utility>

namespace corvane {

MeetingEndedOverlayView::MeetingEndedOverlayView(QString appName, QIcon appIcon, std::optional<QString> meetingTitle,
    bool isRecordingActive, double recordingDuration, std::function<void()> onStopRecording,
    std::function<void()> onContinueRecording, std::function<void()> onDismiss, std::function<qint64()> autoStopTimeout,
    Clock& clock, QWidget* parent)
    : OverlayCard(systemOrange(currentColorScheme()), parent)
    , m_isRecordingActive(isRecordingActive)
    , m_autoStopTimeout(std::move(autoStopTimeout))
    , m_clock(clock)
{
    setPadding(QMargins(14, 10, 14, 10));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_icon = new OverlayBadge(32, this);
    m_icon->setCornerRadius(7);
    if (!appIcon.isNull())
        m_icon->setImage(appIcon, 0.6);
    else
        m_icon->setSymbol(QStringLiteral("video.slash.fill"), 16);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new OverlayTextLabel(this);
    m_title->setTextFont(uiFont(13, QFont::DemiBold));
    m_title->setText(localized("meeting.label_ended", "Meeting ended"));
    texts->addWidget(m_title);
    m_detail = new OverlayTextLabel(this);
    m_detail->setTextFont(uiFont(11));
    if (isRecordingActive) {
        m_detail->setText(fillPlaceholders(
            localized("meeting.label_recording_duration %@", "Recording: %@"), { formattedDuration(recordingDuration) }));
    } else {
        // An empty title still wins over the application's name.
        m_detail->setText(meetingTitle ? *meetingTitle : appName);
        m_detail->setMaxLines(1);
        m_detail->setPreferredMaxWidth(titleMaxWidth);
    }
    texts->addWidget(m_detail);
    row->addLayout(texts);

    // At least 12 before the buttons: the row's spacing.
    row->addStretch(1);

    if (isRecordingActive) {
        const qint64 timeout = m_autoStopTimeout ? m_autoStopTimeout() : 0;
        if (timeout >= 1)
            m_countdown = int(std::min<qint64>(timeout, std::numeric_limits<int>::max()));
        m_stop = new OverlayTintedButton(this);
        m_stop->setSymbol(QStringLiteral("stop.fill"), 8);
        m_stop->setLabelFont(uiFont(11, QFont::DemiBold));
        updateStopText();
        connect(m_stop, &QAbstractButton::clicked, this, [this, onStopRecording = std::move(onStopRecording)] {
            // The number stays where it was.
            stopCountdown();
            if (onStopRecording)
                onStopRecording();
        });
        row->addWidget(m_stop, 0, Qt::AlignVCenter);

        m_continue = new OverlayTintedButton(this);
        m_continue->setText(localized("meeting.button_continue", "Continue"));
        m_continue->setLabelFont(uiFont(11, QFont::Medium));
        connect(m_continue, &QAbstractButton::clicked, this,
            [this, onContinueRecording = std::move(onContinueRecording)] {
                stopCountdown();
                if (onContinueRecording)
                    onContinueRecording();
            });
        row->addWidget(m_continue, 0, Qt::AlignVCenter);
    }

    m_close = OverlayPlainButton::closeButton(this, std::move(onDismiss));
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    refreshTheme();
}

MeetingEndedOverlayView::~MeetingEndedOverlayView() { stopCountdown(); }

QString MeetingEndedOverlayView::formattedDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Truncated to whole seconds; a recording of years still fits.
    const auto whole = static_cast<long long>(std::min(seconds, 9.0e15));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

void MeetingEndedOverlayView::updateStopText()
{
    if (!m_stop)
        return;
    const qint64 timeout = m_autoStopTimeout ? m_autoStopTimeout() : 0;
    if (timeout >= 1)
        m_stop->setText(fillPlaceholders(
            localized("meeting.button_stop_countdown", "Stop (%@)"), { QString::number(m_countdown) }));
    else
        m_stop->setText(localized("common.button_stop", "Stop"));
}

void MeetingEndedOverlayView::startCountdown()
{
    if (!m_isRecordingActive)
        return;
    const qint64 timeout = m_autoStopTimeout ? m_autoStopTimeout() : 0;
    if (timeout < 1)
        return;
    stopCountdown();
    m_countdown = int(std::min<qint64>(timeout, std::numeric_limits<int>::max()));
    updateStopText();
    scheduleTick();
}

void MeetingEndedOverlayView::stopCountdown()
{
    if (m_countdownTimer)
        m_clock.cancel(*std::exchange(m_countdownTimer, std::nullopt));
}

void MeetingEndedOverlayView::scheduleTick()
{
    m_countdownTimer = m_clock.schedule(tickMs, this, [this] {
        m_countdownTimer.reset();
        tickCountdown();
    });
}

void MeetingEndedOverlayView::tickCountdown()
{
    // It shows 1 at the last and never 0: the stop itself is the
    // controller's.
    if (m_countdown < 2)
        return;
    --m_countdown;
    updateStopText();
    scheduleTick();
}

void MeetingEndedOverlayView::applyTheme(const OverlayTheme& theme)
{
    const QColor orange = systemOrange(theme.colorScheme);
    const QColor red = systemRed(theme.colorScheme);
    setAccent(orange);
    m_icon->setFill(theme.controlFill());
    m_icon->setSymbolColor(theme.secondaryText());
    m_title->setColor(theme.primaryText());
    m_detail->setColor(m_isRecordingActive ? orange : theme.secondaryText());
    if (m_stop) {
        m_stop->setForeground(red);
        m_stop->setFill(withOpacity(red, 0.15));
        m_stop->setBorder(withOpacity(red, 0.30));
        m_continue->setForeground(theme.secondaryText());
        m_continue->setFill(theme.controlFill());
    }
    m_close->setForeground(theme.secondaryText());
    m_close->setCircleFill(theme.controlFill());
}

void MeetingEndedOverlayView::showEvent(QShowEvent* event)
{
    OverlayCard::showEvent(event);
    startCountdown();
}

void MeetingEndedOverlayView::hideEvent(QHideEvent* event)
{
    OverlayCard::hideEvent(event);
    stopCountdown();
}

} // namespace corvane
