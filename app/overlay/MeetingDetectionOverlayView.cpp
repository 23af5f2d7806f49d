#include "app/overlay/MeetingDetectionOverlayView.h"

#include "app/look/IconRegistry.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/TakeNotesButtonWithMenu.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The application's icon scaled to fit, or a white camera on green, in a
// rounded square.
class MeetingDetectionIconView final : public QWidget {
public:
    MeetingDetectionIconView(QIcon icon, QWidget* parent)
        : QWidget(parent)
        , m_icon(std::move(icon))
    {
        setFixedSize(MeetingDetectionOverlayView::iconSize, MeetingDetectionOverlayView::iconSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        painter.setClipPath(clip);
        if (m_icon.isNull()) {
            painter.fillRect(rect(), overlayGreen());
            const QRectF symbol(QPointF(10, 10), QSizeF(16, 16));
            IconRegistry::paint(painter, symbol, QStringLiteral("video.fill"), Qt::white);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        const QPixmap pixmap = m_icon.pixmap(size(), ratio);
        QSizeF fitted = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        fitted.scale(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    }

private:
    QIcon m_icon;
};

} // namespace

MeetingDetectionOverlayView::MeetingDetectionOverlayView(QString appName, QIcon appIcon,
    std::optional<QString> meetingTitle, std::function<void()> onTakeNotes, std::function<void()> onExcludeApp,
    std::function<void()> onOpenSettings, std::function<void()> onDismiss, QWidget* parent)
    : OverlayCard(overlayGreen(), parent)
    , m_appName(std::move(appName))
{
    setPadding(QMargins(12, 10, 12, 10));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    m_icon = new MeetingDetectionIconView(std::move(appIcon), this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new OverlayTextLabel(this);
    m_title->setTextFont(uiFont(13, QFont::DemiBold));
    m_title->setText(localized("meeting.label_detected", "Meeting detected"));
    texts->addWidget(m_title);
    m_subtitle = new OverlayTextLabel(this);
    m_subtitle->setTextFont(uiFont(11));
    // An empty calendar title still wins over the application's name.
    m_subtitle->setText(meetingTitle ? *meetingTitle : m_appName);
    m_subtitle->setMaxLines(2);
    m_subtitle->setPreferredMaxWidth(subtitleMaxWidth);
    texts->addWidget(m_subtitle);
    auto* textColumn = new QWidget(this);
    textColumn->setAttribute(Qt::WA_TransparentForMouseEvents);
    textColumn->setLayout(texts);
    textColumn->setMinimumWidth(120);
    row->addWidget(textColumn, 0, Qt::AlignVCenter);

    // Spacers take no row spacing of their own: 10 + 2 keeps at least 12
    // between the texts and the button.
    row->addSpacing(2);
    row->addStretch(1);

    m_takeNotes = new TakeNotesButtonWithMenu(
        m_appName, std::move(onTakeNotes), std::move(onExcludeApp), std::move(onOpenSettings), this);
    row->addWidget(m_takeNotes, 0, Qt::AlignVCenter);

    m_close = OverlayPlainButton::closeButton(this, std::move(onDismiss));
    m_close->setAccessibleName(localized("Dismiss meeting detection"));
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    m_close->setContentOpacity(0.7);
    connect(this, &OverlayCard::hoveringChanged, m_close,
        [close = m_close](bool hovering) { close->setContentOpacity(hovering ? 1.0 : 0.7); });
    refreshTheme();
}

MeetingDetectionOverlayView::~MeetingDetectionOverlayView() = default;

void MeetingDetectionOverlayView::applyTheme(const OverlayTheme& theme)
{
    m_title->setColor(theme.primaryText());
    m_subtitle->setColor(theme.secondaryText());
    m_close->setForeground(theme.secondaryText());
    m_close->setCircleFill(theme.controlFill());
}

} // namespace corvane
