#include "app/overlay/CombinedMeetingReminderOverlayView.h"

#include "app/overlay/OverlayBadge.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/ReminderTakeNotesButton.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <set>

namespace corvane {

namespace {

// A flat shape in one colour: the rows' dots and the heading's divider.
class CombinedReminderShape final : public QWidget {
public:
    CombinedReminderShape(bool round, QWidget* parent)
        : QWidget(parent)
        , m_round(round)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        if (m_round)
            painter.drawEllipse(QRectF(rect()));
        else
            painter.drawRect(rect());
    }

private:
    bool m_round;
    QColor m_color;
};

} // namespace

CombinedMeetingReminderOverlayView::CombinedMeetingReminderOverlayView(QList<PendingMeetingReminder> reminders,
    std::function<void(const PendingMeetingReminder&)> onStart,
    std::function<void(const PendingMeetingReminder&)> onJoinAndStart,
    std::function<void(const QString& link)> onJoinMeeting, std::function<void()> onDismiss,
    std::optional<QColor> accent, QWidget* parent)
    : OverlayCard(accent.value_or(systemBlue(currentColorScheme())), parent)
    , m_reminders(std::move(reminders))
    , m_fixedAccent(std::move(accent))
{
    setPadding(QMargins(0, 0, 0, 6));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 8);
    header->setSpacing(10);
    m_bell = new OverlayBadge(28, this);
    m_bell->setSymbol(QStringLiteral("bell.fill"), 13);
    header->addWidget(m_bell, 0, Qt::AlignVCenter);
    m_heading = new OverlayTextLabel(this);
    m_heading->setTextFont(uiFont(13, QFont::DemiBold));
    m_heading->setText(heading(m_reminders));
    m_heading->setMaxLines(1);
    header->addWidget(m_heading, 0, Qt::AlignVCenter);
    // 10 of spacing and this keep at least 8 before the close button.
    header->addStretch(1);
    m_close = OverlayPlainButton::closeButton(this, std::move(onDismiss));
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(14, 0, 14, 0);
    auto* divider = new CombinedReminderShape(false, this);
    divider->setFixedHeight(1);
    m_divider = divider;
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 4);
    rows->setSpacing(0);
    // Each row's buttons hold their reminder by value: the list may change
    // in the controller while the card is still up.
    auto startShared = std::make_shared<std::function<void(const PendingMeetingReminder&)>>(std::move(onStart));
    auto joinShared = std::make_shared<std::function<void(const PendingMeetingReminder&)>>(std::move(onJoinAndStart));
    auto linkShared = std::make_shared<std::function<void(const QString&)>>(std::move(onJoinMeeting));
    for (const PendingMeetingReminder& reminder : m_reminders) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(14, 6, 14, 6);
        line->setSpacing(8);
        Row row;
        auto* dot = new CombinedReminderShape(true, this);
        dot->setFixedSize(5, 5);
        row.dot = dot;
        line->addWidget(dot, 0, Qt::AlignVCenter);
        row.title = new OverlayTextLabel(this);
        row.title->setTextFont(uiFont(12, QFont::Medium));
        row.title->setText(reminder.title);
        row.title->setMaxLines(1);
        row.title->setPreferredMaxWidth(rowTitleMaxWidth);
        line->addWidget(row.title, 0, Qt::AlignVCenter);
        row.minutes = new OverlayTextLabel(this);
        row.minutes->setTextFont(uiFont(11));
        row.minutes->setText(rowMinutesPhrase(reminder.minutesBefore));
        row.minutes->setMaxLines(1);
        line->addWidget(row.minutes, 0, Qt::AlignVCenter);
        // The row's spacing keeps more than 4 before the button.
        line->addStretch(1);
        row.takeNotes = new ReminderTakeNotesButton(
            reminder.meetingLink,
            [startShared, reminder] {
                if (*startShared)
                    (*startShared)(reminder);
            },
            [joinShared, reminder] {
                if (*joinShared)
                    (*joinShared)(reminder);
            },
            [linkShared, link = reminder.meetingLink] {
                // A row without a link offers no join; nothing to do then.
                if (link && *linkShared)
                    (*linkShared)(*link);
            },
            true, this);
        line->addWidget(row.takeNotes, 0, Qt::AlignVCenter);
        rows->addLayout(line);
        m_rows << row;
    }
    column->addLayout(rows);
    refreshTheme();
}

CombinedMeetingReminderOverlayView::~CombinedMeetingReminderOverlayView() = default;

QString CombinedMeetingReminderOverlayView::heading(const QList<PendingMeetingReminder>& reminders)
{
    const QString count = QString::number(reminders.size());
    std::set<int> leadTimes;
    for (const PendingMeetingReminder& reminder : reminders)
        leadTimes.insert(reminder.minutesBefore);
    if (leadTimes.size() == 1 && !reminders.isEmpty()) {
        const int minutes = reminders.first().minutesBefore;
        if (minutes != 0)
            return localizedFormat("%lld meetings in %lld min", { count, QString::number(minutes) });
        return localizedFormat("%lld meetings starting now", { count });
    }
    return localizedFormat("%lld upcoming meetings", { count });
}

QString CombinedMeetingReminderOverlayView::rowMinutesPhrase(int minutesBefore)
{
    if (minutesBefore == 1)
        return localized("in 1 min");
    if (minutesBefore == 0)
        return localized("starting");
    return localizedFormat("in %lld min", { QString::number(minutesBefore) });
}

void CombinedMeetingReminderOverlayView::applyTheme(const OverlayTheme& theme)
{
    setAccent(m_fixedAccent.value_or(systemBlue(theme.colorScheme)));
    const bool dark = theme.colorScheme == ColorScheme::dark;
    m_bell->setFill(withOpacity(accent(), 0.15));
    m_bell->setSymbolColor(accent());
    m_heading->setColor(theme.primaryText());
    m_close->setForeground(theme.secondaryText());
    m_close->setCircleFill(theme.controlFill());
    static_cast<CombinedReminderShape*>(m_divider)
        ->setColor(dark ? QColor::fromRgbF(0, 0, 0, 0.08f) : QColor::fromRgbF(1, 1, 1, 0.12f));
    for (const Row& row : m_rows) {
        static_cast<CombinedReminderShape*>(row.dot)->setColor(accent());
        row.title->setColor(theme.primaryText());
        row.minutes->setColor(theme.secondaryText());
    }
}

} // namespace corvane
