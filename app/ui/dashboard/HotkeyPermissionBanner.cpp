/*
 * Builds the warning card from an icon, two wrapped texts and two buttons, and wires it to a
 * HotkeyPermissionBannerModel it owns. Button clicks go into the model; its changed signal comes
 * back to refresh, which shows or hides the card. Separately, an event filter on the parent page
 * tells the model whether that page is visible, which decides if a cleared flag also clears the
 * stored dismissal.
 */
#include "app/ui/dashboard/HotkeyPermissionBanner.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/util/LocalizedText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

HotkeyPermissionBanner::HotkeyPermissionBanner(HotkeyPermissionBannerModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(new HotkeyPermissionBannerModel(std::move(dependencies), this))
{
    setObjectName(QStringLiteral("dashboard.hotkeyPermissionBanner"));
    const ColorScheme scheme = currentColorScheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(IconRegistry::pixmap(
        QStringLiteral("keyboard.badge.exclamationmark"), systemOrange(scheme), 20, devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Here the flag means only one thing: the X server cannot report keys.
    m_title = plainTextLabel(
        localizedKey("hotkey.banner_input_monitoring_title", "The dictation hotkey can't hear the keyboard"), 13,
        QFont::Medium, primaryLabel(scheme), this);
    // Without wrapping, the label would ask for the full width of its text and hold the card at
    // least that wide.
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    m_body = plainTextLabel(localizedKey("hotkey.banner_input_monitoring_body",
                                "The X server lacks the XInput 2 extension. Global hotkeys need an X11 session with "
                                "XInput 2."),
        11, QFont::Normal, secondaryLabel(scheme), this);
    m_body->setWordWrap(true);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    m_settings = new WorkspaceCapsuleButton(
        localizedKey("permissions.button_open_settings", "Open Settings"), true, false, true, this);
    m_settings->setObjectName(QStringLiteral("dashboard.hotkeyPermissionBanner.openSettings"));
    buttons->addWidget(m_settings, 0, Qt::AlignHCenter);
    m_dismiss = new QPushButton(localizedKey("common.button_dismiss", "Dismiss"), this);
    m_dismiss->setObjectName(QStringLiteral("dashboard.hotkeyPermissionBanner.dismiss"));
    m_dismiss->setFlat(true);
    m_dismiss->setFont(uiFont(11));
    QPalette palette = m_dismiss->palette();
    palette.setColor(QPalette::ButtonText, secondaryLabel(scheme));
    m_dismiss->setPalette(palette);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_dismiss, 0, Qt::AlignHCenter);
    row->addLayout(buttons);

    connect(m_settings, &QAbstractButton::clicked, m_model, &HotkeyPermissionBannerModel::openSettings);
    connect(m_dismiss, &QAbstractButton::clicked, m_model, &HotkeyPermissionBannerModel::dismiss);
    connect(m_model, &HotkeyPermissionBannerModel::changed, this, &HotkeyPermissionBanner::refresh);
    // The page may already be visible, in which case no Show event follows, so its state is read
    // once here. eventFilter compares with parentWidget(), so the card has to stay under this
    // parent. Without a parent the model goes on counting the card as off screen.
    if (parent) {
        parent->installEventFilter(this);
        m_model->setOnScreen(parent->isVisible());
    }
    // The model emits nothing while it is built, so the first state is applied by hand. An
    // explicit hide also keeps the page's own show from bringing up a card that should stay
    // hidden.
    refresh();
}

bool HotkeyPermissionBanner::eventFilter(QObject* watched, QEvent* event)
{
    // The page, not this card: hidden while dismissed, the card still counts
    // as on the shown dashboard.
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Show)
            m_model->setOnScreen(true);
        else if (event->type() == QEvent::Hide)
            m_model->setOnScreen(false);
    }
    // The base class returns false, so the page still receives its own event.
    return QWidget::eventFilter(watched, event);
}

void HotkeyPermissionBanner::refresh() { setVisible(m_model->isShown()); }

void HotkeyPermissionBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor orange = systemOrange(currentColorScheme());
    QPainterPath shape;
    // The 1 px pen is centred on the path. Inset by half a pixel, the border of a card 400 px wide
    // runs along 0.5 and 399.5 and fills whole pixels; without the inset, half of it would fall
    // outside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, withOpacity(orange, 0.08));
    painter.setPen(QPen(withOpacity(orange, 0.25), 1));
    painter.drawPath(shape);
}

} // namespace corvane
