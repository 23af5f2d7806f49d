#include "app/ui/shell/SyncStatusView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/SyncStatusPopover.h"
#include "core/async/Clock.h"
#include "core/sync/SyncClient.h"
#include "core/util/Localized.h"
#include "platform/desktop/DesktopAnimations.h"

#include <QPainter>
#include <QTimer>

namespace corvane {

namespace {

// The glyph's frame inside the button, leaving room for the pending dot.
constexpr int syncStatusInset = 3;

} // namespace

SyncStatusView::SyncStatusView(
    SyncClient& sync, ModelContext* context, Clock& clock, DesktopAnimations& animations, QWidget* parent)
    : QAbstractButton(parent)
    , m_sync(sync)
    , m_context(context)
    , m_clock(clock)
    , m_animations(animations)
{
    setObjectName(QStringLiteral("sidebar.syncStatus"));
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(localized("Sync Status"));
    FocusRing::track(this);
    m_frames = new QTimer(this);
    m_frames->setInterval(frameMs);
    // Only the glyph's own rectangle is drawn again, and while it turns it
    // draws what lies under it itself, so the sidebar is not drawn again too.
    connect(m_frames, &QTimer::timeout, this, [this] {
        if (m_backdrop.isNull())
            captureBackdrop();
        update();
    });
    connect(&Theme::shared(), &Theme::changed, this, &SyncStatusView::dropBackdrop);
    connect(this, &QAbstractButton::clicked, this, [this] { setShowingPopover(!showingPopover()); });
    connect(&sync, &SyncClient::statusChanged, this, &SyncStatusView::refresh);
    connect(&sync, &SyncClient::pendingChangesCountChanged, this, &SyncStatusView::refresh);
    connect(&sync, &SyncClient::syncPhaseChanged, this, &SyncStatusView::refresh);
    connect(&sync, &SyncClient::isSyncingChanged, this, &SyncStatusView::refresh);
    refresh();
}

SyncStatusView::~SyncStatusView() = default;

QSize SyncStatusView::sizeHint() const
{
    return QSize(glyphFrame + 2 * syncStatusInset, glyphFrame + 2 * syncStatusInset);
}

SyncStatusView::Look SyncStatusView::look(const SyncClientStatus& status)
{
    const ColorScheme scheme = currentColorScheme();
    const QColor orange(255, 149, 0);
    switch (status.kind()) {
    case SyncClientStatus::Kind::success:
        return { QStringLiteral("checkmark.circle.fill"), withOpacity(secondaryLabel(scheme), 0.6),
            localized("component.sync_up_to_date", "Up to date") };
    case SyncClientStatus::Kind::error:
        return { QStringLiteral("exclamationmark.triangle.fill"), withOpacity(orange, 0.7),
            localizedFormat("Sync error: %@", { status.message() }) };
    case SyncClientStatus::Kind::idle:
        break;
    case SyncClientStatus::Kind::syncing:
        return { QStringLiteral("arrow.triangle.2.circlepath"), systemBlue(scheme),
            localized("component.syncing", "Syncing…") };
    case SyncClientStatus::Kind::offline:
        return { QStringLiteral("wifi.slash"), withOpacity(orange, 0.8), localized("component.offline", "Offline") };
    }
    return { QStringLiteral("arrow.triangle.2.circlepath"), withOpacity(primaryLabel(scheme), 0.3),
        localized("component.sync_ready", "Ready to sync") };
}

bool SyncStatusView::showsPendingDot() const { return m_sync.pendingChangesCount() >= 1; }

bool SyncStatusView::isTurning() const
{
    return m_sync.status().kind() == SyncClientStatus::Kind::syncing && !m_reduceMotion;
}

qreal SyncStatusView::angle() const
{
    if (!isTurning())
        return 0;
    // One clockwise turn a second, in step with the wall clock.
    return qreal(m_clock.now().toMSecsSinceEpoch() % 1000) / 1000.0 * 360.0;
}

void SyncStatusView::refresh()
{
    const bool syncing = m_sync.status().kind() == SyncClientStatus::Kind::syncing;
    // Asked as a sync starts: a change of the setting shows from the next one.
    if (syncing && !m_frames->isActive())
        m_reduceMotion = m_animations.reduceMotion();
    if (isTurning()) {
        m_frames->start();
    } else {
        m_frames->stop();
        dropBackdrop();
    }
    PlainText::setToolTip(this, look(m_sync.status()).tooltip);
    update();
}

SyncStatusPopover* SyncStatusView::popover() const { return m_popover; }

bool SyncStatusView::showingPopover() const { return m_popover && m_popover->isVisible(); }

void SyncStatusView::setShowingPopover(bool showing)
{
    if (!showing) {
        if (m_popover)
            m_popover->close();
        return;
    }
    if (showingPopover())
        return;
    delete m_popover;
    m_popover = new SyncStatusPopover(m_sync, m_context, m_clock, this);
    m_popover->showAbove(this);
}

void SyncStatusView::captureBackdrop()
{
    QWidget* under = parentWidget();
    if (!under || !isVisible())
        return;
    m_grabbingBackdrop = true;
    m_backdrop = under->grab(geometry());
    m_grabbingBackdrop = false;
    setAttribute(Qt::WA_OpaquePaintEvent, !m_backdrop.isNull());
}

void SyncStatusView::dropBackdrop()
{
    m_backdrop = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void SyncStatusView::moveEvent(QMoveEvent* event)
{
    dropBackdrop();
    QAbstractButton::moveEvent(event);
}

void SyncStatusView::paintEvent(QPaintEvent*)
{
    if (m_grabbingBackdrop)
        return;
    QPainter p(this);
    if (!m_backdrop.isNull())
        p.drawPixmap(rect(), m_backdrop);
    p.setRenderHint(QPainter::Antialiasing);
    const Look l = look(m_sync.status());
    const QRectF frame(syncStatusInset, syncStatusInset, glyphFrame, glyphFrame);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primaryLabel(currentColorScheme()), isDown() ? 0.12 : 0.06));
        p.drawRoundedRect(frame, 6, 6);
    }
    // The glyph at 14 points, turned about its centre; a cached pixmap, so a
    // frame of the turn draws no vector paths.
    const QRectF glyph(frame.center() - QPointF(7, 7), QSizeF(14, 14));
    const QPixmap pixmap = IconRegistry::pixmap(l.symbol, l.color, 14, devicePixelRatioF());
    p.save();
    const qreal degrees = angle();
    if (degrees != 0) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(glyph.center());
        p.rotate(degrees);
        p.translate(-glyph.center());
    }
    p.drawPixmap(glyph, pixmap, QRectF(pixmap.rect()));
    p.restore();
    if (showsPendingDot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primaryLabel(currentColorScheme()), 0.3));
        p.drawEllipse(QRectF(frame.right() - 6 + 2, frame.top() - 2, 6, 6));
    }
    FocusRing::paint(p, this, QRectF(rect()), 6);
}

} // namespace corvane
