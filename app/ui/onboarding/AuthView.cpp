/*
 * Builds the sign-in screen, a fixed-width card centred in a scrolling page, and keeps it in step
 * with an AuthViewModel. Controls only call the model; its changed signal leads back to refresh,
 * which sets texts, visibility and enabled states from it, while refreshColors deals with colours
 * apart from that. The icon's glow runs from a timeline through setGlowOpacity to the card. Card,
 * title and page paint the glow, the text and the shadow from cached images, so that a glow step
 * repaints little. Hiding the screen stops the benefit rotation and the pulse, and showing it
 * again picks them up from the model.
 */
#include "app/ui/onboarding/AuthView.h"

#include "app/look/IconRegistry.h"
#include "app/look/SoftShadow.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/onboarding/AuthViewParts.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTimeLine>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {

namespace {

constexpr qreal kAuthGlowRest = 0.2;
constexpr qreal kAuthGlowPeak = 0.35;
// The time of one direction: a full turn is 2 * 2000 ms, which at 200 ms a step makes 20 steps.
constexpr int kAuthGlowMs = 2000;
constexpr int kAuthGlowStepMs = 200;

// Where a rounded card of `radius` is surely covered by its own fill: the
// rectangle less its corners and the antialiased outline.
QRegion authViewCardInterior(const QRect& card, int radius)
{
    // Two overlapping bands form a cross that leaves out the four corner squares. A card of 320 by
    // 400 with radius 14 gives one band of 292 by 398 and one of 318 by 372. The card fills this
    // region and the page skips its shadow there, so both must use the same shape.
    return QRegion(card.adjusted(radius, 1, -radius, -1)) | QRegion(card.adjusted(1, radius, -1, -radius));
}

// The card: window background, continuous corners, a faint outline, and the
// glow under the icon. The glow is one image drawn at the glow's opacity: a
// graphics effect would re-render and blur the icon on every step.
class AuthViewCard final : public QFrame {
public:
    using QFrame::QFrame;

    static constexpr qreal glowBlurRadius = 24;
    static constexpr int glowOffset = 4;
    static constexpr int cornerRadius = 14;

    void setGlow(QWidget* icon, qreal opacity)
    {
        // Kept even when the opacity is unchanged, since the early return below only saves the
        // repaint.
        m_glowIcon = icon;
        if (qFuzzyCompare(m_glowOpacity, opacity))
            return;
        // Only where the glow shows at the old or the new opacity: the rest
        // of its image stays clear at both.
        const qreal shown = std::max(m_glowOpacity, opacity);
        m_glowOpacity = opacity;
        // A pixel that shows at the lower opacity also shows at the higher one, so the reach of
        // the larger covers both the old picture and the new.
        update(glowReach(shown));
    }
    qreal glowOpacity() const { return m_glowOpacity; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QColor fill = palette().color(QPalette::Window);
        // Inside, the card is a plain fill: the outline and the corners are
        // drawn only where the repaint reaches them.
        const QRegion interior = authViewCardInterior(rect(), cornerRadius);
        for (const QRect& part : event->region() & interior)
            painter.fillRect(part, fill);
        const QRegion edge = event->region() - interior;
        if (!edge.isEmpty()) {
            painter.save();
            // The path below spans the whole card; the clip keeps it to the rim, as the interior
            // is filled already.
            painter.setClipRegion(edge);
            painter.setRenderHint(QPainter::Antialiasing);
            // The outline is 0.5 wide and centred on its path, so an inset of 0.25 places it from
            // 0 to 0.5, wholly inside the widget.
            const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
            QPainterPath shape;
            shape.addRoundedRect(box, cornerRadius, cornerRadius);
            painter.fillPath(shape, fill);
            painter.setPen(QPen(withOpacity(primaryLabel(currentColorScheme()), 0.08), 0.5));
            painter.drawPath(shape);
            painter.restore();
        }
        if (m_glowIcon && m_glowIcon->isVisible() && m_glowOpacity > 0) {
            painter.setOpacity(m_glowOpacity);
            // Drawn after the fill so that it lies on the card. Child widgets paint after their
            // parent, so the icon and the title come out on top of it.
            painter.drawImage(QPointF(glowRect().topLeft()), glowImage());
        }
    }

private:
    static constexpr int kGlowMargin = 40;

    QRect glowRect() const
    {
        if (!m_glowIcon)
            return {};
        // An icon of 72 by 72 at (124, 28) gives a rectangle of 152 by 152 at (84, -8): moved down
        // 4, then widened by 40 on each side. What falls outside the card is clipped.
        return m_glowIcon->geometry().translated(0, glowOffset).adjusted(-kGlowMargin, -kGlowMargin, kGlowMargin, kGlowMargin);
    }

