/*
 * Shows the feature tour as one shadowed card with a stack of slides, a row of page dots and two
 * buttons. The buttons only call the tour model; its page signal leads to pageChanged(), which
 * updates slide, dots and buttons together, so the model alone decides where the tour stands.
 * Showing the widget is reported to the model, whose cardAppearedChanged signal starts a spring
 * that the card's graphics effect reads each time it draws. Slides and effect hold references to
 * the model and the spring, so the card must be destroyed before them.
 */
#include "app/ui/onboarding/OnboardingTourView.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/onboarding/TourSlideViews.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Room around the card for its shadow.
constexpr int kTourShadowMargin = 28;
constexpr double kTourCardRadius = 20;

QColor tourWindowBackground()
{
    return currentColorScheme() == ColorScheme::dark ? QColor(0x32, 0x32, 0x32) : QColor(0xEC, 0xEC, 0xEC);
}

// The card with its shadow and hairline edge.
class TourCardSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card
            = QRectF(rect()).adjusted(kTourShadowMargin, kTourShadowMargin, -kTourShadowMargin, -kTourShadowMargin);
        // Black at 15 % spread over a 20-point blur, 6 points down.
        const int steps = 20;
        // Stacks rounded shapes from the largest to the smallest, so their faint alphas add up
        // towards the card's edge. The innermost (i = 1) has alpha 6 of 255, while those from i =
        // 14 outwards round down to 0. The largest reaches 20 + 6 = 26 pixels below the card,
        // within the margin of 28.
        for (int i = steps; i >= 1; --i) {
            QPainterPath path;
            const QRectF r = card.translated(0, 6).adjusted(-i, -i, i, i);
            path.addRoundedRect(r, kTourCardRadius + i, kTourCardRadius + i);
            const double weight = 1.0 - double(i) / (steps + 1);
            painter.fillPath(path, QColor(0, 0, 0, int(255 * 0.15 * weight * weight / 5.0)));
        }
        QPainterPath shape;
        shape.addRoundedRect(card, kTourCardRadius, kTourCardRadius);
        // Filled after the shadow, to cover the part of it that lies under the card.
        painter.fillPath(shape, tourWindowBackground());
        painter.setPen(QPen(withOpacity(primaryLabel(currentColorScheme()), 0.06), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
};

// Fades and grows the card about its centre while it comes in.
class TourCardEntranceEffect final : public QGraphicsEffect {
public:
    // Keeps a reference to the spring, which therefore has to outlive the effect.
    explicit TourCardEntranceEffect(TourSpringValue& entrance, QObject* parent = nullptr)
        : QGraphicsEffect(parent)
        , m_entrance(entrance)
    {
    }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        // The card and its children arrive as one picture, so the opacity applies to the whole and
        // overlapping children do not show through each other.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        // Converts device pixels to logical ones: a pixmap 800 wide at a ratio of 2 covers 400.
        // Without this the centre would be wrong on dense screens.
        const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        const QPointF centre = QRectF(offset, size).center();
        // Runs from 0.9 at the start to 1 in place, with 0.95 halfway. A spring that overshoots to
        // 1.05 gives 1.005, a slight swell; the floor keeps the scale above zero.
        const double scale = std::max(0.0001, 0.9 + 0.1 * m_entrance.value());
        painter->save();
        painter->setOpacity(painter->opacity() * m_entrance.unit());
        // Moving the centre to the origin, scaling and moving back keeps the centre fixed; scaling
        // alone would grow the card from the painter's origin.
        painter->translate(centre);
        painter->scale(scale, scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    TourSpringValue& m_entrance;
};

// The plain "Skip" text in the secondary colour.
class TourSkipButton final : public QAbstractButton {
public:
    explicit TourSkipButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(localized("Skip"));
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
    }
    QSize sizeHint() const override
    {
        // Measured with the font that paintEvent() uses; change both together or the text may be
        // clipped.
        const QFontMetricsF fm(uiFont(13));
        return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 8)), int(std::ceil(fm.height() + 12)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(uiFont(13));
        QColor color = secondaryLabel(currentColorScheme());
        if (isDown())
            color = withOpacity(color, 0.6);
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter, text());
        FocusRing::paint(painter, this, QRectF(rect()), 6);
    }
};

