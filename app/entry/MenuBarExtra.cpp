#include "app/entry/MenuBarExtra.h"

#include "app/diagnostics/AppLogs.h"
#include "app/entry/SceneServices.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace corvane {

MenuBarExtra::MenuBarExtra(SceneServices& scene, Actions actions, bool trayAvailable, QObject* parent)
    : QObject(parent)
    , m_scene(scene)
    , m_actions(std::move(actions))
{
    if (!trayAvailable) {
        qCInfo(AppLogs::app, "No system tray on this desktop: the menu-bar extra is not shown");
        return;
    }
    m_menu = std::make_unique<QMenu>();
    m_menu->addAction(QStringLiteral("Open Corvane"), this, [this] {
        if (m_actions.openMainWindow)
            m_actions.openMainWindow();
    });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Corvane"), this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_scene.showMenuBarPanel();
    });
    connect(&m_scene, &SceneServices::recordingStateChanged, this, &MenuBarExtra::update);
    m_shownRecording = !isRecording();
    update();
    m_tray->show();
}

MenuBarExtra::~MenuBarExtra() = default;

bool MenuBarExtra::isRecording() const { return m_scene.isRecording() || m_scene.isScreenRecording(); }

void MenuBarExtra::update()
{
    const bool recording = isRecording();
    if (!m_tray || recording == m_shownRecording)
        return;
    m_shownRecording = recording;
    m_tray->setIcon(icon(recording));
    m_tray->setToolTip(recording ? QStringLiteral("Corvane — Recording") : QStringLiteral("Corvane"));
}

void MenuBarExtra::openMainWindow(QWidget* window)
{
    qCInfo(AppLogs::app, "Opening the main window (%lld top-level windows)",
        static_cast<long long>(QApplication::topLevelWidgets().size()));
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

QIcon MenuBarExtra::icon(bool recording, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A microphone capsule on a stand.
    const qreal unit = size / 16.0;
    // Mid grey reads on light and dark panels alike.
    const QColor ink = recording ? QColor(0xFF, 0x3B, 0x30) : QColor(0x8E, 0x8E, 0x93);
    QPen pen(ink, 1.4 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(5.5 * unit, 1.5 * unit, 5 * unit, 8.5 * unit), 2.5 * unit, 2.5 * unit);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(3.5 * unit, 7.5 * unit);
    cup.cubicTo(3.5 * unit, 13 * unit, 12.5 * unit, 13 * unit, 12.5 * unit, 7.5 * unit);
    painter.drawPath(cup);
    painter.drawLine(QPointF(8 * unit, 11.8 * unit), QPointF(8 * unit, 14.5 * unit));
    if (recording) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0x3B, 0x30));
        painter.drawEllipse(QPointF(13 * unit, 3 * unit), 2.6 * unit, 2.6 * unit);
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace corvane