    // The part of the glow's rectangle it colours at `opacity`: a pixel of
    // alpha a drawn at opacity o adds nothing once a * o rounds to zero.
    QRect glowReach(qreal opacity)
    {
        if (!m_glowIcon || opacity <= 0)
            return {};
        // Called for its side effect: the table read below is measured along with the image, so it
        // has to match the icon's present size and the screen's ratio.
        glowImage();
        // The smallest alpha that still shows. At opacity 0.2, 0.5 / 0.2 is 2.5, so 3: alpha 3
        // gives 0.6 and rounds to 1, alpha 2 gives 0.4 and rounds to 0. A result of 256 means that
        // even a fully opaque pixel vanishes, and the reach is empty.
        const int least = int(std::clamp(std::ceil(0.5 / opacity), 1.0, 256.0));
        if (least > 255)
            return {};
        return m_glowReach[size_t(least)].translated(glowRect().topLeft());
    }

    // Makes the image on first use and again when the icon's size or the pixel ratio changes;
    // otherwise hands back the kept one. Needs m_glowIcon to be set, which both callers test
    // first.
    const QImage& glowImage()
    {
        const qreal ratio = devicePixelRatioF();
        const QSize icon = m_glowIcon->size();
        if (!m_glow.isNull() && m_glowFor == icon && qFuzzyCompare(m_glow.devicePixelRatio(), ratio))
            return m_glow;
        m_glowFor = icon;
        // Sized in device pixels: an icon of 72 with 40 on each side is 152, or 304 at a ratio of
        // 2.
        m_glow = QImage((icon + QSize(2 * kGlowMargin, 2 * kGlowMargin)) * ratio, QImage::Format_ARGB32_Premultiplied);
        m_glow.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the pixels are read for measuring.
            QPainter p(&m_glow);
            const QRect place(QPoint(qRound(kGlowMargin * ratio), qRound(kGlowMargin * ratio)), icon * ratio);
            paintSoftShadow(p, place, 16 * ratio, glowBlurRadius / 2 * ratio, brandPurple());
        }
        measureGlowReach(ratio);
        // Set only after painting, because the coordinates above are already multiplied by the
        // ratio; set earlier, the painter would scale them a second time.
        m_glow.setDevicePixelRatio(ratio);
        return m_glow;
    }

    // For each alpha, the bounds (in the glow's own coordinates) of the
    // pixels at least that opaque.
    void measureGlowReach(qreal ratio)
    {
        // First pass: the bounds of the pixels with exactly each alpha. The second pass turns
        // these into "at least" bounds, so the image is scanned once rather than once per alpha.
        std::array<QRect, 256> ofAlpha {};
        for (int y = 0; y < m_glow.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(m_glow.constScanLine(y));
            for (int x = 0; x < m_glow.width(); ++x) {
                const int alpha = qAlpha(line[x]);
                if (alpha > 0)
                    ofAlpha[size_t(alpha)] |= QRect(x, y, 1, 1);
            }
        }
        QRect atLeast;
        // Going down from 255, the union only grows. With one pixel of alpha 200 and one of alpha
        // 3, entries 200 down to 4 bound the first alone, and entries 3 and below bound both.
        // Entries above 200 stay null.
        for (int alpha = 255; alpha >= 0; --alpha) {
            atLeast |= ofAlpha[size_t(alpha)];
            // In widget pixels, rounded outwards.
            m_glowReach[size_t(alpha)] = atLeast.isNull()
                ? QRect()
                : QRectF(QPointF(atLeast.topLeft()) / ratio, QSizeF(atLeast.size()) / ratio).toAlignedRect();
        }
    }

    QPointer<QWidget> m_glowIcon;
    qreal m_glowOpacity = 0;
    QImage m_glow;
    QSize m_glowFor;
    std::array<QRect, 256> m_glowReach {};
};

