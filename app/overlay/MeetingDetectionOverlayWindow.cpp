#include "app/overlay/MeetingDetectionOverlayWindow.h"

#include "app/look/OverlayScreen.h"
#include "app/overlay/OverlayCard.h"
#include "platform/x11/X11OverlayWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace corvane {

namespace {

constexpr int kMargin = OverlayCard::shadowMargin;

} // namespace

MeetingDetectionOverlayWindow::MeetingDetectionOverlayWindow()
    : MeetingDetectionOverlayWindow(Dependencies {})
{
}

MeetingDetectionOverlayWindow::MeetingDetectionOverlayWindow(Dependencies dependencies)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
    , m_deps(std::move(dependencies))
    , m_targetCardSize(initialCardSize)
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
    resize(initialCardSize + QSize(2 * kMargin, 2 * kMargin));

    m_resize.setDuration(resizeMs);
    m_resize.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_resize, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { resizeCard(value.toSize()); });
    m_fade.setEasingCurve(QEasingCurve::Linear);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_alpha = value.toDouble();
        setWindowOpacity(m_alpha);
    });
    connect(&m_fade, &QVariantAnimation::finished, this, &MeetingDetectionOverlayWindow::finishFade);
    m_instantFade.setSingleShot(true);
    connect(&m_instantFade, &QTimer::timeout, this, &MeetingDetectionOverlayWindow::finishFade);

    auto watchScreen = [this](QScreen* screen) {
        connect(
            screen, &QScreen::availableGeometryChanged, this, &MeetingDetectionOverlayWindow::screenParametersChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        screenParametersChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &MeetingDetectionOverlayWindow::screenParametersChanged);
    connect(
        qApp, &QGuiApplication::primaryScreenChanged, this, &MeetingDetectionOverlayWindow::screenParametersChanged);
}

MeetingDetectionOverlayWindow::~MeetingDetectionOverlayWindow()
{
    m_resize.stop();
    m_fade.stop();
    m_instantFade.stop();
}

QSize MeetingDetectionOverlayWindow::cardSizeFor(QSize hint) { return hint.expandedTo(minimumCardSize); }

QPoint MeetingDetectionOverlayWindow::topRightPosition(const QRect& area, QSize cardSize)
{
    // x + width is one past the right edge; QRect::right() would be one short.
    const int cardX = area.x() + area.width() - cardSize.width() - rightInset;
    const int cardY = area.y() + topInset;
    return QPoint(cardX - kMargin, cardY - kMargin);
}

QSize MeetingDetectionOverlayWindow::cardSize() const { return size() - QSize(2 * kMargin, 2 * kMargin); }

void MeetingDetectionOverlayWindow::setContent(std::unique_ptr<OverlayCard> card)
{
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    m_card = card.release();
    if (m_card) {
        m_card->setParent(this);
        m_card->setGeometry(rect());
        m_card->show();
        m_targetCardSize = cardSizeFor(m_card->cardSizeHint());
    }
    m_resize.stop();
    if (isVisible() && cardSize() != m_targetCardSize) {
        m_resize.setStartValue(cardSize());
        m_resize.setEndValue(m_targetCardSize);
        m_resize.start();
    } else {
        resizeCard(m_targetCardSize);
    }
    updateMask();
    positionAtTopRight();
}

void MeetingDetectionOverlayWindow::clearContent()
{
    if (!m_card)
        return;
    m_card->hide();
    m_card->deleteLater();
    m_card = nullptr;
    updateMask();
}

void MeetingDetectionOverlayWindow::resizeCard(QSize cardSize)
{
    resize(cardSize + QSize(2 * kMargin, 2 * kMargin));
    // A hidden window gets its resize event only when shown.
    if (m_card)
        m_card->setGeometry(rect());
    updateMask();
    positionAtTopRight();
}

void MeetingDetectionOverlayWindow::positionAtTopRight()
{
    const std::optional<QRect> area = m_deps.availableArea();
    if (!area)
        return;
    move(topRightPosition(*area, cardSize()));
}

