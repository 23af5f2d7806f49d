/*
 * Lays out the card that announces a coming meeting: a bell, the time left above the title, the
 * button for taking notes and a close button in one row. The constructor builds the parts and sets
 * their texts once, while applyTheme sets the colours and can run again when the theme changes.
 */
#include "app/overlay/MeetingReminderOverlayView.h"

#include "app/overlay/OverlayBadge.h"
#include "app/overlay/OverlayPlainButton.h"
#include "app/overlay/OverlayTextLabel.h"
#include "app/overlay/ReminderTakeNotesButton.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

// The base class is initialised first and copies the colour out of `accent`; the move into
// m_fixedAccent comes after it, so that order matters. An empty m_fixedAccent means the accent
// follows the colour scheme.
MeetingReminderOverlayView::MeetingReminderOverlayView(QString meetingTitle, int minutesBefore,
    std::optional<QString> meetingLink, std::function<void()> onStart, std::function<void()> onJoinAndStart,
    std::function<void()> onJoinMeeting, std::function<void()> onDismiss, std::optional<QColor> accent,
    QWidget* parent)
    : OverlayCard(accent.value_or(systemBlue(currentColorScheme())), parent)
    , m_fixedAccent(std::move(accent))
{
    setPadding(QMargins(14, 10, 14, 10));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    m_bell = new OverlayBadge(32, this);
    m_bell->setSymbol(QStringLiteral("bell.fill"), 15);
    row->addWidget(m_bell, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_minutes = new OverlayTextLabel(this);
    m_minutes->setTextFont(uiFont(13, QFont::DemiBold));
    m_minutes->setText(minutesPhrase(minutesBefore));
    texts->addWidget(m_minutes);
    m_title = new OverlayTextLabel(this);
    m_title->setTextFont(uiFont(11));
    m_title->setText(meetingTitle);
    // One line of limited width keeps a long title from stretching the card.
    m_title->setMaxLines(1);
    m_title->setPreferredMaxWidth(titleMaxWidth);
    texts->addWidget(m_title);
    row->addLayout(texts);

    // At least 12 between the texts and the button: the row's spacing.
    row->addStretch(1);

    m_takeNotes = new ReminderTakeNotesButton(std::move(meetingLink), std::move(onStart), std::move(onJoinAndStart),
        std::move(onJoinMeeting), false, this);
    row->addWidget(m_takeNotes, 0, Qt::AlignVCenter);

    m_close = OverlayPlainButton::closeButton(this, std::move(onDismiss));
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    // Comes last because applyTheme uses the bell, both labels and the close button without
    // checking them for null.
    refreshTheme();
}

MeetingReminderOverlayView::~MeetingReminderOverlayView() = default;

// Zero and one have wordings of their own; 10 gives "Meeting in 10 min". The constructor calls
// this once, so the text does not count down while the card is up.
QString MeetingReminderOverlayView::minutesPhrase(int minutesBefore)
{
    if (minutesBefore == 0)
        return localized("overlay.meeting_starting_now", "Meeting starting now");
    if (minutesBefore == 1)
        return localized("overlay.meeting_in_1_minute", "Meeting in 1 minute");
    return localizedFormat("Meeting in %lld min", { QString::number(minutesBefore) });
}

void MeetingReminderOverlayView::applyTheme(const OverlayTheme& theme)
{
    // Must come before the bell is coloured, since accent() is read back for its fill and symbol.
    // A colour given to the constructor wins; otherwise the blue is chosen anew for the theme's
    // scheme.
    setAccent(m_fixedAccent.value_or(systemBlue(theme.colorScheme)));
    m_bell->setFill(withOpacity(accent(), 0.15));
    m_bell->setSymbolColor(accent());
    m_minutes->setColor(theme.primaryText());
    m_title->setColor(theme.secondaryText());
    m_close->setForeground(theme.secondaryText());
    m_close->setCircleFill(theme.controlFill());
}

} // namespace corvane