// The title lies under the icon's glow, so every glow step paints it again:
// drawn from an image made once per text, size and look, it is not laid out
// and shaped anew at each step.
class AuthViewTitle final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const qreal ratio = devicePixelRatioF();
        // Text, size, alignment and pixel ratio are compared here; changes of font, palette, style
        // or enabled state clear the image in changeEvent instead. Anything new that alters the
        // drawn text has to join one of the two.
        if (m_image.isNull() || m_imageFor != size() || m_textFor != text() || m_alignmentFor != alignment()
            || !qFuzzyCompare(m_image.devicePixelRatio(), ratio)) {
            if (size().isEmpty())
                return;
            m_image = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_image.setDevicePixelRatio(ratio);
            m_image.fill(Qt::transparent);
            {
                // What a label of plain text paints.
                QPainter p(&m_image);
                p.setFont(font());
                // The direction follows the text itself, while the alignment below is mirrored by
                // the widget's layout direction.
                const int direction = text().isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
                style()->drawItemText(&p, contentsRect(),
                    int(QStyle::visualAlignment(layoutDirection(), alignment())) | direction, palette(), isEnabled(),
                    text(), foregroundRole());
            }
            m_imageFor = size();
            m_textFor = text();
            m_alignmentFor = alignment();
        }
        const QRect target = event->rect();
        QPainter painter(this);
        // The source rectangle is in the image's device pixels: at a ratio of 2, a target of 50 by
        // 20 at (10, 0) is read as 100 by 40 at (20, 0). Only the exposed part is copied.
        painter.drawImage(
            QRectF(target), m_image, QRectF(QPointF(target.topLeft()) * ratio, QSizeF(target.size()) * ratio));
    }

    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
            // These changes can leave text, size and alignment as they were, so the comparison in
            // paintEvent would miss them. A new style sheet from refreshColors arrives here as a
            // StyleChange.
            m_image = QImage();
            break;
        default:
            break;
        }
    }

private:
    QImage m_image;
    QSize m_imageFor;
    QString m_textFor;
    Qt::Alignment m_alignmentFor;
};

// Written as #AARRGGBB, which style sheets read with its alpha: red 255, 59, 48 at alpha 25
// becomes "#19ff3b30". The plain six-digit form would lose the translucency.
QString authViewColor(const QColor& color) { return color.name(QColor::HexArgb); }

// The scrolled page under the card. It paints the card's shadow from an image
// made once per card size: a graphics effect on the card would re-render and
// blur the whole card on every frame of the carousel and the icon's glow.
class AuthViewPage final : public QWidget {
public:
    using QWidget::QWidget;

    void setCard(QWidget* card)
    {
        m_card = card;
        // The shadow lies on the page, outside the card's own area, so the page must learn of the
        // card's moves and resizes to repaint it.
        card->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_card && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        if (!m_card || !m_card->isVisible())
            return;
        const qreal ratio = devicePixelRatioF();
        if (m_shadow.isNull() || m_shadowFor != m_card->size() || !qFuzzyCompare(m_shadow.devicePixelRatio(), ratio))
            makeShadow(ratio);
        // Only the part under what changed, and none under the card's own
        // fill, which covers it: a glow step paints nothing here.
        const QPoint origin = m_card->pos() - QPoint(kMargin, kMargin - kOffset);
        const QRegion target = (event->region() & QRect(origin, m_shadow.deviceIndependentSize().toSize()))
            - authViewCardInterior(m_card->geometry(), AuthViewCard::cornerRadius);
        if (target.isEmpty())
            return;
        QPainter painter(this);
        for (const QRect& part : target) {
            // Translated into the image and scaled to its device pixels, so each exposed piece is
            // copied one to one.
            const QRectF source(QPointF(part.topLeft() - origin) * ratio, QSizeF(part.size()) * ratio);
            painter.drawImage(QRectF(part), m_shadow, source);
        }
    }

private:
    static constexpr int kMargin = 40;
    static constexpr int kOffset = 6;
    static constexpr qreal kBlurRadius = 32;

    void makeShadow(qreal ratio)
    {
        m_shadowFor = m_card->size();
        // The margin on each side leaves the blur room to fade out: a card of 320 by 500 needs an
        // image of 400 by 580 at a ratio of 1.
        const QSize pixels = ((m_shadowFor + QSize(2 * kMargin, 2 * kMargin)) * ratio);
        m_shadow = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_shadow.fill(Qt::transparent);
        {
            QPainter p(&m_shadow);
            const QRect place(QPoint(qRound(kMargin * ratio), qRound(kMargin * ratio)), m_shadowFor * ratio);
            paintSoftShadow(p, place, 14 * ratio, kBlurRadius / 2 * ratio, QColor(0, 0, 0, int(255 * 0.12)));
        }
        // As with the glow, the ratio comes last because the painting above is already in device
        // pixels.
        m_shadow.setDevicePixelRatio(ratio);
    }

    QPointer<QWidget> m_card;
    QImage m_shadow;
    QSize m_shadowFor;
};

// The line has no colour until refreshColors gives it a style sheet, so each one must be added to
// m_dividerLines.
QFrame* authViewDividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setAutoFillBackground(true);
    return line;
}

// Puts `made` in the place of the interface Qt made for its widget.
void replaceAccessible(QAccessibleInterface* made)
{
    // The query creates and caches Qt's own interface if there is none yet. It is deleted first so
    // that the object keeps a single entry, and registering then hands `made` over to Qt's cache,
    // which owns it from there on.
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(made->object()))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    QAccessible::registerAccessibleInterface(made);
}

