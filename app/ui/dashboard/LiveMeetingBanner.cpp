/*
 * Lays out and paints a card that acts as one large button, with its texts and counter held by a
 * LiveMeetingBannerModel. Show and hide events start and stop the model's timer; each tick comes
 * back through durationChanged, which replaces the text of the duration label. Mouse presses pass
 * through the children to the button, whose clicked signal runs the model's action. The other
 * texts are read once, when the card is built.
 */
#include "app/ui/dashboard/LiveMeetingBanner.h"

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "core/util/Localized.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The red dot on its soft halo; it does not move.
class LiveMeetingDot final : public QWidget {
public:
    explicit LiveMeetingDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor red = systemRed(currentColorScheme());
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawEllipse(QRectF(6, 6, 12, 12));
        // The halo goes on top, but the same red at 30% over opaque red leaves the dot unchanged.
        // Both circles share the centre (12, 12).
        painter.setBrush(withOpacity(red, 0.3));
        painter.drawEllipse(QRectF(0, 0, 24, 24));
    }
};

// A label on a filled capsule.
QLabel* liveMeetingCapsule(
    const QString& text, qreal size, QFont::Weight weight, const QColor& fill, int insetX, int insetY, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, size, weight, Qt::white, parent);
    label->setAlignment(Qt::AlignCenter);
    // The style sheet needs the corner radius in pixels, so the height is worked out from the font
    // first. With a font height of 13 and an insetY of 3 the capsule is 19 high and the radius 9;
    // integer division keeps it from exceeding half the height.
    const int height = label->fontMetrics().height() + 2 * insetY;
    label->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: %2px; padding: %3px %4px; }")
            .arg(fill.name(QColor::HexArgb))
            .arg(height / 2)
            .arg(insetY)
            .arg(insetX));
    return label;
}

} // namespace

LiveMeetingBanner::LiveMeetingBanner(MeetingItem meeting, std::function<void()> action, Clock& clock, QWidget* parent)
    : QAbstractButton(parent)
    , m_model(new LiveMeetingBannerModel(std::move(meeting), std::move(action), clock, this))
{
    setObjectName(QStringLiteral("dashboard.liveMeetingBanner"));
    setCursor(Qt::PointingHandCursor);
    const ColorScheme scheme = currentColorScheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);

    auto* indicator = new QWidget(this);
    // A fixed width keeps the title from shifting sideways as the duration text changes.
    indicator->setFixedWidth(70);
    auto* indicatorColumn = new QVBoxLayout(indicator);
    indicatorColumn->setContentsMargins(0, 0, 0, 0);
    indicatorColumn->setSpacing(4);
    indicatorColumn->addWidget(new LiveMeetingDot(indicator), 0, Qt::AlignHCenter);
    m_duration = plainTextLabel(m_model->durationText(), 14, QFont::Medium, primaryLabel(scheme), indicator);
    // Digits of equal width keep the centred time from jittering at each tick.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(14);
    mono.setWeight(QFont::Medium);
    m_duration->setFont(mono);
    m_duration->setAlignment(Qt::AlignCenter);
    indicatorColumn->addWidget(m_duration);
    row->addWidget(indicator, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // The meeting's own words, never looked up.
    m_title = plainTextLabel(m_model->meeting().title, 17, QFont::DemiBold, primaryLabel(scheme), this);
    titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    titleRow->addWidget(
        liveMeetingCapsule(localized("LIVE"), 10, QFont::Bold, systemRed(scheme), 8, 3, this), 0, Qt::AlignVCenter);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    m_participants = plainTextLabel(m_model->participantsText(), 13, QFont::Normal, secondaryLabel(scheme), this);
    texts->addWidget(m_participants);
    row->addLayout(texts);
    row->addStretch(1);
    row->addWidget(liveMeetingCapsule(localized("Open"), 13, QFont::DemiBold, systemBlue(scheme), 20, 10, this), 0,
        Qt::AlignVCenter);

    // One element: the children only draw, the card takes every click.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(m_model->accessibleName());
    setAccessibleDescription(LiveMeetingBannerModel::accessibleHint());

    // QAbstractButton also emits clicked for the space key, so keyboard use reaches the same
    // action.
    connect(this, &QAbstractButton::clicked, m_model, &LiveMeetingBannerModel::activate);
    connect(m_model, &LiveMeetingBannerModel::durationChanged, this,
        [this] { m_duration->setText(m_model->durationText()); });
}

QSize LiveMeetingBanner::sizeHint() const { return layout()->sizeHint(); }

void LiveMeetingBanner::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    m_model->startTimer();
}

void LiveMeetingBanner::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    // The model keeps its count while the card is hidden: stopped at 90 s, it carries on from 90 s
    // when shown again, however long that took.
    m_model->stopTimer();
}

void LiveMeetingBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = systemRed(currentColorScheme());
    QPainterPath shape;
    // Inset by half the pen width, so the border isn't cut off at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(shape, withOpacity(red, 0.08));
    painter.setPen(QPen(withOpacity(red, 0.2), 1));
    painter.drawPath(shape);
    // Pressing lays a second tint over fill and border. QAbstractButton repaints when its down
    // state changes, so no extra update is needed.
    if (isDown())
        painter.fillPath(shape, withOpacity(red, 0.05));
}

} // namespace corvane
