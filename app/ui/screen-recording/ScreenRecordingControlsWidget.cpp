/*
 * Keeps six prebuilt pages in one widget and shows the one that fits the current recording phase.
 * apply() is the way in: it stores the view, asks a ScreenRecordingControlsViewModel for look and
 * content, fills the page in view, then settles shortcuts, timer, margins and colours in that
 * order. restyle() also runs on a theme change, so it works from the stored look alone. While
 * recording, a single-shot timer alternates tick() and scheduleTick(). The host reads
 * fittingSize() and shape() after an apply, as both depend on the look it stored.
 */
#include "app/ui/screen-recording/ScreenRecordingControlsWidget.h"
#include "app/ui/screen-recording/ScreenRecordingIslandParts.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/screen-recording/ScreenRecordingControlsPlacement.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "app/ui/screen-recording/ScreenRecordingPermissionGuide.h"
#include "core/util/LocalizedText.h"
#include "platform/bundle/Bundle.h"
#include "platform/session/SessionCapabilities.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

using Look = ScreenRecordingControlsViewModel::Look;
using Content = ScreenRecordingControlsViewModel::Content;

} // namespace

ScreenRecordingControlsWidget::ScreenRecordingControlsWidget(const ScreenRecordingControlsView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("screenRecording.controls"));
    // paintEvent() fills just the rounded shape, so the corners outside it have to stay
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    // The layout must not force a minimum size on the widget: the size wanted is given by
    // fittingSize().
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    buildOptions();
    buildRecordingBar();
    buildProgress();
    buildResult();
    buildFailure();
    m_guide = new ScreenRecordingPermissionGuide(ScreenRecordingPermissionGuide::Inputs(), this);
    m_layout->addWidget(m_guide);
    // Hidden explicitly, so a page stays hidden when the island itself is shown, until apply()
    // picks it.
    for (QWidget* page : { m_options, m_recordingBar, m_progress, m_result, m_failure, static_cast<QWidget*>(m_guide) })
        page->hide();

    m_tickTimer = new QTimer(this);
    // Single shot, because each timeout works out a new delay; a repeating interval would add up
    // its lateness.
    m_tickTimer->setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent, some 50 ms in a second, which would
    // show as an uneven clock.
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    connect(m_tickTimer, &QTimer::timeout, this, [this] {
        tick();
        scheduleTick();
    });
    connect(&Theme::shared(), &Theme::changed, this, &ScreenRecordingControlsWidget::restyle);
    // Has to come last: it reaches into the pages, the guide and the tick timer created above.
    apply(view);
}

ScreenRecordingControlsWidget::~ScreenRecordingControlsWidget() = default;

void ScreenRecordingControlsWidget::apply(const ScreenRecordingControlsView& view)
{
    // Stored first, since timerText() and scheduleTick() read m_view and not the argument.
    m_view = view;
    const ScreenRecordingControlsViewModel model(m_view);
    const Look look = model.look();
    const Content content = model.content();
    const bool lookChanged = look != m_look;
    m_look = look;
    m_content = content;

    island::setShown(m_options, content == Content::options);
    island::setShown(m_recordingBar, content == Content::recordingBar);
    island::setShown(m_progress, content == Content::progress);
    island::setShown(m_result, content == Content::result);
    island::setShown(m_failure, content == Content::failure);
    island::setShown(m_guide, content == Content::permissionGuide);
    switch (content) {
    case Content::options:
        applyOptions();
        break;
    case Content::recordingBar:
        applyRecordingBar();
        break;
    case Content::progress:
        applyProgress();
        break;
    case Content::result:
        applyResult();
        break;
    case Content::failure:
        applyFailure();
        break;
    case Content::permissionGuide:
        applyGuide();
        break;
    case Content::nothing:
        break;
    }
    // Keys only for the page in view: two pages' Return would cancel each other out.
    for (QShortcut* shortcut : findChildren<QShortcut*>()) {
        // A shortcut belongs to the widget it was created on. isVisibleTo(this) asks whether that
        // widget would show once the island does, so the answer is right even before the island is
        // on screen.
        const auto* owner = qobject_cast<QWidget*>(shortcut->parent());
        const bool active = owner && !owner->isHidden() && owner->isVisibleTo(this);
        if (shortcut->isEnabled() != active)
            shortcut->setEnabled(active);
    }
    // A timer that is already running keeps its pending second, so frequent applies during a
    // recording cannot keep pushing the next tick away.
    if (content != Content::recordingBar || !m_view.state.startedAt)
        m_tickTimer->stop();
    else if (!m_tickTimer->isActive())
        scheduleTick();

    switch (look) {
    case Look::darkIsland:
        m_layout->setContentsMargins(18, 18, 18, 18);
        break;
    case Look::lightCard:
        m_layout->setContentsMargins(16, 16, 16, 16);
        break;
    case Look::capsule:
        m_layout->setContentsMargins(14, 8, 14, 8);
        break;
    }
    // m_look starts as lightCard, so a first view with that look counts as unchanged; m_styled
    // makes sure the colours are set that first time too.
    if (lookChanged || !m_styled)
        restyle();
    island::invalidateLayouts(m_layout);
    update();
}