// A segment of the Sign In / Register switch reads as one of two radio
// buttons, checked when it is the form's mode.
class AuthModeSegmentAccessible final : public QAccessibleWidget {
public:
    explicit AuthModeSegmentAccessible(QPushButton* segment)
        : QAccessibleWidget(segment, QAccessible::RadioButton)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        // Read from the button at each query, so there is no second copy of the mode to keep in
        // step.
        s.checked = segment()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& actionName) override
    {
        // click() takes the same route as the mouse, so the clicked signal reaches the model and
        // its mode changes too.
        if (actionName == pressAction())
            segment()->click();
    }

private:
    // The cast holds because the constructor accepts nothing but a QPushButton.
    QPushButton* segment() const { return static_cast<QPushButton*>(widget()); }
};

} // namespace

AuthView::AuthView(std::shared_ptr<AuthViewModel> model, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("root.signIn"));
    // A short window scrolls the card rather than growing past the screen.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // A container: Tab goes to its controls, never to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new AuthViewPage(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(24, 24, 24, 24);
    // Stretches above, below and on both sides centre the card; they shrink to nothing before the
    // page begins to scroll.
    page->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Creates the widgets that every refresh function touches, so it has to come before the
    // connections and the first refresh below.
    QWidget* card = buildCard(content);
    content->setCard(card);
    row->addWidget(card);
    row->addStretch();
    page->addLayout(row);
    page->addStretch();

    connect(m_model.get(), &AuthViewModel::changed, this, &AuthView::refresh);
    connect(m_model.get(), &AuthViewModel::benefitIndexChanged, this, [this] { refreshCarousel(true); });
    connect(m_model.get(), &AuthViewModel::iconPulseChanged, this, &AuthView::setPulse);
    connect(&Theme::shared(), &Theme::changed, this, &AuthView::refreshColors);
    // Fills the widgets before the first show, without animation. m_onScreen is still false at
    // this point, so refresh does not start the benefit rotation.
    refreshCarousel(false);
    refreshColors();
    refresh();
}

AuthView::~AuthView()
{
    // A route that still runs keeps the model; its carousel goes with the screen.
    m_model->stopBenefitRotation();
}

qreal AuthView::glowOpacity() const { return static_cast<AuthViewCard*>(m_card)->glowOpacity(); }

// The cast relies on buildCard, which assigns m_card nothing but an AuthViewCard.
void AuthView::setGlowOpacity(qreal opacity) { static_cast<AuthViewCard*>(m_card)->setGlow(m_icon, opacity); }

