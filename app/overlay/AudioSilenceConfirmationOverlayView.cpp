#include "app/overlay/AudioSilenceConfirmationOverlayView.h"

#include "app/overlay/OverlayBadge.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/OverlayTintedButton.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

void silenceConnect(QAbstractButton* button, QObject* context, std::function<void()> action)
{
    QObject::connect(button, &QAbstractButton::clicked, context, [action = std::move(action)] {
        if (action)
            action();
    });
}

} // namespace

AudioSilenceConfirmationOverlayView::AudioSilenceConfirmationOverlayView(QString appName,
    std::function<void()> onKeep, std::function<void()> onStop, std::function<void()> onDismiss, QWidget* parent)
    : OverlayCard(systemOrange(currentColorScheme()), parent)
{
    setPadding(QMargins(14, 10, 14, 10));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_icon = new OverlayBadge(32, this);
    m_icon->setSymbol(QStringLiteral("waveform.badge.exclamationmark"), 15);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new OverlayTextLabel(this);
    m_title->setTextFont(uiFont(13, QFont::DemiBold));
    m_title->setText(localized("overlay.label_no_audio", "No audio from the call"));
    texts->addWidget(m_title);
    m_question = new OverlayTextLabel(this);
    m_question->setTextFont(uiFont(11));
    m_question->setText(
        fillPlaceholders(localized("overlay.label_keep_recording %@", "Keep recording %@?"), { appName }));
    m_question->setMaxLines(1);
    m_question->setPreferredMaxWidth(240);
    texts->addWidget(m_question);
    row->addLayout(texts);

    // At least 12 before the buttons: the row's spacing.
    row->addStretch(1);

    m_keep = new OverlayTintedButton(this);
    m_keep->setText(localized("common.button_keep", "Keep"));
    m_keep->setLabelFont(uiFont(11, QFont::DemiBold));
    silenceConnect(m_keep, this, std::move(onKeep));
    row->addWidget(m_keep, 0, Qt::AlignVCenter);

    m_stop = new OverlayTintedButton(this);
    m_stop->setSymbol(QStringLiteral("stop.fill"), 8);
    m_stop->setText(localized("common.button_stop", "Stop"));
    m_stop->setLabelFont(uiFont(11, QFont::DemiBold));
    silenceConnect(m_stop, this, std::move(onStop));
    row->addWidget(m_stop, 0, Qt::AlignVCenter);

    m_close = OverlayPlainButton::closeButton(this, std::move(onDismiss));
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    refreshTheme();
}

AudioSilenceConfirmationOverlayView::~AudioSilenceConfirmationOverlayView() = default;

void AudioSilenceConfirmationOverlayView::applyTheme(const OverlayTheme& theme)
{
    const QColor orange = systemOrange(theme.colorScheme);
    const QColor red = systemRed(theme.colorScheme);
    const QColor green = systemGreen(theme.colorScheme);
    setAccent(orange);
    m_icon->setFill(withOpacity(orange, 0.15));
    m_icon->setSymbolColor(orange);
    m_title->setColor(theme.primaryText());
    m_question->setColor(theme.secondaryText());
    m_keep->setForeground(green);
    m_keep->setFill(withOpacity(green, 0.12));
    m_keep->setBorder(withOpacity(green, 0.25));
    m_stop->setForeground(red);
    m_stop->setFill(withOpacity(red, 0.12));
    m_stop->setBorder(withOpacity(red, 0.25));
    m_close->setForeground(theme.secondaryText());
    m_close->setCircleFill(theme.controlFill());
}

} // namespace corvane
