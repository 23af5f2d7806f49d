/*
 * Draws one recording as a capsule with a play control, times, status symbols and a trimmed badge,
 * and turns clicks, hovering and the context menu into calls on its model. The parts are not child
 * widgets: one layout pass computes their rectangles from the model's state, and painting, size
 * hint, clicks and tooltips all work from it, so what is seen and what reacts agree. The chip
 * stores no state of its own beyond the reference to the model, which must outlive it. A state
 * change in the model triggers a new size and a repaint.
 */
#include "app/ui/note/RecordingChip.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/note/RecordingChipAccessible.h"
#include "app/ui/note/RecordingChipView.h"
#include "core/util/Localized.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace corvane {

namespace {

constexpr qreal kHeight = 34; // 22-point buttons with 6 points above and below
constexpr qreal kSpacing = 6;

qreal advance(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

void drawSpinner(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(rect.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
    painter.restore();
}

} // namespace

RecordingChip::RecordingChip(RecordingChipView& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    RecordingChipAccessible::install();
    setObjectName(QStringLiteral("note.recording.chip"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // New state can change the texts and symbols and so the width. With a fixed size policy the
    // chip follows its size hint, so the parent layout has to be told to ask again; a theme change
    // needs only a repaint.
    connect(&m_model, &RecordingChipView::stateChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Places the parts from left to right with a running x, each centred vertically. A part that is
// absent keeps its null rectangle, which contains no point, so hit tests need no separate check
// for it. With a play button, x starts at 10, the button covers 10 to 32, and the time begins at
// 38.
RecordingChip::Layout RecordingChip::layout() const
{
    using State = RecordingChipState;
    const State& s = m_model.state();
    Layout l;
    qreal x = 10;
    const qreal mid = kHeight / 2;
    auto place = [&](qreal w, qreal h) {
        const QRectF r(x, mid - h / 2, w, h);
        x += w + kSpacing;
        return r;
    };
    switch (s.play) {
    case State::Play::hidden:
        break;
    case State::Play::spinner:
        l.play = place(12, 12);
        break;
    case State::Play::unavailableLocally:
    case State::Play::unavailable:
        l.play = place(8, 8);
        break;
    case State::Play::download:
    case State::Play::play:
        l.play = place(22, 22);
        break;
    }
    // Widths are measured with the same fonts that paintEvent sets; change them in both places, or
    // the texts will no longer fit their rectangles.
    l.time = place(advance(uiFont(11, QFont::Medium), s.timeText), 14);
    l.dot = place(advance(uiFont(11), QStringLiteral("·")), 14);
    l.length = place(advance(uiFont(11), s.lengthText), 14);
    // Status group: problem then transcription, 4 apart.
    const qreal groupStart = x;
    // The group has its own cursor because its gap is 4, not kSpacing. Comparing gx with
    // groupStart later tells whether anything was placed.
    qreal gx = x;
    auto placeInGroup = [&](qreal w, qreal h) {
        const QRectF r(gx, mid - h / 2, w, h);
        gx += w + 4;
        return r;
    };
    if (s.audioProblem == State::AudioProblem::fileNotFound)
        l.problem = placeInGroup(8, 8);
    else if (s.audioProblem == State::AudioProblem::saving) {
        l.problem = placeInGroup(10, 10);
        // Narrows the gap between the spinner and its text from 4 to 3.
        gx -= 1;
        l.problemText = placeInGroup(advance(uiFont(9), localized("Saving...")), 12);
    }
    switch (s.transcription) {
    case State::Transcription::none:
        break;
    case State::Transcription::inProgress:
        l.transcription = placeInGroup(10, 10);
        l.transcriptionText = placeInGroup(advance(uiFont(9), s.transcriptionText), 12);
        break;
    case State::Transcription::enhancing:
        // One rectangle for two drawings: a spinner 10 wide, a gap of 3 and a symbol 8 wide.
        // paintEvent relies on this when it draws the symbol 13 from the left edge.
        l.transcription = placeInGroup(10 + 3 + 8, 10);
        break;
    // Every remaining state is a single symbol in a 9 by 9 box. A newly added state would get this
    // space by default, but shows nothing until paintEvent has a case for it.
    default:
        l.transcription = placeInGroup(9, 9);
        break;
    }
    // Swaps the group's trailing gap for the normal one. If the group starts at 100 with one
    // 9-wide symbol, gx is 113 and x becomes 115, which is 6 past the symbol's end at 109. An
    // empty group leaves x alone, so no double gap appears.
    if (gx > groupStart)
        x = gx - 4 + kSpacing;
    if (s.trimmed)
        l.badge = place(10 + 11, 14);
    // Takes off the gap after the last part and adds a right margin of 10, equal to the left one.
    l.width = x - kSpacing + 10;
    return l;
}

QRectF RecordingChip::playRect() const { return layout().play; }
QRectF RecordingChip::transcriptionRect() const { return layout().transcription; }

QSize RecordingChip::sizeHint() const { return QSizeF(layout().width, kHeight).toSize(); }

void RecordingChip::paintEvent(QPaintEvent*)
{
    using State = RecordingChipState;
    const ColorScheme scheme = Theme::shared().colorScheme();
    const State& s = m_model.state();
    const Layout l = layout();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the 1-wide outline falls on whole pixels and is not cut off at
    // the widget's edge. Half the height as corner radius gives the round ends.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    p.fillPath(capsule, withOpacity(primary, 0.04));
    p.setPen(
        QPen(scheme == ColorScheme::dark ? QColor::fromRgbF(1, 1, 1, 0.09f) : QColor::fromRgbF(0, 0, 0, 0.07f), 1));
    p.drawPath(capsule);

    // Centres the symbol in its box, so its size is independent of the clickable area: an 8-wide
    // download symbol in the button from 10 to 32 covers 17 to 25.
    auto symbolIn = [&](const QRectF& r, qreal size, const QString& name, const QColor& color) {
        IconRegistry::paint(p, QRectF(r.center().x() - size / 2, r.center().y() - size / 2, size, size), name, color);
    };
    auto circleFill = [&](const QRectF& r) {
        QPainterPath c;
        c.addEllipse(r);
        p.fillPath(c, withOpacity(primary, 0.055));
    };
    switch (s.play) {
    case State::Play::hidden:
        break;
    case State::Play::spinner:
        drawSpinner(p, l.play, secondary);
        break;
    case State::Play::unavailableLocally:
    case State::Play::unavailable:
        symbolIn(l.play, 8, s.playSymbol, withOpacity(secondary, 0.3));
        break;
    case State::Play::download:
        circleFill(l.play);
        symbolIn(l.play, 8, s.playSymbol, RecordingChipView::blue(scheme));
        break;
    case State::Play::play:
        circleFill(l.play);
        symbolIn(l.play, 9, s.playSymbol, primary);
        break;
    }
    p.setFont(uiFont(11, QFont::Medium));
    p.setPen(primary);
    p.drawText(l.time, Qt::AlignVCenter | Qt::AlignLeft, s.timeText);
    p.setFont(uiFont(11));
    p.setPen(withOpacity(primary, 0.25));
    p.drawText(l.dot, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("·"));
    p.setPen(secondary);
    p.drawText(l.length, Qt::AlignVCenter | Qt::AlignLeft, s.lengthText);

    if (s.audioProblem == State::AudioProblem::fileNotFound)
        symbolIn(l.problem, 8, QStringLiteral("exclamationmark.triangle.fill"), RecordingChipView::amber(scheme));
    else if (s.audioProblem == State::AudioProblem::saving) {
        drawSpinner(p, l.problem, secondary);
        p.setFont(uiFont(9));
        p.setPen(secondary);
        p.drawText(l.problemText, Qt::AlignVCenter | Qt::AlignLeft, localized("Saving..."));
    }
    switch (s.transcription) {
    case State::Transcription::none:
        break;
    case State::Transcription::start:
        symbolIn(l.transcription, 9, s.transcriptionSymbol, RecordingChipView::blue(scheme));
        break;
    case State::Transcription::pending:
        symbolIn(l.transcription, 8, s.transcriptionSymbol, secondary);
        break;
    case State::Transcription::inProgress:
        drawSpinner(p, l.transcription, secondary);
        p.setFont(uiFont(9));
        p.setPen(secondary);
        p.drawText(l.transcriptionText, Qt::AlignVCenter | Qt::AlignLeft, s.transcriptionText);
        break;
    case State::Transcription::enhancing:
        // Splits the 21-wide box from the layout into the spinner's 10 and the symbol's 8, which
        // starts after the gap of 3.
        drawSpinner(p, QRectF(l.transcription.topLeft(), QSizeF(10, 10)), secondary);
        symbolIn(QRectF(l.transcription.left() + 13, l.transcription.top(), 8, 10), 8, s.transcriptionSymbol,
            RecordingChipView::purple(scheme));
        break;
    case State::Transcription::completed:
        symbolIn(l.transcription, 8, s.transcriptionSymbol, RecordingChipView::green(scheme));
        break;
    case State::Transcription::enhanced:
        symbolIn(l.transcription, 9, s.transcriptionSymbol, RecordingChipView::purple(scheme));
        break;
    case State::Transcription::failed:
        symbolIn(l.transcription, 9, s.transcriptionSymbol, RecordingChipView::red(scheme));
        break;
    }
    if (s.trimmed) {
        QPainterPath badge;
        badge.addRoundedRect(l.badge, l.badge.height() / 2, l.badge.height() / 2);
        p.fillPath(badge, withOpacity(primary, 0.055));
        symbolIn(l.badge, 10, QStringLiteral("scissors"), RecordingChipView::blue(scheme));
    }
}

// Acts on release of the left button. A click on the play or transcription part is consumed even
// when its state offers no action; clicks elsewhere go to the base class.
void RecordingChip::mouseReleaseEvent(QMouseEvent* event)
{
    using State = RecordingChipState;
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const State& s = m_model.state();
    const Layout l = layout();
    const QPointF pos = event->position();
    if (l.play.contains(pos)) {
        if (s.play == State::Play::play)
            m_model.togglePlayback();
        else if (s.play == State::Play::download && s.availablePath)
            m_model.downloadAndPlay(*s.availablePath);
        return;
    }
    if (l.transcription.contains(pos)) {
        // Only these two states start a transcription, so a click while one is pending, running or
        // finished does not request another.
        if (s.transcription == State::Transcription::start)
            m_model.startTranscription("Starting transcription for recording %s");
        else if (s.transcription == State::Transcription::failed)
            m_model.startTranscription("Retrying transcription for recording %s");
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RecordingChip::contextMenuEvent(QContextMenuEvent* event)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QMenu menu(this);
    // The menu is built anew for each request and so matches the model's present state.
    for (const RecordingChipMenuItem& item : m_model.menuItems()) {
        if (item.dividerBefore)
            menu.addSeparator();
        QAction* action = menu.addAction(IconRegistry::icon(item.symbol, primaryLabel(scheme)), item.title);
        // Copied because item is valid only within its loop pass, while the action fires later,
        // during exec. Since exec blocks until the menu closes, the menu can live on the stack.
        const auto which = item.action;
        connect(action, &QAction::triggered, this, [this, which] { m_model.runMenuAction(which); });
    }
    menu.exec(event->globalPos());
}

bool RecordingChip::event(QEvent* event)
{
    // The whole chip is one widget, so the tooltip is chosen by the pointer's position rather than
    // set as a widget property.
    if (event->type() == QEvent::ToolTip) {
        using State = RecordingChipState;
        auto* help = static_cast<QHelpEvent*>(event);
        const State& s = m_model.state();
        const Layout l = layout();
        QString tip;
        if (l.play.contains(help->pos()))
            tip = s.playTooltip;
        else if (l.problem.contains(help->pos()) && s.audioProblem == State::AudioProblem::fileNotFound)
            tip = localized("Audio file not found");
        else if (l.transcription.united(l.transcriptionText).contains(help->pos()))
            tip = s.transcriptionTooltip;
        else if (l.badge.contains(help->pos()))
            tip = localized("recording.badge_trimmed_local", "Trimmed on this computer");
        // Over a part without a tip, the one still showing from another part is taken away.
        // Returning true ends handling here, so the base class shows no tooltip of its own.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), PlainText::toolTip(tip), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace corvane