QWidget* AuthView::buildCard(QWidget* parent)
{
    auto* card = new AuthViewCard(parent);
    m_card = card;
    card->setObjectName(QStringLiteral("auth.card"));
    card->setFixedWidth(320);

    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 28, 24, 28);
    stack->setSpacing(20);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(16);
    m_icon = new QLabel(card);
    m_icon->setObjectName(QStringLiteral("auth.icon"));
    m_icon->setFixedSize(72, 72);
    m_icon->setPixmap(appIcon());
    // Passes m_icon on to the card, so it can only come after both m_card and m_icon are set.
    setGlowOpacity(kAuthGlowRest);
    header->addWidget(m_icon, 0, Qt::AlignHCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new AuthViewTitle(localized("Corvane"), card);
    m_title->setObjectName(QStringLiteral("auth.title"));
    QFont titleFont = uiFont(22, QFont::DemiBold);
    titleFont.setStyleHint(QFont::SansSerif);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    titles->addWidget(m_title);
    m_subtitle = new QLabel(localized("auth.ai_powered_meeting_notes", "AI-powered meeting notes"), card);
    m_subtitle->setObjectName(QStringLiteral("auth.subtitle"));
    m_subtitle->setFont(uiFont(12, QFont::Medium));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    stack->addLayout(header);

    m_carousel = new AuthBenefitCarousel(card);
    m_carousel->setObjectName(QStringLiteral("auth.carousel"));
    stack->addWidget(m_carousel);

    // The sign-in block.
    auto* block = new QVBoxLayout;
    block->setSpacing(14);
    m_apple = new AuthFilledButton(Qt::black, 44, card);
    m_apple->setObjectName(QStringLiteral("auth.apple"));
    m_apple->setMark([](QPainter& painter, const QRectF& square) {
        IconRegistry::paint(painter, square.adjusted(2, 2, -2, -2), QStringLiteral("apple.logo"), Qt::white);
    });
    connect(m_apple, &QAbstractButton::clicked, this, [this] { m_model->signInWithApple(); });
    block->addWidget(m_apple);

    m_google = new AuthFilledButton(googleBlue(), 44, card);
    m_google->setObjectName(QStringLiteral("auth.google"));
    m_google->setMark([](QPainter& painter, const QRectF& square) {
        // The painter belongs to the button, so the pen, brush and font changed here are put back
        // at the end.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(square);
        painter.setPen(googleBlue());
        painter.setFont(uiFont(13, QFont::Bold));
        painter.drawText(square, Qt::AlignCenter, localized("G"));
        painter.restore();
    });
    connect(m_google, &QAbstractButton::clicked, this, [this] { m_model->signInWithGoogle(); });
    block->addWidget(m_google);

    // The browser never reports a closed page: while a web sign-in waits,
    // this ends it.
    m_cancelWeb = new QPushButton(localized("Cancel"), card);
    m_cancelWeb->setObjectName(QStringLiteral("auth.cancelWeb"));
    m_cancelWeb->setFlat(true);
    m_cancelWeb->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(m_cancelWeb);
    m_cancelWeb->setFont(uiFont(12, QFont::Medium));
    connect(m_cancelWeb, &QPushButton::clicked, this, [this] { m_model->cancelWebSignIn(); });
    block->addWidget(m_cancelWeb, 0, Qt::AlignHCenter);

    auto* divider = new QHBoxLayout;
    divider->setSpacing(12);
    m_dividerLines << authViewDividerLine(card) << authViewDividerLine(card);
    m_dividerWord = new QLabel(localized("or"), card);
    m_dividerWord->setFont(uiFont(11, QFont::Medium));
    divider->addWidget(m_dividerLines[0], 1, Qt::AlignVCenter);
    divider->addWidget(m_dividerWord);
    divider->addWidget(m_dividerLines[1], 1, Qt::AlignVCenter);
    block->addLayout(divider);

    m_emailButton = new QPushButton(localized("auth.sign_in_with_email", "Sign in with email"), card);
    m_emailButton->setObjectName(QStringLiteral("auth.emailButton"));
    m_emailButton->setFlat(true);
    m_emailButton->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(m_emailButton);
    m_emailButton->setFont(uiFont(13, QFont::Medium));
    m_emailButton->setIconSize(QSize(13, 13));
    m_emailButton->setAttribute(Qt::WA_Hover);
    // The envelope icon is drawn in the text's colour, which a hover rule in the style sheet could
    // not change. Enter and Leave therefore go through eventFilter, and refreshColors recolours
    // both.
    m_emailButton->installEventFilter(this);
    connect(m_emailButton, &QPushButton::clicked, this, [this] { m_model->openEmailForm(); });
    block->addWidget(m_emailButton, 0, Qt::AlignHCenter);

    m_form = buildForm(card);
    block->addWidget(m_form);

    m_errorRow = new QFrame(card);
    m_errorRow->setObjectName(QStringLiteral("auth.errorRow"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(12, 8, 12, 8);
    errorLayout->setSpacing(6);
    // The symbol and the message centred together; a long message wraps.
    errorLayout->addStretch();
    m_errorIcon = new QLabel(m_errorRow);
    m_errorIcon->setFixedSize(12, 12);
    errorLayout->addWidget(m_errorIcon, 0, Qt::AlignVCenter);
    m_errorText = plainTextLabel(QString(), 11, QFont::Medium, QColor(0xFF, 0x3B, 0x30), m_errorRow);
    m_errorText->setObjectName(QStringLiteral("auth.error"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setMaximumWidth(240);
    errorLayout->addWidget(m_errorText);
    errorLayout->addStretch();
    block->addWidget(m_errorRow);
    stack->addLayout(block);

    m_privacy = new QLabel(localized("auth.we_only_access_your_email_for_account_identification",
                               "We only access your email for account identification"),
        card);
    m_privacy->setObjectName(QStringLiteral("auth.privacy"));
    m_privacy->setFont(uiFont(10));
    m_privacy->setWordWrap(true);
    m_privacy->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_privacy);
    m_notKept = new QLabel(localized("auth.session_not_kept",
                               "No keyring is available: you will need to sign in again next time Corvane starts."),
        card);
    m_notKept->setObjectName(QStringLiteral("auth.sessionNotKept"));
    m_notKept->setFont(uiFont(10));
    m_notKept->setWordWrap(true);
    m_notKept->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_notKept);

    // One swell and one ebb per turn of the timeline. Five steps a second
    // are enough for a faint glow: a step moves its brightest visible part
    // a few levels at most, and each step repaints the icon and the title.
    m_pulse = new QTimeLine(2 * kAuthGlowMs, this);
    // Zero means endless: the pulse runs until setPulse or hideEvent stops it.
    m_pulse->setLoopCount(0);
    // A timeline eases its whole turn by default. Kept linear, it leaves the easing to the slot
    // below, which applies it to each half.
    m_pulse->setEasingCurve(QEasingCurve::Linear);
    m_pulse->setUpdateInterval(kAuthGlowStepMs);
    connect(m_pulse, &QTimeLine::valueChanged, this, [this](qreal turn) {
        // Folds a turn into up and down: 0.125 and 0.875 both give 0.25. The curve makes that
        // 0.125, so the glow is 0.2 + 0.15 * 0.125, about 0.219. Halfway through the turn it
        // reaches the peak of 0.35, and it ends where it began, so the loop has no jump.
        const qreal way = turn < 0.5 ? 2 * turn : 2 * (1 - turn);
        const qreal swell = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(way);
        setGlowOpacity(kAuthGlowRest + (kAuthGlowPeak - kAuthGlowRest) * swell);
    });
    return card;
}

QWidget* AuthView::buildForm(QWidget* parent)
{
    auto* form = new QWidget(parent);
    form->setObjectName(QStringLiteral("auth.form"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* segments = new QFrame(form);
    segments->setObjectName(QStringLiteral("auth.mode"));
    // The switch reads as a group of two radio buttons.
    segments->setAccessibleName(localized("auth.mode", "Sign In or Register"));
    replaceAccessible(new QAccessibleWidget(segments, QAccessible::Grouping));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(0);
    m_signInMode = new QPushButton(localized("auth.sign_in", "Sign In"), segments);
    m_signInMode->setObjectName(QStringLiteral("auth.mode.signIn"));
    m_registerMode = new QPushButton(localized("auth.register", "Register"), segments);
    m_registerMode->setObjectName(QStringLiteral("auth.mode.register"));
    // A button group is exclusive unless told otherwise, so exactly one segment stays checked once
    // refresh has set the mode.
    auto* group = new QButtonGroup(segments);
    for (QPushButton* segment : { m_signInMode, m_registerMode }) {
        segment->setCheckable(true);
        segment->setFont(uiFont(12, QFont::Medium));
        segment->setFixedHeight(24);
        FocusRing::attach(segment, 6);
        group->addButton(segment);
        segmentRow->addWidget(segment, 1);
        segment->setAccessibleName(segment->text());
        replaceAccessible(new AuthModeSegmentAccessible(segment));
    }
    connect(m_signInMode, &QPushButton::clicked, this, [this] { m_model->setLoginMode(true); });
    connect(m_registerMode, &QPushButton::clicked, this, [this] { m_model->setLoginMode(false); });
    layout->addWidget(segments);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(10);
    m_email = new CustomTextField(localized("auth.email", "Email"), QStringLiteral("envelope"), form);
    m_email->setObjectName(QStringLiteral("auth.email"));
    m_password = new CustomSecureField(localized("auth.password", "Password"), QStringLiteral("lock"), form);
    m_password->setObjectName(QStringLiteral("auth.password"));
    m_confirm = new CustomSecureField(
        localized("auth.confirm_password", "Confirm Password"), QStringLiteral("lock.badge.checkmark"), form);
    m_confirm->setObjectName(QStringLiteral("auth.confirmPassword"));
    // Typing goes to the model, and refresh writes the model's text back into the fields, so the
    // model holds the text that counts.
    connect(m_email, &CustomTextField::textChanged, this, [this](const QString& text) { m_model->setEmail(text); });
    connect(
        m_password, &CustomTextField::textChanged, this, [this](const QString& text) { m_model->setPassword(text); });
    connect(m_confirm, &CustomTextField::textChanged, this,
        [this](const QString& text) { m_model->setConfirmPassword(text); });
    fields->addWidget(m_email);
    fields->addWidget(m_password);
    fields->addWidget(m_confirm);
    layout->addLayout(fields);

    m_submit = new AuthFilledButton(brandPurple(), 40, form);
    m_submit->setObjectName(QStringLiteral("auth.submit"));
    connect(m_submit, &QAbstractButton::clicked, this, [this] { m_model->submitEmailForm(); });
    layout->addWidget(m_submit);

    m_back = new QPushButton(localized("auth.back", "Back"), form);
    m_back->setObjectName(QStringLiteral("auth.back"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(m_back);
    m_back->setFont(uiFont(12, QFont::Medium));
    connect(m_back, &QPushButton::clicked, this, [this] { m_model->closeEmailForm(); });
    layout->addWidget(m_back, 0, Qt::AlignHCenter);
    return form;
}

QPixmap AuthView::appIcon() const
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(72, 72), devicePixelRatioF());
    // No icon installed with the program: the brand tile with the waveform.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(72, 72) * ratio);
    // From here on the painter counts in units of 72 a side whatever the screen: at a ratio of 2
    // the pixmap has 144 pixels a side, and the same numbers below still fill it.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 72, 72);
    fill.setColorAt(0, brandPurpleLight());
    fill.setColorAt(1, brandPurple());
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, 72, 72), 16, 16);
    painter.fillPath(tile, fill);
    IconRegistry::paint(painter, QRectF(18, 18, 36, 36), QStringLiteral("waveform"), Qt::white);
    return pixmap;
}

// Tells a first show from a return after minimising by m_onScreen, which a minimise leaves true.
// Hiding by the program clears it, so the next show counts as a new appearance and calls
// handleAppear again.
void AuthView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_onScreen) {
        // Back from minimised: what moved moves again.
        if (!m_carouselShown) {
            // hideEvent stopped the timeline without telling the model, so the model's wish is
            // applied afresh here.
            setPulse(m_model->iconPulse());
            refresh();
        }
        return;
    }
    // Set before refresh, which starts the benefit rotation only for a screen that is on.
    m_onScreen = true;
    m_model->handleAppear();
    refresh();
}

