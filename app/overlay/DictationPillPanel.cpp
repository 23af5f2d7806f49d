/*
 * Hosts the pill view in a small window that never takes the focus, and remembers where the user
 * put it. Placing and saving both go through DictationPillPosition: restorePosition moves the
 * window, a move starts a delayed save, and savePosition writes the place to the defaults. Changes
 * of the screens run the same restore again. The look comes from the view, whose shape also cuts
 * the window when it is not translucent.
 */
#include "app/overlay/DictationPillPanel.h"

#include "app/look/OverlayScreen.h"
#include "app/overlay/DictationPillPosition.h"
#include "app/overlay/OverlayMenuActions.h"
#include "app/overlay/UnifiedDictationPillView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"
#include "platform/x11/X11OverlayWindow.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainterPath>
#include <QScreen>

namespace corvane {

DictationPillPanel::DictationPillPanel(Dependencies dependencies)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
    , m_deps(std::move(dependencies))
    , m_defaults(m_deps.defaults ? *m_deps.defaults : UserDefaults::standard())
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
    , m_fade(this, "windowOpacity")
{
    if (!m_deps.availableArea)
        m_deps.availableArea = &OverlayScreen::primaryAvailableArea;
    m_translucent = m_deps.translucent.value_or(OverlayScreen::onX11() && X11Overlay::compositorActive());
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    setFixedSize(UnifiedDictationPillView::frameWidth, UnifiedDictationPillView::frameHeight);
    m_view = new UnifiedDictationPillView(m_deps.clock, this);
    // At the origin the view's coordinates are the panel's as well, so updateMask can use the
    // view's shape unshifted.
    m_view->move(0, 0);
    DesktopAnimations& animations = m_deps.animations ? *m_deps.animations : DesktopAnimations::portal();
    m_view->model().setReduceMotion(animations.reduceMotion());
    // The desktop's setting may change while the pill rests: the breathing
    // stops or starts with it.
    animations.onChange(this, [this, &animations] { m_view->model().setReduceMotion(animations.reduceMotion()); });
    connect(m_view, &UnifiedDictationPillView::shapeChanged, this, &DictationPillPanel::updateMask);
    // The connection reacts only to later changes, so the first shape is applied by hand.
    updateMask();

    // The first placement is not a move of the user's.
    restorePosition();
    // Both moveEvent and restorePosition test this flag; set any earlier, the placement above
    // would schedule a save.
    m_observing = true;
    auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &DictationPillPanel::restorePosition);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        restorePosition();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &DictationPillPanel::restorePosition);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &DictationPillPanel::restorePosition);
}

DictationPillPanel::~DictationPillPanel()
{
    // The callback uses this object, so a save still waiting is dropped rather than run after the
    // panel has gone.
    if (m_pendingSave)
        m_clock.cancel(*m_pendingSave);
}

void DictationPillPanel::setContent(const UnifiedDictationPill& pill) { m_view->model().setPill(pill); }

void DictationPillPanel::setAlpha(double alpha)
{
    // A fade still running would overwrite the new opacity at its next step.
    m_fade.stop();
    setWindowOpacity(alpha);
}

void DictationPillPanel::animateAlpha(double alpha, int durationMs)
{
    m_fade.stop();
    // Starting from the present opacity avoids a jump: a fade-in interrupted at 0.4 fades out from
    // 0.4, not from 1.
    m_fade.setStartValue(windowOpacity());
    m_fade.setEndValue(alpha);
    // A zero or negative duration becomes 1 ms, so the change still runs through the animation.
    m_fade.setDuration(std::max(1, durationMs));
    m_fade.start();
}

void DictationPillPanel::orderFront()
{
    show();
    raise();
    if (OverlayScreen::onX11())
        X11Overlay::makeSticky(winId());
}

void DictationPillPanel::orderOut() { hide(); }

void DictationPillPanel::restorePosition()
{
    const std::optional<QRect> area = m_deps.availableArea();
    if (!area)
        return;
    // While the panel is visible this move reaches moveEvent and so schedules a save. After a
    // change of resolution the new place is thus stored with the new area's size, replacing the
    // old one.
    move(DictationPillPosition::restore(
        *area, size(), m_defaults.dictionary(QString::fromLatin1(DictationPillPosition::key))));
    // A hidden widget reports no move; the place it takes is stored all the same.
    if (!isVisible() && m_observing)
        windowDidMove();
}

void DictationPillPanel::windowDidMove()
{
    // Each move restarts the wait: moves at 0, 200 and 400 ms lead to one save at 900 ms.
    if (m_pendingSave)
        m_clock.cancel(*m_pendingSave);
    m_pendingSave = m_clock.schedule(saveDelayMs, this, [this] {
        // The timer is spent; its id must not be cancelled later by the next move or the
        // destructor.
        m_pendingSave.reset();
        savePosition();
    });
}

void DictationPillPanel::savePosition()
{
    const std::optional<QRect> area = m_deps.availableArea();
    if (!area)
        return;
    if (auto stored = DictationPillPosition::save(*area, pos(), size()))
        m_defaults.setDictionary(QString::fromLatin1(DictationPillPosition::key), *stored);
}

void DictationPillPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_observing)
        windowDidMove();
}

QMenu* DictationPillPanel::makeMenu()
{
    OverlayMenuActions& actions = m_deps.menuActions ? *m_deps.menuActions : OverlayMenuActions::shared();
    return actions.makeDictationPillMenu(this);
}

void DictationPillPanel::contextMenuEvent(QContextMenuEvent* event)
{
    // A fresh menu each time, so the check mark shows the setting as it is now.
    QMenu* menu = makeMenu();
    if (!menu)
        return;
    // popup() returns at once, so the menu has to outlive this handler and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void DictationPillPanel::updateMask()
{
    // Without a compositor the window is cut to the pill's shape.
    if (m_translucent)
        return;
    // A region takes whole-pixel polygons, so curves are flattened and points rounded to integers.
    setMask(QRegion(m_view->shape().toFillPolygon().toPolygon()));
}

} // namespace corvane
