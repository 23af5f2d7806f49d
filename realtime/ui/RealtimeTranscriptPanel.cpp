/*
 * Lays out the transcript card and keeps it in step with the presentation. The presentation's
 * signals lead to refresh(), which shows or hides the content, or to setExpanded(), which owns the
 * opening and closing of the larger window. A style change is passed on to the header, the
 * viewport and, if open, the larger window, and ends in refresh() too. Activity decides
 * everything: an inactive presentation hides the content, removes the padding, paints no card and
 * closes the larger window.
 */
#include "realtime/ui/RealtimeTranscriptPanel.h"

#include "realtime/ui/RealtimeExpandedTranscript.h"
#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeStatusHeader.h"
#include "realtime/ui/RealtimeText.h"
#include "realtime/ui/RealtimeTranscriptViewport.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The icon's side in the button; setStyle() asks for a pixmap twice as large, 30 for 15, so that
// it has detail to spare when scaled down.
constexpr int kRealtimePanelExpandSymbolSize = 15;

} // namespace

RealtimeTranscriptPanel::RealtimeTranscriptPanel(
    RealtimePresentation& presentation, bool fillsAvailableHeight, bool showsCard, RealtimeStyle style, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_fillsAvailableHeight(fillsAvailableHeight)
    , m_showsCard(showsCard)
    , m_style(std::move(style))
{
    setObjectName(QStringLiteral("recording.realtime.transcript"));
    setAccessibleName(realtimeText(fillsAvailableHeight ? "realtime.recording_title" : "realtime.title"));
    auto* outer = new QVBoxLayout(this);
    const int padding = showsCard ? cardPadding : 0;
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(0);
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_header = new RealtimeStatusHeader(m_presentation, fillsAvailableHeight, m_style, m_content);
    row->addWidget(m_header, 1, Qt::AlignVCenter);
    m_expand = new QToolButton(m_content);
    m_expand->setObjectName(QStringLiteral("recording.realtime.expand"));
    m_expand->setAutoRaise(true);
    m_expand->setMinimumSize(44, 44);
    m_expand->setCursor(Qt::PointingHandCursor);
    m_expand->setAccessibleName(realtimeText("realtime.expand"));
    m_expand->setAccessibleDescription(realtimeText("realtime.expand_hint"));
    m_expand->setToolTip(realtimeText("realtime.expand"));
    m_expand->setIconSize(QSize(kRealtimePanelExpandSymbolSize, kRealtimePanelExpandSymbolSize));
    connect(m_expand, &QToolButton::clicked, this, [this] { setExpanded(true); });
    row->addWidget(m_expand, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_viewport = new RealtimeTranscriptViewport(m_presentation, false, fillsAvailableHeight, m_style, m_content);
    // When the panel fills its space the list takes the spare height; otherwise the viewport keeps
    // its own height, and the Maximum size policy below stops the panel from growing past its
    // content.
    column->addWidget(m_viewport, fillsAvailableHeight ? 1 : 0);
    if (!fillsAvailableHeight)
        column->addStretch(0);
    outer->addWidget(m_content);
    if (fillsAvailableHeight)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // A larger window opened for one recording is not carried over to the next.
    connect(&m_presentation, &RealtimePresentation::recordingIDChanged, this, [this] { setExpanded(false); });
    connect(&m_presentation, &RealtimePresentation::isActiveChanged, this, &RealtimeTranscriptPanel::refresh);
    connect(&m_presentation, &RealtimePresentation::turnsChanged, this, &RealtimeTranscriptPanel::refresh);
    // Passing m_style to itself changes no value; the call is made for the rest of setStyle(),
    // which sets the icon and runs the first refresh(). It needs the header, button and viewport
    // to exist.
    setStyle(m_style);
}

// Runs while the panel's members are still alive. With no larger window open the pointer is null
// and the delete does nothing.
RealtimeTranscriptPanel::~RealtimeTranscriptPanel() { delete m_sheet; }

double RealtimeTranscriptPanel::borderOpacity(bool showsCard, RealtimeContrast contrast)
{
    if (!showsCard)
        return 0;
    return contrast == RealtimeContrast::increased ? 0.25 : 0.08;
}

RealtimeExpandedTranscript* RealtimeTranscriptPanel::expandedTranscript() const { return m_sheet.data(); }

bool RealtimeTranscriptPanel::isDrawn() const { return m_presentation.isActive(); }

void RealtimeTranscriptPanel::setStyle(const RealtimeStyle& style)
{
    m_style = style;
    m_header->setStyle(style);
    m_viewport->setStyle(style);
    m_expand->setIcon(QIcon(m_style.symbolPixmap(
        QStringLiteral("arrow.up.left.and.arrow.down.right"), m_style.secondary, kRealtimePanelExpandSymbolSize * 2)));
    if (m_sheet)
        m_sheet->setStyle(style);
    refresh();
    update();
}

// Opening is refused while the panel is inactive, but closing is let through, since refresh()
// relies on it once activity has ended. A call that changes nothing returns early, so refresh()
// can ask to close as often as it likes.
void RealtimeTranscriptPanel::setExpanded(bool expanded)
{
    if (expanded && !isDrawn())
        return;
    if (expanded == m_isExpanded)
        return;
    m_isExpanded = expanded;
    if (expanded) {
        m_sheet = new RealtimeExpandedTranscript(m_presentation, m_style, this);
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Done, Esc and the window's own close all end here.
        connect(m_sheet, &QDialog::finished, this, [this] {
            // Resetting the flag here lets the button open a new window after the user has closed
            // this one.
            m_isExpanded = false;
            if (m_sheet)
                m_sheet->deleteLater();
            m_sheet = nullptr;
        });
        m_sheet->open();
    } else if (m_sheet) {
        RealtimeExpandedTranscript* sheet = m_sheet;
        // Cleared before close(), because closing can run the finished handler above at once; it
        // then finds no window and leaves the deletion to this branch. The local pointer stays
        // valid after close(), as deletion on close is deferred to the event loop.
        m_sheet = nullptr;
        sheet->close();
        sheet->deleteLater();
    }
}

void RealtimeTranscriptPanel::refresh()
{
    const bool drawn = isDrawn();
    m_content->setVisible(drawn);
    // Without the content, the padding alone would still take up room: 16 on each side, so 32 in
    // height.
    const int padding = drawn && m_showsCard ? cardPadding : 0;
    layout()->setContentsMargins(padding, padding, padding, padding);
    // With no turns yet there is nothing to enlarge, so the button waits for the first one.
    m_expand->setVisible(drawn && !m_presentation.turns().isEmpty());
    if (!drawn)
        setExpanded(false);
    update();
}

void RealtimeTranscriptPanel::paintEvent(QPaintEvent*)
{
    if (!isDrawn() || !m_showsCard)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stroked inside the edge: the line's outer side lies on the card's.
    const QRectF card = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(shape, m_style.controlBackground);
    QColor line = m_style.primary;
    line.setAlphaF(float(borderOpacity()));
    QPen pen(line, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 reaches 0.5 to each side of its path. Moving the path in by 0.5 and using
    // radius 17.5 puts the line's outer edge exactly on the filled shape with radius 18.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

} // namespace corvane