void AuthView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimised, the screen stays on but nothing moves where no one sees it.
    if (!event->spontaneous())
        m_onScreen = false;
    // Cleared so that the next refresh on screen sees a change and starts the rotation again; left
    // true, the carousel would stay still after a return.
    m_carouselShown = false;
    m_model->stopBenefitRotation();
    m_pulse->stop();
}

void AuthView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshColors();
}

bool AuthView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_emailButton && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_emailHovered = event->type() == QEvent::Enter;
        refreshColors();
    }
    // The event is only watched, not consumed, so the button still gets its own Enter and Leave.
    return QWidget::eventFilter(watched, event);
}

void AuthView::setPulse(bool pulse)
{
    // Under reduced motion even a wanted pulse takes the other branch, and the glow rests at 0.2.
    if (pulse && !m_model->reduceMotion()) {
        // Starting a timeline that already runs does nothing but print a warning, so a repeated
        // request is passed over.
        if (m_pulse->state() != QTimeLine::Running)
            m_pulse->start();
    }
    else {
        m_pulse->stop();
        setGlowOpacity(kAuthGlowRest);
    }
}

void AuthView::refreshCarousel(bool animated)
{
    QList<BenefitRow> rows;
    const QList<AuthBenefit>& benefits = m_model->benefits();
    for (int k = 0; k < 3; ++k) {
        // The model maps row k to a place in the list. The list is read without a range check, so
        // that number must be valid for each of the three rows.
        const AuthBenefit& benefit = benefits[m_model->benefitNumber(k)];
        rows << BenefitRow { benefit.icon, benefit.text, brandPurple() };
    }
    // A change that nobody sees, or that comes under reduced motion, is shown at once.
    m_carousel->setRows(rows, animated && isVisible() && !m_model->reduceMotion());
}