void ScreenRecordingControlsWidget::layoutGroups()
{
    // Each group sits in one row when its buttons fit the island's width.
    const int available = islandWidth - 2 * 18;
    // Adds up the preferred widths of the widgets that are not hidden, plus 12 between neighbours.
    // Buttons of 150 and 170 need 332, more than the 324 available (360 less 18 on each side), so
    // that group turns narrow. With none shown the gap count is held at 0.
    const auto needed = [](std::initializer_list<QWidget*> widgets) {
        int width = 0;
        int count = 0;
        for (QWidget* w : widgets)
            if (!w->isHidden()) {
                width += w->sizeHint().width();
                ++count;
            }
        return width + std::max(0, count - 1) * 12;
    };
    const bool firstNarrow = needed({ m_save, m_preview }) > available;
    const bool secondNarrow = needed({ m_edit, m_copyAgain, m_more }) > available;
    // Both flags start as false, the same as a wide result, so an empty grid is what tells that
    // nothing has been placed yet.
    const bool placed = m_firstGroup->count() > 0;
    if (placed && firstNarrow == m_firstNarrow && secondNarrow == m_secondNarrow)
        return;
    m_firstNarrow = firstNarrow;
    m_secondNarrow = secondNarrow;
    // takeAt() hands over the layout item, which must be deleted here; the button in it belongs to
    // its parent widget and lives on to be placed again.
    for (QGridLayout* group : { m_firstGroup, m_secondGroup })
        while (QLayoutItem* item = group->takeAt(0))
            delete item;
    if (firstNarrow) {
        m_firstGroup->addWidget(m_save, 0, 0, Qt::AlignLeft);
        m_firstGroup->addWidget(m_preview, 1, 0, Qt::AlignLeft);
    } else {
        m_firstGroup->addWidget(m_save, 0, 0);
        m_firstGroup->addWidget(m_preview, 0, 1);
        // An empty column takes the spare width, which keeps the buttons together at the leading
        // edge.
        m_firstGroup->setColumnStretch(2, 1);
    }
    // Edit and More stay on the first row; Copy again moves below them and spans all three
    // columns, so its width does not push More away.
    if (secondNarrow) {
        m_secondGroup->addWidget(m_edit, 0, 0);
        m_secondGroup->addWidget(m_more, 0, 1);
        m_secondGroup->setColumnStretch(2, 1);
        m_secondGroup->addWidget(m_copyAgain, 1, 0, 1, 3, Qt::AlignLeft);
    } else {
        m_secondGroup->addWidget(m_edit, 0, 0);
        m_secondGroup->addWidget(m_copyAgain, 0, 1);
        m_secondGroup->addWidget(m_more, 0, 2);
        m_secondGroup->setColumnStretch(3, 1);
    }
}

