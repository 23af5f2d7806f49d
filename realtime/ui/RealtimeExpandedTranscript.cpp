/*
 * Builds a dialog from a title row, a status header and a transcript list, the last two fed by the
 * same presentation. The presentation is held by reference and must outlive the dialog. A later
 * style change is passed on to both children.
 */
#include "realtime/ui/RealtimeExpandedTranscript.h"

#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeStatusHeader.h"
#include "realtime/ui/RealtimeText.h"
#include "realtime/ui/RealtimeTranscriptViewport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

RealtimeExpandedTranscript::RealtimeExpandedTranscript(
    RealtimePresentation& presentation, RealtimeStyle style, QWidget* parent)
    : QDialog(parent)
    , m_presentation(presentation)
    , m_style(std::move(style))
{
    setObjectName(QStringLiteral("recording.realtime.expanded"));
    setWindowTitle(realtimeText("realtime.expanded_title"));
    setMinimumSize(420, 380);
    resize(540, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    m_done = new QPushButton(realtimeText("realtime.done"), this);
    m_done->setObjectName(QStringLiteral("recording.realtime.done"));
    m_done->setMinimumSize(44, 44);
    // Qt makes buttons in a dialog auto-default, and Enter pressed elsewhere in the window could
    // then close it.
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    auto* title = new QLabel(realtimeText("realtime.expanded_title"), this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = QApplication::font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    top->addWidget(title, 1);
    top->addWidget(m_done);
    column->addLayout(top);

    // With false the header takes its plain title and its text sizes are not capped.
    m_header = new RealtimeStatusHeader(m_presentation, false, m_style, this);
    column->addWidget(m_header);
    // Comes last because it appends to the column, which puts the list below the header.
    makeViewport();
}

void RealtimeExpandedTranscript::makeViewport()
{
    m_viewport = new RealtimeTranscriptViewport(m_presentation, true, false, m_style, this);
    layout()->addWidget(m_viewport);
    // The cast holds because the constructor installed a QVBoxLayout. No other item has a stretch
    // factor, so the list takes the extra height.
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(m_viewport, 1);
}

void RealtimeExpandedTranscript::setStyle(const RealtimeStyle& style)
{
    m_style = style;
    m_header->setStyle(style);
    m_viewport->setStyle(style);
}

} // namespace corvane