// The main button: a capsule in the page's accent, its text and perhaps an
// arrow in white.
class TourMainButton final : public QAbstractButton {
public:
    explicit TourMainButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
    }
    // Called on each page change. The text and the arrow alter sizeHint(), so the layout is told
    // as well; the explicit update() covers a change of accent alone.
    void setLook(const QString& text, bool arrow, const QColor& accent)
    {
        setText(text);
        m_arrow = arrow;
        m_accent = accent;
        setProperty("accent", accent);
        setProperty("arrow", arrow);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(uiFont(13, QFont::DemiBold));
        // The arrow adds a gap of 6 and an icon of 12, and the capsule 20 on each side: a text 60
        // wide needs 118 with the arrow and 100 without. paintEvent() repeats the 6 + 12, so keep
        // the two in step.
        const double w = fm.horizontalAdvance(text()) + (m_arrow ? 6 + 12 : 0) + 2 * 20;
        return QSize(int(std::ceil(w)), int(std::ceil(fm.height() + 2 * 9)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.fillPath(capsule, isDown() ? m_accent.darker(115) : m_accent);
        const QFont font = uiFont(13, QFont::DemiBold);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
        const double total = textWidth + (m_arrow ? 6 + 12 : 0);
        // Text and arrow are centred as one group, so without the arrow the text alone sits in the
        // middle.
        double x = r.left() + (r.width() - total) / 2;
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The extra pixel of width keeps rounding from cutting off the last letter.
        painter.drawText(QRectF(x, r.top(), textWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (m_arrow)
            IconRegistry::paint(painter, QRectF(x + textWidth + 6, r.center().y() - 6, 12, 12),
                QStringLiteral("arrow.right"), Qt::white);
        FocusRing::paintCapsule(painter, this);
    }

private:
    bool m_arrow = true;
    QColor m_accent;
};

// Four dots; the current page's is in its accent and a little larger.
class TourPageIndicator final : public QWidget {
public:
    TourPageIndicator(TourModel& model, QWidget* parent)
        : QWidget(parent)
        , m_model(model)
    {
        // Four dots of 8 with three gaps of 8, plus 4 for growth, make 60. Centres lie at 6, 22,
        // 38 and 54, and a dot at its largest is 9.92 wide, so the outer ones still fit.
        setFixedSize(4 * 8 + 3 * 8 + 4, 12);
        for (int i = 0; i < TourModel::pageCount; ++i) {
            auto* spring = new TourSpringValue(this);
            // Sets the starting value directly, so the first page's dot is already highlighted
            // when the tour opens.
            spring->set(i == model.currentPage() ? 1 : 0);
            connect(spring, &TourSpringValue::changed, this, qOverload<>(&QWidget::update));
            m_current.append(spring);
        }
    }
    void pageChanged(int page)
    {
        // Every dot gets a new target, not just the old and the new one, so quick page changes
        // leave no dot highlighted.
        for (int i = 0; i < m_current.size(); ++i)
            m_current[i]->animateTo(i == page ? 1 : 0, 300, 0.825);
    }
    static QColor settledColor(int dot, int page)
    {
        return dot == page ? TourModel::accentColor(page) : withOpacity(QColor(142, 142, 147), 0.3);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Dot -1 equals no page, which yields the grey of an inactive dot.
        const QColor gray = settledColor(-1, 0);
        const QColor accent = m_model.currentAccentColor();
        for (int i = 0; i < m_current.size(); ++i) {
            // The size follows the spring a little past 1, while the colour mix is held to 0..1
            // because colour components must stay in that range. At 0.5 a dot is 8.8 wide with
            // alpha 0.65.
            const double v = std::clamp(m_current[i]->value(), 0.0, 1.2);
            const double t = std::clamp(v, 0.0, 1.0);
            QColor fill;
            fill.setRgbF(gray.redF() + (accent.redF() - gray.redF()) * t,
                gray.greenF() + (accent.greenF() - gray.greenF()) * t,
                gray.blueF() + (accent.blueF() - gray.blueF()) * t, gray.alphaF() + (1 - gray.alphaF()) * t);
            const double size = 8 * (1 + 0.2 * v);
            const QPointF centre(2 + 4 + i * 16, height() / 2.0);
            painter.setBrush(fill);
            painter.drawEllipse(centre, size / 2, size / 2);
        }
    }

private:
    TourModel& m_model;
    QList<TourSpringValue*> m_current;
};

} // namespace

OnboardingTourView::OnboardingTourView(TourModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(dependencies))
{
    setObjectName(QStringLiteral("tour"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new TourCardSurface(this);
    m_card->setObjectName(QStringLiteral("tour.card"));
    m_card->setFixedSize(cardWidth + 2 * kTourShadowMargin, cardHeight + 2 * kTourShadowMargin);
    outer->addStretch(1);
    outer->addWidget(m_card, 0, Qt::AlignCenter);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(kTourShadowMargin, kTourShadowMargin, kTourShadowMargin, kTourShadowMargin);
    column->setSpacing(0);
    column->addStretch(1);
    m_pages = new QStackedWidget(m_card);
    m_pages->setObjectName(QStringLiteral("tour.pages"));
    m_pages->setFixedSize(cardWidth, TourSlideView::pageHeight);
    // The order here is the page order, since the stack index is used as the page number. The last
    // entry is a placeholder for the slide that also needs the picker, and must be filled before
    // the loop below, which dereferences each entry.
    m_slides = { new MeetingSlide(m_model.slide(0), m_pages), new DiarizationSlide(m_model.slide(1), m_pages),
        new YouTubeSlide(m_model.slide(2), m_pages), nullptr };
    m_slides[3] = new DictationSlide(m_model.slide(3), m_model.picker(), nullptr, m_pages);
    for (int i = 0; i < m_slides.size(); ++i) {
        m_slides[i]->setObjectName(QStringLiteral("tour.page%1").arg(i));
        m_pages->addWidget(m_slides[i]);
    }
    column->addWidget(m_pages);

    auto* indicator = new TourPageIndicator(m_model, m_card);
    indicator->setObjectName(QStringLiteral("tour.indicator"));
    m_indicator = indicator;
    column->addWidget(indicator, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(32, 0, 32, 24);
    buttons->setSpacing(16);
    m_skip = new TourSkipButton(m_card);
    m_skip->setObjectName(QStringLiteral("tour.skip"));
    connect(m_skip, &QAbstractButton::clicked, this, [this] { m_model.skip(); });
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    m_main = new TourMainButton(m_card);
    m_main->setObjectName(QStringLiteral("tour.main"));
    connect(m_main, &QAbstractButton::clicked, this, [this] { m_model.advance(); });
    buttons->addWidget(m_main);
    column->addLayout(buttons);
    column->addStretch(1);

    // The card starts transparent and slightly small, and stays so until the model announces that
    // it has appeared.
    m_entrance.set(0);
    auto* effect = new TourCardEntranceEffect(m_entrance, m_card);
    m_card->setGraphicsEffect(effect);
    connect(&m_entrance, &TourSpringValue::changed, this, [this, effect] {
        // Once in place the card is drawn directly again.
        const bool settled = m_entrance.target() == 1 && std::abs(m_entrance.value() - 1) < 0.001;
        // Decided anew at each change, so a spring that merely crosses 1 on its way past switches
        // the effect back on with its next value.
        effect->setEnabled(!settled);
        effect->update();
    });
    connect(&m_model, &TourModel::cardAppearedChanged, this, [this] { m_entrance.animateTo(1, 400, 0.8); });
    connect(&m_model, &TourModel::currentPageChanged, this, &OnboardingTourView::pageChanged);
    // The model sends no signal for the page it starts on, so the buttons get their first texts
    // and colours from this call.
    pageChanged(m_model.currentPage());
}

OnboardingTourView::~OnboardingTourView()
{
    // The pages and the entrance effect refer to the model and the spring,
    // which go before the base class would delete its children.
    delete m_card;
}

DictationSlide* OnboardingTourView::dictationSlide() const
{
    // The cast holds as long as lastPage is index 3, where the constructor puts the
    // DictationSlide. An index outside the list would give null.
    return static_cast<DictationSlide*>(m_slides.value(TourModel::lastPage));
}

// Returns the colours the dots come to rest in, not the blend shown while they animate.
QList<QColor> OnboardingTourView::indicatorColors() const
{
    QList<QColor> colors;
    for (int i = 0; i < TourModel::pageCount; ++i)
        colors << TourPageIndicator::settledColor(i, m_model.currentPage());
    return colors;
}

void OnboardingTourView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reported on each show, not just the first. The entrance itself starts only from the model's
    // cardAppearedChanged signal.
    m_model.cardShown();
}

// The page is passed in, but the button text, arrow, accent and Skip visibility are read from the
// model, so the model must already be on that page when this runs.
void OnboardingTourView::pageChanged(int page)
{
    m_pages->setCurrentIndex(page);
    // The cast is valid because the constructor stores exactly this type; the same goes for the
    // main button below.
    static_cast<TourPageIndicator*>(m_indicator)->pageChanged(page);
    m_skip->setVisible(m_model.showsSkip());
    static_cast<TourMainButton*>(m_main)->setLook(
        m_model.mainButtonText(), m_model.mainButtonHasArrow(), m_model.currentAccentColor());
}

} // namespace corvane