// Colours the parts for the stored look. The light card takes its colours from the theme's scheme;
// the two black looks use the island's fixed palette, whatever the scheme.
void ScreenRecordingControlsWidget::restyle()
{
    m_styled = true;
    if (m_look == Look::lightCard) {
        // The card follows the appearance: the application's own palette.
        setPalette(QPalette());
        const ColorScheme scheme = Theme::shared().colorScheme();
        for (QLabel* label : { m_fileHint, m_failureSaved })
            island::setLabelColor(label, secondaryLabel(scheme));
        for (QLabel* label : { m_failureTitle, m_errorMessage, m_failureSaveError, m_progressText })
            island::setLabelColor(label, primaryLabel(scheme));
        island::setIcon(m_failureIcon, QStringLiteral("exclamationmark.triangle"), primaryLabel(scheme), 16);
        m_progressSpinner->setColor(secondaryLabel(scheme));
    } else {
        setPalette(island::islandPalette());
        island::setIcon(m_titleIcon, QStringLiteral("record.circle"), island::islandWhite, 16);
    }
    update();
}

QSize ScreenRecordingControlsWidget::fittingSize() const
{
    // The capsule is as wide as its content but at least 52 high: a hint of 240 by 40 gives 240 by
    // 52.
    if (m_look == Look::capsule) {
        const QSize hint = m_layout->sizeHint();
        return QSize(hint.width(), std::max(52, hint.height()));
    }
    // Wrapped texts make the height depend on the width, so it is asked for at the fixed 360 and
    // not taken from the plain size hint.
    const int height
        = m_layout->hasHeightForWidth() ? m_layout->heightForWidth(islandWidth) : m_layout->sizeHint().height();
    return QSize(islandWidth, height);
}

QPainterPath ScreenRecordingControlsWidget::shape() const
{
    QPainterPath path;
    const QRectF bounds = QRectF(rect());
    const qreal radius = island::cornerRadius(m_look, bounds.height());
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

void ScreenRecordingControlsWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path; half a pixel inwards puts the whole line inside the
    // widget, where it is not cut off.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::black;
    QColor border = withOpacity(island::islandWhite, 0.15);
    if (m_look == Look::lightCard) {
        const ColorScheme scheme = Theme::shared().colorScheme();
        fill = scheme == ColorScheme::dark ? QColor(40, 40, 42) : QColor(246, 246, 246);
        border = withOpacity(primaryLabel(scheme), 0.1);
    }
    // The outline sits half a pixel in, on the window's own shape.
    const qreal radius = std::max(0.0, island::cornerRadius(m_look, height()) - 0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);
}

void ScreenRecordingControlsWidget::setNow(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    // The new time source shows at once if the timer is in view; otherwise the next tick reads it.
    if (m_content == Content::recordingBar && m_view.state.startedAt)
        tick();
}

QDateTime ScreenRecordingControlsWidget::now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }

QString ScreenRecordingControlsWidget::timerText() const
{
    return m_view.state.startedAt ? ScreenRecordingControlsViewModel::elapsedText(*m_view.state.startedAt, now())
                                  : QString();
}

// Sets the label only when the text differs, so a tick within the same second causes no new layout
// or accessibility update.
void ScreenRecordingControlsWidget::tick()
{
    const QString text = timerText();
    if (m_timer->text() != text) {
        m_timer->setText(text);
        m_timer->setAccessibleDescription(text);
    }
}

void ScreenRecordingControlsWidget::scheduleTick()
{
    if (!m_view.state.startedAt)
        return;
    // The next whole second counted from the start, so the clock never drifts.
    const qint64 elapsed = std::max<qint64>(0, m_view.state.startedAt->msecsTo(now()));
    // With 12,340 ms elapsed the delay is 1000 - 340 + 1 = 661, so the tick lands at 13,001 ms.
    // The extra millisecond puts it just past the boundary; a tick just before it would still read
    // the old second. A start in the future counts as 0 and waits 1001 ms.
    m_tickTimer->start(int(1000 - elapsed % 1000) + 1);
}

} // namespace corvane