void AuthView::refreshColors()
{
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(authViewColor(primary)));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(authViewColor(secondary)));
    m_dividerWord->setStyleSheet(QStringLiteral("color: %1;").arg(authViewColor(secondary)));
    for (QFrame* line : m_dividerLines)
        line->setStyleSheet(QStringLiteral("background: %1;").arg(authViewColor(withOpacity(primary, 0.1))));
    // The colour fills %1 and the vertical padding %2: a 2 gives "padding: 2px 4px", and the email
    // button's 8 gives "8px 4px".
    const QString link = QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: "
                                        "%2px 4px; }");
    m_cancelWeb->setStyleSheet(link.arg(authViewColor(secondary)).arg(2));
    m_back->setStyleSheet(link.arg(authViewColor(secondary)).arg(2));
    const QColor emailColor = m_emailHovered ? brandPurple() : secondary;
    m_emailButton->setStyleSheet(link.arg(authViewColor(emailColor)).arg(8));
    m_emailButton->setIcon(IconRegistry::icon(QStringLiteral("envelope.fill"), emailColor));
    m_privacy->setStyleSheet(QStringLiteral("color: %1;").arg(authViewColor(withOpacity(secondary, 0.6))));
    m_notKept->setStyleSheet(QStringLiteral("color: %1;").arg(authViewColor(secondary)));
    // The class alone, so the labels inside keep their own look.
    m_errorRow->setStyleSheet(QStringLiteral(".QFrame { background: %1; border-radius: 8px; }")
                                  .arg(authViewColor(QColor(0xFF, 0x3B, 0x30, int(255 * 0.1)))));
    m_errorIcon->setPixmap(IconRegistry::pixmap(
        QStringLiteral("exclamationmark.circle.fill"), QColor(0xFF, 0x3B, 0x30), 11, devicePixelRatioF()));
    const QString segment
        = QStringLiteral("QPushButton { color: %1; border: none; border-radius: 5px; background: transparent; }"
                         "QPushButton:checked { background: %2; }");
    // In the dark scheme the chosen segment is white at alpha 46 of 255, about 18 percent, over
    // the track; otherwise it is solid white.
    const QColor selected = scheme == ColorScheme::dark ? QColor(255, 255, 255, 46) : QColor(255, 255, 255);
    for (QPushButton* b : { m_signInMode, m_registerMode })
        b->setStyleSheet(segment.arg(authViewColor(primary), authViewColor(selected)));
    // The switch's frame is not kept in a member, so it is reached as the parent of its segments.
    // Moving the buttons into another container would move this background with them.
    m_signInMode->parentWidget()->setStyleSheet(QStringLiteral(".QFrame { background: %1; border-radius: 7px; }")
                                                    .arg(authViewColor(withOpacity(primary, 0.07))));
    m_carousel->update();
    // The card picks its colours while painting instead of from a style sheet, so a repaint is all
    // it needs.
    m_card->update();
}