void MeetingDetectionOverlayWindow::screenParametersChanged() { positionAtTopRight(); }

void MeetingDetectionOverlayWindow::fadeIn(std::function<void()> completion)
{
    setAlpha(0);
    show();
    raise();
    if (OverlayScreen::onX11()) {
        X11Overlay::makeSticky(winId());
        // The window manager only takes the request for a window it manages:
        // ask again once the window is on the screen.
        m_stickOnExpose = true;
        windowHandle()->installEventFilter(this);
    }
    fadeTo(1, fadeInMs, QEasingCurve::Linear, std::move(completion));
}

void MeetingDetectionOverlayWindow::fadeOut(std::function<void()> completion)
{
    fadeTo(0, fadeOutMs, QEasingCurve::OutQuad, std::move(completion));
}

void MeetingDetectionOverlayWindow::fadeTo(
    double alpha, int durationMs, QEasingCurve curve, std::function<void()> completion)
{
    interruptFade();
    m_fadeCompletion = std::move(completion);
    if (!m_translucent) {
        // Without a compositor there is no opacity to animate; the fade still
        // takes its time, so its end means the window has had time to map.
        m_alpha = alpha;
        setWindowOpacity(alpha);
        m_instantFade.start(durationMs);
        return;
    }
    m_fade.setStartValue(m_alpha);
    m_fade.setEndValue(alpha);
    m_fade.setDuration(durationMs);
    m_fade.setEasingCurve(curve);
    m_fade.start();
}

void MeetingDetectionOverlayWindow::interruptFade()
{
    // A fade that is replaced still reports its end, as the one before it
    // would have.
    if (m_fade.state() != QAbstractAnimation::Running && !m_instantFade.isActive())
        return;
    m_fade.stop();
    m_instantFade.stop();
    finishFade();
}

void MeetingDetectionOverlayWindow::finishFade()
{
    std::function<void()> completion = std::exchange(m_fadeCompletion, nullptr);
    if (completion)
        QTimer::singleShot(0, this, std::move(completion));
}

void MeetingDetectionOverlayWindow::orderOut() { hide(); }

void MeetingDetectionOverlayWindow::setAlpha(double alpha)
{
    interruptFade();
    m_alpha = alpha;
    setWindowOpacity(alpha);
}

bool MeetingDetectionOverlayWindow::isPresented() const
{
    const QWindow* handle = windowHandle();
    return isVisible() && handle && handle->isExposed();
}

bool MeetingDetectionOverlayWindow::isOnActiveDesktop() const
{
    // Elsewhere there is only the one desktop.
    if (!OverlayScreen::onX11())
        return true;
    return X11Overlay::isOnCurrentDesktop(winId());
}

bool MeetingDetectionOverlayWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_stickOnExpose && watched == windowHandle() && event->type() == QEvent::Expose
        && windowHandle()->isExposed()) {
        m_stickOnExpose = false;
        X11Overlay::makeSticky(winId());
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingDetectionOverlayWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_card)
        m_card->setGeometry(rect());
    updateMask();
}

void MeetingDetectionOverlayWindow::updateMask()
{
    // Without a compositor the window is cut to the card's shape.
    if (m_translucent)
        return;
    if (!m_card) {
        clearMask();
        return;
    }
    setMask(QRegion(m_card->cardShape().toFillPolygon().toPolygon()));
}

void MeetingDetectionOverlayWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_systemMove = false;
    m_pressPos = event->globalPosition().toPoint();
}

void MeetingDetectionOverlayWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return QWidget::mouseMoveEvent(event);
    const QPoint global = event->globalPosition().toPoint();
    if (!m_dragging) {
        if ((global - m_pressPos).manhattanLength() < 4)
            return;
        // Dragged by its background: the window manager moves it when it can.
        m_dragging = true;
        QWindow* handle = windowHandle();
        m_systemMove = handle && handle->startSystemMove();
    }
    if (m_systemMove)
        return;
    move(pos() + (global - m_pressPos));
    m_pressPos = global;
}

void MeetingDetectionOverlayWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    m_dragging = false;
    m_systemMove = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace corvane
