/*
 * Draws the transcript's title above a status line made of a symbol and a wording. The header
 * recomputes its display state when the phase or the pause changes and hands the new wording to
 * the fading label, which paints the old and new texts over each other while one animation runs.
 * Style changes go through the same refresh, without a fade.
 */
#include "realtime/ui/RealtimeStatusHeader.h"

#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeText.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {

// The point sizes are scaled by the style; the symbol's size is fixed.
constexpr double kRealtimeHeaderTitlePoints = 12;
constexpr double kRealtimeHeaderStatusPoints = 11;
constexpr int kRealtimeHeaderSymbolSize = 14;

QFont realtimeHeaderFont(const RealtimeStyle& style, double points, QFont::Weight weight, bool capped)
{
    QFont font = QApplication::font();
    font.setPointSizeF(style.scaled(points, capped));
    font.setWeight(weight);
    return font;
}

} // namespace

RealtimeFadingLabel::RealtimeFadingLabel(QWidget* parent)
    : QWidget(parent)
{
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        m_previous.clear();
        update();
    });
}

void RealtimeFadingLabel::setText(const QString& text, int durationMs)
{
    // The header refreshes on two signals, and this keeps a repeated wording from restarting or
    // cutting short a running fade.
    if (text == m_text)
        return;
    // Starting an animation that already runs does nothing in Qt, so a change in mid-fade has to
    // stop it first.
    m_fade->stop();
    // A change from A to B to C in mid-fade goes on from B; A is dropped at once. The first text
    // has nothing to fade from and shows immediately.
    m_previous = durationMs > 0 ? m_text : QString();
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    if (durationMs > 0 && !m_previous.isEmpty()) {
        m_progress = 0;
        m_fade->setDuration(durationMs);
        m_fade->start();
    } else {
        m_progress = 1;
    }
    update();
}

void RealtimeFadingLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

bool RealtimeFadingLabel::isFading() const { return m_fade->state() == QAbstractAnimation::Running; }

QSize RealtimeFadingLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Wide enough for both texts, so the outgoing one is not cut short while it fades.
    const int width = std::max(metrics.horizontalAdvance(m_text), metrics.horizontalAdvance(m_previous));
    return { width + 2, metrics.height() };
}

// A width of zero lets the layout squeeze the label; painting then elides the text.
QSize RealtimeFadingLabel::minimumSizeHint() const { return { 0, QFontMetrics(font()).height() }; }

void RealtimeFadingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    // At progress 0.25 the old text is drawn at opacity 0.75 and the new one at 0.25.
    if (!m_previous.isEmpty() && m_progress < 1) {
        painter.setOpacity(1 - m_progress);
        painter.setPen(m_color);
        painter.drawText(rect(), flags, fontMetrics().elidedText(m_previous, Qt::ElideRight, width()));
    }
    painter.setOpacity(m_progress);
    painter.setPen(m_color);
    painter.drawText(rect(), flags, shown);
}

RealtimeStatusHeader::RealtimeStatusHeader(
    RealtimePresentation& presentation, bool usesRecordingTitle, RealtimeStyle style, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_usesRecordingTitle(usesRecordingTitle)
    , m_style(std::move(style))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title());
    column->addWidget(m_title);
    m_statusLine = new QWidget(this);
    m_statusLine->setObjectName(QStringLiteral("recording.realtime.status"));
    auto* line = new QHBoxLayout(m_statusLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(7);
    m_symbol = new QLabel(m_statusLine);
    m_symbol->setFixedSize(kRealtimeHeaderSymbolSize, kRealtimeHeaderSymbolSize);
    line->addWidget(m_symbol);
    m_wording = new RealtimeFadingLabel(m_statusLine);
    line->addWidget(m_wording, 1);
    column->addWidget(m_statusLine);
    // The fixed vertical policy holds both rows at their hinted height when the header is given
    // more room.
    if (m_usesRecordingTitle) {
        m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_statusLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Fills in the symbol and wording for the current state, since the signals connected below
    // report only later changes.
    setStyle(m_style);
    connect(&m_presentation, &RealtimePresentation::phaseChanged, this, [this] { refresh(true); });
    connect(&m_presentation, &RealtimePresentation::isPausedChanged, this, [this] { refresh(true); });
}

QString RealtimeStatusHeader::title() const
{
    return realtimeText(m_usesRecordingTitle ? "realtime.recording_title" : "realtime.title");
}

QString RealtimeStatusHeader::wording() const { return m_wording->text(); }

QString RealtimeStatusHeader::symbolName() const { return QString::fromUtf8(realtimeDisplayStateLook(m_state).symbol); }

QColor RealtimeStatusHeader::symbolColor() const
{
    // The secondary tone leaves the switch and shares the final return.
    switch (realtimeDisplayStateLook(m_state).tone) {
    case RealtimeSymbolTone::accent:
        return m_style.accent;
    case RealtimeSymbolTone::green:
        return m_style.green;
    case RealtimeSymbolTone::secondary:
        break;
    }
    return m_style.secondary;
}

void RealtimeStatusHeader::setStyle(const RealtimeStyle& style)
{
    m_style = style;
    // The recording title's header keeps to standard sizes at the largest
    // text sizes, so it never crowds out the list.
    const bool capped = m_usesRecordingTitle;
    m_title->setFont(realtimeHeaderFont(m_style, kRealtimeHeaderTitlePoints, QFont::DemiBold, capped));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, m_style.primary);
    m_title->setPalette(palette);
    m_wording->setFont(realtimeHeaderFont(m_style, kRealtimeHeaderStatusPoints, QFont::Medium, capped));
    m_wording->setColor(m_style.secondary);
    // The symbol's pixmap is coloured from the style, so it has to be made again even when the
    // state is the same.
    refresh(false);
}

void RealtimeStatusHeader::refresh(bool animated)
{
    // Set first, because symbolName and symbolColor read it. The symbol changes at once; only the
    // wording fades.
    m_state = realtimeDisplayState(m_presentation);
    m_symbol->setPixmap(m_style.symbolPixmap(symbolName(), symbolColor(), kRealtimeHeaderSymbolSize));
    const QString wording = realtimeText(titleKey(m_state));
    // A duration of 0 swaps the text without a fade, as for a style change or when the style asks
    // for reduced motion.
    m_wording->setText(wording, animated && !m_style.reduceMotion ? wordingFadeMs : 0);
    // The line reads as its wording; the symbol says nothing more.
    m_statusLine->setAccessibleName(wording);
}

} // namespace corvane