// Derives the whole screen from the model and can run at any time, as often as the model changes.
// Only the rotation and the focus depend on what was shown before, through m_carouselShown and
// m_formShown.
void AuthView::refresh()
{
    AuthViewModel& model = *m_model;
    const bool formOpen = model.showEmailForm();

    m_carousel->setVisible(!formOpen);
    // One carousel timer while the carousel is on screen.
    const bool carouselOnScreen = !formOpen && m_onScreen;
    // Acts only when the state turns: opening the form stops the rotation and closing it starts it
    // again. Without the comparison, each change of the model would call for a start again.
    if (carouselOnScreen && !m_carouselShown)
        model.startBenefitRotation();
    else if (!carouselOnScreen && m_carouselShown)
        model.stopBenefitRotation();
    m_carouselShown = carouselOnScreen;

    // Both web buttons share one enabled state, while the busy mark and the "Signing in..." text
    // are set for each from its own loading flag.
    const bool webEnabled = model.webButtonsEnabled();
    m_apple->setEnabled(webEnabled);
    m_apple->setDrawnOpacity(webEnabled ? 1 : 0.7);
    m_apple->setBusy(model.isAppleLoading());
    m_apple->setText(model.isAppleLoading() ? localized("auth.signing_in", "Signing in...")
                                            : localized("auth.continue_with_apple", "Continue with Apple"));
    m_google->setEnabled(webEnabled);
    m_google->setDrawnOpacity(webEnabled ? 1 : 0.7);
    m_google->setBusy(model.isGoogleLoading());
    m_google->setText(model.isGoogleLoading() ? localized("auth.signing_in", "Signing in...")
                                              : localized("auth.continue_with_google", "Continue with Google"));
    m_cancelWeb->setVisible(model.canCancelWebSignIn());

    m_emailButton->setVisible(!formOpen);
    // Made visible before the focus is set below, since a field in a hidden form cannot take the
    // focus at once.
    m_form->setVisible(formOpen);
    // The first key typed after opening the form goes into the address.
    if (formOpen && !m_formShown)
        m_email->edit()->setFocus(Qt::OtherFocusReason);
    // Remembered so that the focus moves only as the form opens. Otherwise a refresh while someone
    // types a password would pull the focus back to the address.
    m_formShown = formOpen;
    // The checked button of an exclusive group cannot be unchecked directly. Going from Sign In to
    // Register, this call has no effect and the next one moves the check; going back, it is this
    // call that does so. Both are needed.
    m_signInMode->setChecked(model.isLoginMode());
    m_registerMode->setChecked(!model.isLoginMode());
    m_email->setText(model.email());
    m_password->setText(model.password());
    m_confirm->setText(model.confirmPassword());
    m_confirm->setVisible(!model.isLoginMode());
    const bool valid = model.isFormValid();
    m_submit->setText(model.isLoginMode() ? localized("auth.sign_in", "Sign In")
                                          : localized("auth.create_account", "Create Account"));
    // The fill follows validity alone, fading to half while the form is incomplete. Whether the
    // button can be pressed is a separate answer from the model, set below.
    m_submit->setFill(valid ? brandPurple() : withOpacity(brandPurple(), 0.5));
    m_submit->setBusy(model.isLoading());
    m_submit->setEnabled(model.submitEnabled());

    m_errorRow->setVisible(model.errorMessage().has_value());
    const QString error = model.errorMessage().value_or(QString());
    m_errorText->setText(error);
    // A wrapping label between stretches would wrap every message: it takes
    // the width of its text, up to the row's.
    m_errorText->setMinimumWidth(qMin(m_errorText->fontMetrics().horizontalAdvance(error) + 2, 240));
    m_privacy->setVisible(true);
    m_notKept->setVisible(model.sessionNotKept());
}

} // namespace corvane
