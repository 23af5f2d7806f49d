/*
 * Builds the dictation card once, with the invitation and the practice block as two pages of one
 * stack, then only restyles and switches what it built. Clicks and field focus go to the model;
 * the model answers with its change signal, and refresh() reads the state back, so the card
 * decides nothing about practice or listening itself. Width is handled apart from that:
 * resizeEvent() passes it to arrange(), which swaps between side by side and stacked.
 */
#include "app/ui/dashboard/DictationDiscoveryBannerContent.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/dashboard/DictationAttentionIcon.h"
#include "app/ui/dictation/DictationDemoAnimation.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/util/Localized.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStackedWidget>

namespace corvane {

namespace {

// The practice field's rounded box: red and lifted while listening, a
// firmer edge while the field has the focus.
class DictationPracticeFieldRow final : public QWidget {
public:
    explicit DictationPracticeFieldRow(QWidget* parent)
        : QWidget(parent)
    {
    }

    void setLook(bool listening, bool focused)
    {
        if (listening == m_listening && focused == m_focused)
            return;
        m_listening = listening;
        m_focused = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme scheme = currentColorScheme();
        const bool dark = scheme == ColorScheme::dark;
        const QColor red = systemRed(scheme);
        // The box is 3 in from the sides, 1 from the top and 5 from the bottom, the larger gap
        // being for the shadow that falls downwards.
        const QRectF box = QRectF(rect()).adjusted(3, 1, -3, -5);
        if (m_listening) {
            // A soft red shadow 3 pt below.
            for (int i = 5; i >= 1; --i) {
                // Five nested shapes at 0.036 opacity each build the blur: the outermost ring gets
                // one layer and the middle all five, which add up to about 17 percent. The radius
                // grows with the shape, from 13 to 17, so the rings stay even round the corners.
                QPainterPath halo;
                halo.addRoundedRect(box.translated(0, 3).adjusted(-i, -i, i, i), 12 + i, 12 + i);
                painter.fillPath(halo, withOpacity(red, 0.18 / 5));
            }
        }
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        const QColor fill
            = m_listening ? withOpacity(red, dark ? 0.10 : 0.055) : (dark ? QColor(30, 30, 32) : QColor(Qt::white));
        painter.fillPath(shape, fill);
        const qreal width = m_listening ? 1.5 : 1.0;
        const QColor primary = primaryLabel(scheme);
        const QColor edge = m_listening ? withOpacity(red, 0.82) : withOpacity(primary, m_focused ? 0.65 : 0.10);
        painter.setPen(QPen(edge, width));
        // A pen is centred on its path; moving the path in by half its width, 0.75 for the 1.5
        // edge, keeps the whole stroke inside the box.
        painter.drawRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), 12, 12);
    }

private:
    bool m_listening = false;
    bool m_focused = false;
};

