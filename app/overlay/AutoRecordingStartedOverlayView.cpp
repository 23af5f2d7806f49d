#include "app/overlay/AutoRecordingStartedOverlayView.h"

#include "app/overlay/OverlayBadge.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/OverlayTintedButton.h"
#include "app/overlay/RecordingPulseIndicator.h"
#include "core/util/Localized.h"
#include "platform/desktop/DesktopAnimations.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

AutoRecordingStartedOverlayView::AutoRecordingStartedOverlayView(QString appName, QIcon appIcon,
    std::optional<QString> meetingTitle, std::function<void()> onStop, std::function<void()> onDismiss,
    DesktopAnimations* animations, QWidget* parent)
    : OverlayCard(overlayGreen(), parent)
    , m_animations(animations)
{
    setAccentShadowOpacity(0.15);
    setPadding(QMargins(14, 10, 14, 10));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_badge = new OverlayBadge(24, this);
    m_badge->setCornerRadius(5);
    if (!appIcon.isNull()) {
        m_badge->setImage(appIcon);
    } else {
        m_badge->setFill(withOpacity(overlayGreen(), 0.15));
        m_badge->setSymbol(QStringLiteral("video.fill"), 12);
        m_badge->setSymbolColor(overlayGreen());
    }
    row->addWidget(m_badge, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new OverlayTextLabel(this);
    m_title->setTextFont(uiFont(13, QFont::DemiBold));
    m_title->setText(fillPlaceholders(localized("overlay.label_recording %@", "Recording %@"), { appName }));
    texts->addWidget(m_title);
    // An empty title still gets its line.
    if (meetingTitle) {
        m_meetingTitle = new OverlayTextLabel(this);
        m_meetingTitle->setTextFont(uiFont(11));
        m_meetingTitle->setText(*meetingTitle);
        m_meetingTitle->setMaxLines(1);
        m_meetingTitle->setPreferredMaxWidth(titleMaxWidth);
        texts->addWidget(m_meetingTitle);
    }
    auto* textColumn = new QWidget(this);
    textColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
    textColumn->setLayout(texts);
    textColumn->setMinimumWidth(100);
    row->addWidget(textColumn, 0, Qt::AlignVCenter);

    // 12 of spacing and 4 more: at least 16 before the recording group.
    row->addSpacing(4);
    row->addStretch(1);

    auto* recording = new QHBoxLayout;
    recording->setContentsMargins(0, 0, 0, 0);
    // 8 from the light's 10-point frame; the widget is wider for its ring.
    recording->setSpacing(8 - (RecordingPulseIndicator::extent - RecordingPulseIndicator::side) / 2);
    m_indicator = new RecordingPulseIndicator(this);
    recording->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_stop = new OverlayTintedButton(this);
    m_stop->setSymbol(QStringLiteral("stop.fill"), 8);
    m_stop->setText(localized("common.button_stop", "Stop"));
    m_stop->setLabelFont(uiFont(11, QFont::DemiBold));
    m_stop->setPadding(QMargins(10, 6, 10, 6));
    connect(m_stop, &QAbstractButton::clicked, this, [onStop = std::move(onStop)] {
        if (onStop)
            onStop();
    });
    recording->addWidget(m_stop, 0, Qt::AlignVCenter);
    row->addLayout(recording);

    m_close = OverlayPlainButton::closeButton(this, std::move(onDismiss));
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    refreshTheme();
}

AutoRecordingStartedOverlayView::~AutoRecordingStartedOverlayView() = default;

void AutoRecordingStartedOverlayView::applyTheme(const OverlayTheme& theme)
{
    const QColor red = systemRed(theme.colorScheme);
    m_title->setColor(theme.primaryText());
    if (m_meetingTitle)
        m_meetingTitle->setColor(theme.secondaryText());
    m_indicator->setColor(red);
    m_stop->setForeground(red);
    m_stop->setFill(withOpacity(red, 0.12));
    m_stop->setBorder(withOpacity(red, 0.25));
    m_close->setForeground(theme.secondaryText());
    m_close->setCircleFill(theme.controlFill());
}

void AutoRecordingStartedOverlayView::showEvent(QShowEvent* event)
{
    OverlayCard::showEvent(event);
    DesktopAnimations& animations = m_animations ? *m_animations : DesktopAnimations::portal();
    m_indicator->start(animations.reduceMotion());
}

void AutoRecordingStartedOverlayView::hideEvent(QHideEvent* event)
{
    OverlayCard::hideEvent(event);
    m_indicator->stop();
}

} // namespace corvane