// Made without a picture: refresh() sets the pixmap, whose colour follows the state. Mouse events
// pass through to the widget beneath.
QLabel* dictationBannerSymbol(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

DictationDiscoveryBannerContent::DictationDiscoveryBannerContent(DictationDiscoveryBannerModel& model, QWidget* parent)
    : WorkspaceSurface(22, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("dashboard.dictationBanner"));
    setAccessibleName(localized("dashboard.dictation_banner.title", "Try dictation right here"));
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);

    // Starts wide, in step with m_wide being true; arrange() returns early when the mode is
    // unchanged, so the two must agree from the start.
    m_arrangement = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_arrangement->setContentsMargins(inset, inset, inset, inset);
    m_arrangement->setSpacing(wideSpacing);

    // Header: badge, title and body, dismiss.
    m_header = new QWidget(this);
    m_header->setMinimumWidth(headerMinimumWidth);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    m_icon = new DictationAttentionIcon(primary, withOpacity(primary, 0.06), m_header);
    headerRow->addWidget(m_icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    QLabel* title = plainTextLabel(localized("dashboard.dictation_banner.title", "Try dictation right here"), 16,
        QFont::DemiBold, primary, m_header);
    title->setObjectName(QStringLiteral("dashboard.dictationBanner.title"));
    texts->addWidget(title);
    QLabel* body = plainTextLabel(localized("dashboard.dictation_banner.body",
                                      "Hold your dictation hotkey in any app, speak, and Corvane types what you "
                                      "say. You already have transcribed notes: try it on your own voice."),
        13, QFont::Normal, secondary, m_header);
    body->setObjectName(QStringLiteral("dashboard.dictationBanner.body"));
    body->setWordWrap(true);
    texts->addWidget(body);
    texts->addStretch();
    headerRow->addLayout(texts, 1);
    headerRow->addSpacing(12);
    const QString dismissText = localized("dashboard.dictation_banner.dismiss", "Dismiss");
    m_dismiss = new WorkspaceCapsuleButton(dismissText, false, false, true, m_header);
    m_dismiss->setObjectName(QStringLiteral("dashboard.dictationBanner.dismiss"));
    m_dismiss->setSymbol(QStringLiteral("xmark"), 11, secondary);
    m_dismiss->setShowsTitle(false);
    m_dismiss->setToolTip(dismissText);
    m_dismiss->setAccessibleName(dismissText);
    headerRow->addWidget(m_dismiss, 0, Qt::AlignTop);
    m_arrangement->addWidget(m_header, 1);

    // Action column: the invitation, or the practice block.
    m_action = new QStackedWidget(this);
    m_invitation = new QWidget(m_action);
    auto* invitation = new QVBoxLayout(m_invitation);
    invitation->setContentsMargins(0, 0, 0, 0);
    invitation->setSpacing(10);
    m_demo = new DictationDemoAnimation(DictationDemoAnimation::Style::bannerInline, nullptr, m_invitation);
    invitation->addWidget(m_demo);
    m_practice = new WorkspaceCapsuleButton(
        localized("dashboard.dictation_banner.practice_button", "Practice"), true, false, true, m_invitation);
    m_practice->setObjectName(QStringLiteral("dashboard.dictationBanner.practice"));
    m_practice->setSymbol(QStringLiteral("keyboard"), 12);
    m_practice->setBoldLabel(true);
    invitation->addWidget(m_practice, 0, Qt::AlignLeft);
    invitation->addStretch();
    m_action->addWidget(m_invitation);

    m_practiceBlock = new QWidget(m_action);
    auto* practice = new QVBoxLayout(m_practiceBlock);
    practice->setContentsMargins(0, 0, 0, 0);
    practice->setSpacing(8);
    auto* hotkeyLine = new QHBoxLayout;
    hotkeyLine->setSpacing(8);
    m_keyboardSymbol = dictationBannerSymbol(m_practiceBlock);
    hotkeyLine->addWidget(m_keyboardSymbol, 0, Qt::AlignVCenter);
    m_hotkeyCap = plainTextLabel(QString(), 12, QFont::DemiBold, primary, m_practiceBlock);
    m_hotkeyCap->setObjectName(QStringLiteral("dashboard.dictationBanner.hotkey"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    mono.setWeight(QFont::DemiBold);
    m_hotkeyCap->setFont(mono);
    hotkeyLine->addWidget(m_hotkeyCap, 0, Qt::AlignVCenter);
    m_instructions = plainTextLabel(
        localized("dashboard.dictation_banner.instructions_format", "Click the field, hold the hotkey and speak"), 12,
        QFont::Medium, secondary, m_practiceBlock);
    m_instructions->setWordWrap(true);
    hotkeyLine->addWidget(m_instructions, 1, Qt::AlignVCenter);
    hotkeyLine->addSpacing(8);
    m_badge = plainTextLabel(localized("dashboard.dictation_banner.recording_status", "Listening…"), 11,
        QFont::DemiBold, Qt::white, m_practiceBlock);
    m_badge->setObjectName(QStringLiteral("dashboard.dictationBanner.listening"));
    m_badge->setIndent(0);
    {
        // The 10 matches the 5px padding above and below, so half the height gives round ends: a
        // font 14 high makes 24 and a radius of 12.
        const int height = m_badge->fontMetrics().height() + 10;
        // The white dot is the label's own bullet.
        m_badge->setText(QStringLiteral("●  ") + m_badge->text());
        m_badge->setStyleSheet(
            QStringLiteral("QLabel { color: white; background: %1; border-radius: %2px; padding: 5px 10px; }")
                .arg(systemRed(scheme).name(), QString::number(height / 2)));
    }
    hotkeyLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    practice->addLayout(hotkeyLine);

    m_fieldRow = new DictationPracticeFieldRow(m_practiceBlock);
    // Measured from the drawn box, the content sits 12 in at the sides and 10 at top and bottom,
    // as 15 - 3, 11 - 1 and 15 - 5 give. Change these margins together with the box in
    // paintEvent().
    auto* fieldRow = new QHBoxLayout(m_fieldRow);
    // The box leaves room for its shadow around it.
    fieldRow->setContentsMargins(15, 11, 15, 15);
    fieldRow->setSpacing(8);
    m_cursorSymbol = dictationBannerSymbol(m_fieldRow);
    fieldRow->addWidget(m_cursorSymbol, 0, Qt::AlignVCenter);
    m_field = new QLineEdit(m_fieldRow);
    m_field->setObjectName(QStringLiteral("dashboard.dictationBanner.field"));
    m_field->setFrame(false);
    m_field->setFont(uiFont(13));
    m_field->setPlaceholderText(
        localized("dashboard.dictation_banner.test_placeholder", "Click here, then hold your hotkey and talk"));
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_field->installEventFilter(this);
    fieldRow->addWidget(m_field, 1);
    practice->addWidget(m_fieldRow);
    practice->addStretch();
    m_action->addWidget(m_practiceBlock);
    m_action->setFixedWidth(actionWidth);
    m_arrangement->addWidget(m_action, 0);

    connect(m_dismiss, &QAbstractButton::clicked, &m_model, &DictationDiscoveryBannerModel::dismissBanner);
    connect(m_practice, &QAbstractButton::clicked, &m_model, &DictationDiscoveryBannerModel::startPractice);
    connect(&m_model, &DictationDiscoveryBannerModel::changed, this, &DictationDiscoveryBannerContent::refresh);
    // The request comes after a delay, when the field may be hidden again; Qt would remember a
    // focus set then and apply it on a later show, so it is dropped. The model has already marked
    // the field focused, so the FocusIn that follows changes nothing in it.
    connect(&m_model, &DictationDiscoveryBannerModel::focusFieldRequested, this, [this] {
        if (m_field->isVisible())
            m_field->setFocus(Qt::OtherFocusReason);
    });
    refresh();
}

// The limit is 310 + 24 + 360 + 2 * 20 = 734: at 734 the card is wide, at 733 it stacks.
bool DictationDiscoveryBannerContent::fitsWide(int width)
{
    return width >= headerMinimumWidth + wideSpacing + actionWidth + 2 * inset;
}

// Gives 280 for the width, not the 734 that the wide arrangement's own minimums add up to. A
// parent layout can therefore shrink the card far enough for resizeEvent() to stack it; the height
// is left to the base class.
QSize DictationDiscoveryBannerContent::minimumSizeHint() const
{
    return QSize(2 * inset + 240, WorkspaceSurface::minimumSizeHint().height());
}

void DictationDiscoveryBannerContent::resizeEvent(QResizeEvent* event)
{
    WorkspaceSurface::resizeEvent(event);
    arrange(event->size().width());
}

void DictationDiscoveryBannerContent::arrange(int width)
{
    const bool wide = fitsWide(width);
    if (wide == m_wide)
        return;
    m_wide = wide;
    m_arrangement->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_arrangement->setSpacing(wide ? wideSpacing : 16);
    if (wide)
        m_action->setFixedWidth(actionWidth);
    else {
        // setFixedWidth() sets both the minimum and the maximum, so both are released for the
        // block to fill the stacked card.
        m_action->setMinimumWidth(0);
        m_action->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Kept at 310, the header with its insets would need 350, more than the 280 that
    // minimumSizeHint() promises.
    m_header->setMinimumWidth(wide ? headerMinimumWidth : 0);
}

// The model counts a hotkey press as an attempt only while the field has the focus, so both gain
// and loss are reported.
bool DictationDiscoveryBannerContent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn)
            m_model.setTestFieldFocused(true);
        else if (event->type() == QEvent::FocusOut)
            m_model.setTestFieldFocused(false);
    }
    return WorkspaceSurface::eventFilter(watched, event);
}

void DictationDiscoveryBannerContent::refresh()
{
    const ColorScheme scheme = currentColorScheme();
    const bool dark = scheme == ColorScheme::dark;
    const bool listening = m_model.isPracticeListening();
    const QColor red = systemRed(scheme);
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    m_icon->setColors(listening ? red : primary, withOpacity(primary, 0.06));

    QWidget* block = m_model.isPracticeMode() ? m_practiceBlock : m_invitation;
    // On the way out of practice the field may have the focus. The model cleared its own flag
    // before signalling, so the FocusOut from clearFocus() is no change there and does not call
    // refresh() again.
    if (m_action->currentWidget() != block) {
        // The Practice button must not hand its focus on to the field: the
        // field takes it when the card gives it, a moment later.
        if (QWidget* focused = QApplication::focusWidget(); focused && m_action->isAncestorOf(focused))
            focused->clearFocus();
        m_action->setCurrentWidget(block);
    }
    if (!m_model.isPracticeMode()) {
        // Only a new visit leaves practice: it starts with an empty field.
        m_field->clear();
        // The practice block is hidden here; entering practice signals a change, and that pass
        // brings the hotkey text and colours up to date.
        return;
    }

    const QColor tone = listening ? red : primary;
    const qreal ratio = devicePixelRatioF();
    m_keyboardSymbol->setPixmap(IconRegistry::pixmap(QStringLiteral("keyboard"), tone, 12, ratio));
    m_hotkeyCap->setText(m_model.hotkeyText());
    // The 8 is 3px padding and 1px border, above and below: a font 15 high gives 23 and a radius
    // of 11.
    const int capHeight = m_hotkeyCap->fontMetrics().height() + 8;
    // The idle border is transparent, not absent, so the cap keeps its size when listening starts.
    // Translucent colours need HexArgb, because the default name() drops the alpha.
    m_hotkeyCap->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: %4px; "
                       "padding: 3px 7px; }")
            .arg(tone.name(),
                withOpacity(listening ? red : primary, listening ? (dark ? 0.20 : 0.10) : 0.06).name(QColor::HexArgb),
                listening ? withOpacity(red, 0.55).name(QColor::HexArgb) : QStringLiteral("transparent"),
                QString::number(capHeight / 2)));
    QPalette palette = m_instructions->palette();
    palette.setColor(QPalette::WindowText, listening ? primary : secondary);
    m_instructions->setPalette(palette);
    m_badge->setVisible(listening);
    const bool focused = m_model.isTestFieldFocused();
    m_cursorSymbol->setPixmap(IconRegistry::pixmap(
        QStringLiteral("text.cursor"), listening ? red : (focused ? primary : secondary), 13, ratio));
    // m_fieldRow is declared as a plain QWidget because its class is local to this file; the
    // constructor gives it only this type, which is what makes the cast valid.
    static_cast<DictationPracticeFieldRow*>(m_fieldRow)->setLook(listening, focused);
}

} // namespace corvane
