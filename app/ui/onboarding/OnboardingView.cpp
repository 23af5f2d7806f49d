/*
 * Builds the two-step onboarding view: a features card, then a permissions card that replaces it
 * in an animated switch. The constructor creates the model first, builds both cards from it and
 * connects its signals; after that, clicks call the model and refresh() copies the model's values
 * back into the widgets. Colours take a separate path: the builders append closures to m_themers,
 * and applyTheme() runs them all again when the theme changes. placeCards() owns the geometry,
 * including the extra height for the guidance text, and does nothing while m_transitioning is set,
 * so that the animation alone moves the cards.
 */
#include "app/ui/onboarding/OnboardingView.h"

#include "app/look/WorkspaceStyle.h"
#include "app/ui/onboarding/OnboardingStyle.h"
#include "app/ui/onboarding/PermissionRow.h"
#include "app/ui/shell/FocusRing.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvane {

namespace {

namespace style = onboarding_style;

// Room around a card for its shadow.
constexpr int kOnboardingShadowMargin = 28;
// Width of the visible card. The widget that paints it is wider by the shadow margin on both
// sides: 380 + 2 * 28 = 436.
constexpr int kOnboardingCardWidth = 380;

// A floating card: window background, continuous corners, a soft shadow
// and a hairline edge.
class OnboardingCardFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme scheme = currentColorScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The widget's rect includes the shadow margin, so the visible card is the rect inset by
        // it. makeCard() gives the layout the same margins, which keeps the content on the painted
        // card.
        const QRectF card = QRectF(rect()).adjusted(
            kOnboardingShadowMargin, kOnboardingShadowMargin, -kOnboardingShadowMargin, -kOnboardingShadowMargin);
        // Black at 0.15 spread over a 20-point blur, 6 points down.
        painter.setPen(Qt::NoPen);
        constexpr int steps = 20;
        // Stacks 20 translucent rounded rects, the widest first, so the darkness adds up towards
        // the card. Alpha is 0 at i = 20 and 0.01425 at i = 1, and the sum is about 0.14 where all
        // of them overlap. The lowest edge reaches 20 + 6 = 26 below the card, inside the 28
        // margin; a wider blur or a larger offset needs a larger margin or it is cut off at the
        // widget's edge.
        for (int i = steps; i > 0; --i) {
            const qreal grow = i;
            const qreal alpha = 0.15 * 2.0 / steps * (1.0 - qreal(i) / steps);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha)));
            painter.drawRoundedRect(card.translated(0, 6).adjusted(-grow, -grow, grow, grow), 16 + grow, 16 + grow);
        }
        QPainterPath shape;
        shape.addRoundedRect(card, 16, 16);
        painter.fillPath(shape, style::windowBackground(scheme));
        painter.setPen(QPen(withOpacity(primaryLabel(scheme), 0.06), 0.5));
        painter.drawPath(shape);
    }
};

// The rounded group that holds rows, on the control background.
class OnboardingSection final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, withOpacity(style::controlBackground(currentColorScheme()), 0.5));
    }
};

// A row separator indented past the rows' icons.
class OnboardingDivider final : public QWidget {
public:
    // One pixel high, with the indent applied in paintEvent, so the divider can span the full row
    // width in its layout.
    explicit OnboardingDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // 52 is a feature row's left margin of 16, the 24 passed to setSymbol for its icon and the
        // spacing of 12. Change it together with makeFeatureRow().
        painter.fillRect(QRect(52, 0, width() - 52, 1), withOpacity(primaryLabel(currentColorScheme()), 0.1));
    }
};

// The full-width step button: white text on brand, or on gray while disabled.
class OnboardingStepButton final : public QPushButton {
public:
    OnboardingStepButton(const QString& text, QWidget* parent)
        : QPushButton(text, parent)
    {
        setFixedHeight(44);
        setFont(style::font(15, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
    }

protected:
    // Replaces the native button drawing completely, so every state that should be visible has to
    // be drawn here: disabled is gray, pressed is a darker fill, and keyboard focus is the ring
    // painted last, on top of the text.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = isEnabled() ? brandPurple() : QColor(142, 142, 147);
        if (isDown())
            fill = fill.darker(115);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, fill);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        // Its line of the window's colour keeps the ring apart from the brand fill.
        FocusRing::paint(painter, this, QRectF(rect()), 10);
    }
};

// The permissions card's entrance: its opacity, and a scale around its centre.
class OnboardingEntranceEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    // Called for each step of the entrance animation; update() schedules the redraw. The scale
    // should stay at or below 1, because the effect keeps the source's bounding rect and has no
    // extra room for a larger picture.
    void setLook(qreal opacity, qreal scale)
    {
        m_opacity = opacity;
        m_scale = scale;
        update();
    }

protected:
    // Draws the source as a pixmap, since opacity and scale must apply to the card and its
    // children as one picture. Moving the origin to the centre before scaling and back afterwards
    // keeps the centre fixed; scaling alone would shrink the card towards the origin.
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap pixmap
            = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        const QPointF centre = boundingRect().center();
        painter->save();
        painter->setOpacity(m_opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    // The defaults equal progress 0 of the entrance, so the card is invisible from the moment the
    // effect is installed, including the pause before the first setLook().
    qreal m_opacity = 0;
    qreal m_scale = 0.95;
};

// Changes just the text role in a copy of the label's own palette, which leaves its other colours
// as they were.
void setOnboardingTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

OnboardingView::OnboardingView(OnboardingModel::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboarding"));
    // Must come before the card builders, which read hotkey texts and permission rows from the
    // model and connect buttons to it.
    m_model = new OnboardingModel(std::move(dependencies), this);
    m_featuresCard = buildFeaturesCard();
    m_permissionsCard = buildPermissionsCard();
    m_permissionsCard->hide();

    m_guidance = new QLabel(this);
    m_guidance->setObjectName(QStringLiteral("onboarding.guidance"));
    m_guidance->setWordWrap(true);
    m_guidance->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_guidance->setTextFormat(Qt::PlainText);
    m_guidance->setFont(style::font(12));
    // Inside the card, under its last line, within its margins.
    m_guidance->setFixedWidth(kOnboardingCardWidth - 2 * guidanceInset);
    // Each card gets an empty spacer as its last layout item, and placeCards() gives it height
    // when guidance shows. The layout owns the spacer; m_guidanceRooms just keeps a pointer to it,
    // valid as long as the card's layout.
    for (QWidget* card : { m_featuresCard, m_permissionsCard }) {
        auto* room = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        card->layout()->addItem(room);
        m_guidanceRooms.insert(card, room);
    }
    m_themers << [this](ColorScheme scheme) { setOnboardingTextColor(m_guidance, secondaryLabel(scheme)); };

    // Fits the taller card with its shadow, 560 + 56 = 616, plus 60 spare, so 436 by 676 in all.
    setMinimumSize(kOnboardingCardWidth + 2 * kOnboardingShadowMargin, 560 + 2 * kOnboardingShadowMargin + 60);

    connect(m_model, &OnboardingModel::changed, this, &OnboardingView::refresh);
    connect(m_model, &OnboardingModel::showPermissionsStepChanged, this, &OnboardingView::showPermissionsStep);
    // The model is the connection's context object, so the captured pointer is not used after the
    // model is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_model, [model = m_model](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            model->applicationBecameActive();
    });
    connect(&Theme::shared(), &Theme::changed, this, &OnboardingView::applyTheme);
    // The signals report later changes only, so both run once here for the first state. All
    // themers are registered by now, and refresh() ends in placeCards(), which needs both spacers
    // in m_guidanceRooms.
    applyTheme();
    refresh();
}

OnboardingView::~OnboardingView() = default;

// Makes an empty card of fixed size and hands its layout back through content. The height is that
// of the visible card without the shadow: 560 gives a widget 616 high. It is also stored in
// m_cardHeights, the base from which placeCards() works out every later height.
QWidget* OnboardingView::makeCard(int height, QVBoxLayout*& content)
{
    auto* card = new OnboardingCardFrame(this);
    card->setFixedSize(kOnboardingCardWidth + 2 * kOnboardingShadowMargin, height + 2 * kOnboardingShadowMargin);
    m_cardHeights.insert(card, height);
    content = new QVBoxLayout(card);
    content->setContentsMargins(
        kOnboardingShadowMargin, kOnboardingShadowMargin, kOnboardingShadowMargin, kOnboardingShadowMargin);
    content->setSpacing(0);
    return card;
}

// Widgets made here have no parent at first; adding the header to content, which is already
// installed on the card, makes them the card's children. No colours are set here: they arrive when
// applyTheme() first runs the themer.
void OnboardingView::addHeader(QVBoxLayout* content, const QString& symbol, std::function<QColor(ColorScheme)> color,
    const QString& title, const QString& subtitle)
{
    auto* header = new QVBoxLayout;
    header->setContentsMargins(20, 28, 20, 24);
    header->setSpacing(8);
    auto* icon = new QLabel;
    auto* titleLabel = new QLabel(style::text(title));
    titleLabel->setFont(style::font(22, QFont::Bold, true));
    titleLabel->setAlignment(Qt::AlignCenter);
    auto* subtitleLabel = new QLabel(style::text(subtitle));
    subtitleLabel->setFont(style::font(13));
    subtitleLabel->setAlignment(Qt::AlignCenter);
    subtitleLabel->setWordWrap(true);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    header->addWidget(titleLabel);
    header->addWidget(subtitleLabel);
    content->addLayout(header);
    // Captures by value because the parameters are gone when the themer runs. The label pointers
    // stay usable since the cards, and the labels in them, live as long as the view.
    m_themers << [=](ColorScheme scheme) {
        style::setSymbol(icon, symbol, color(scheme), 36);
        setOnboardingTextColor(titleLabel, primaryLabel(scheme));
        setOnboardingTextColor(subtitleLabel, secondaryLabel(scheme));
    };
}

// Builds icon, texts and a trailing control in one row. An empty subtitle selects the plain
// single-label form; otherwise the title is medium weight with a smaller subtitle below. The row
// takes over trailing as its child and has no parent itself until the caller adds it to a layout.
QWidget* OnboardingView::makeFeatureRow(const QString& symbol, std::function<QColor(ColorScheme)> color,
    const QString& title, const QString& subtitle, QWidget* trailing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    auto* icon = new QLabel(row);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(style::text(title), row);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    QLabel* subtitleLabel = nullptr;
    if (subtitle.isEmpty()) {
        // The voice row: one plain line of up to two lines' height.
        titleLabel->setFont(style::font(13));
        titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2);
    } else {
        titleLabel->setFont(style::font(13, QFont::Medium));
        subtitleLabel = new QLabel(style::text(subtitle), row);
        subtitleLabel->setFont(style::font(11));
        subtitleLabel->setWordWrap(true);
        texts->addWidget(subtitleLabel);
    }
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    trailing->setParent(row);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    // subtitleLabel is captured as null for a row without a subtitle, hence the check inside.
    m_themers << [=](ColorScheme scheme) {
        style::setSymbol(icon, symbol, color(scheme), 16, 24);
        setOnboardingTextColor(titleLabel, primaryLabel(scheme));
        if (subtitleLabel)
            setOnboardingTextColor(subtitleLabel, secondaryLabel(scheme));
    };
    return row;
}

QLabel* OnboardingView::makeChip(const QString& text)
{
    auto* chip = new QLabel(text);
    // Keeps characters such as < in a hotkey text from being read as markup.
    chip->setTextFormat(Qt::PlainText);
    chip->setFont(style::font(12, QFont::Medium, true));
    // The colours are written into the style sheet as text, so the whole sheet has to be built
    // again for each scheme.
    m_themers << [chip](ColorScheme scheme) {
        const QColor fill = withOpacity(secondaryLabel(scheme), 0.12);
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,%5); border-radius: 6px; "
                                           "padding: 5px 10px; }")
                                .arg(primaryLabel(scheme).name())
                                .arg(fill.red())
                                .arg(fill.green())
                                .arg(fill.blue())
                                .arg(fill.alphaF()));
    };
    return chip;
}

QWidget* OnboardingView::buildFeaturesCard()
{
    QVBoxLayout* content = nullptr;
    QWidget* card = makeCard(560, content);
    card->setObjectName(QStringLiteral("onboarding.features"));
    addHeader(content, QStringLiteral("accessibility"), style::cyan,
        QStringLiteral("onboarding.title_accessibility_features"),
        QStringLiteral("onboarding.label_accessibility_subtitle"));

    auto* features = new OnboardingSection(card);
    auto* rows = new QVBoxLayout(features);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    m_dictationChip = makeChip(m_model->dictationHotkeyText());
    m_dictationChip->setObjectName(QStringLiteral("onboarding.dictationHotkey"));
    rows->addWidget(makeFeatureRow(
        QStringLiteral("mic.fill"),
        [](ColorScheme scheme) { return scheme == ColorScheme::dark ? brandPurpleLight() : brandPurple(); },
        QStringLiteral("onboarding.label_voice_dictation_access"),
        QStringLiteral("onboarding.label_assistive_voice_input_subtitle"), m_dictationChip));
    rows->addWidget(new OnboardingDivider(features));
    m_readAloudChip = makeChip(m_model->readAloudHotkeyText());
    m_readAloudChip->setObjectName(QStringLiteral("onboarding.readAloudHotkey"));
    rows->addWidget(makeFeatureRow(QStringLiteral("speaker.wave.2.fill"), style::cyan,
        QStringLiteral("onboarding.label_read_aloud"), QStringLiteral("onboarding.label_read_aloud_subtitle"),
        m_readAloudChip));
    rows->addWidget(new OnboardingDivider(features));
    m_voicePicker = new QComboBox;
    m_voicePicker->setObjectName(QStringLiteral("onboarding.voicePicker"));
    m_voicePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_voicePicker->setAccessibleName(style::text(QStringLiteral("onboarding.label_choose_voice")));
    FocusRing::attach(m_voicePicker, 4);
    // activated fires only when the user picks an item, so filling the list in updateVoices() does
    // not write a choice back to the model. The item data is the voice id, stored there by the
    // same method.
    connect(m_voicePicker, &QComboBox::activated, this,
        [this](int index) { m_model->setSelectedVoiceId(m_voicePicker->itemData(index).toString()); });
    rows->addWidget(makeFeatureRow(QStringLiteral("waveform"), secondaryLabel,
        QStringLiteral("onboarding.label_choose_voice"), QString(), m_voicePicker));
    auto* featuresMargin = new QHBoxLayout;
    featuresMargin->setContentsMargins(20, 0, 20, 0);
    featuresMargin->addWidget(features);
    content->addLayout(featuresMargin);

    // The Accessibility grant, in a section of its own.
    auto* access = new OnboardingSection(card);
    auto* accessRows = new QVBoxLayout(access);
    accessRows->setContentsMargins(0, 0, 0, 0);
    // The check mark and the button share this trailing slot, and refresh() shows exactly one of
    // them depending on the permission.
    auto* trailing = new QWidget;
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    m_accessibilityCheck = new QLabel(trailing);
    m_accessibilityCheck->setObjectName(QStringLiteral("onboarding.accessibilityGranted"));
    trailingLayout->addWidget(m_accessibilityCheck);
    m_accessibilityButton = new QPushButton(style::text(QStringLiteral("onboarding.button_allow_access")), trailing);
    m_accessibilityButton->setObjectName(QStringLiteral("onboarding.allowAccessibility"));
    m_accessibilityButton->setFont(style::font(11));
    m_accessibilityButton->setFixedWidth(80);
    m_accessibilityButton->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(m_accessibilityButton, 6);
    trailingLayout->addWidget(m_accessibilityButton);
    connect(m_accessibilityButton, &QPushButton::clicked, m_model, &OnboardingModel::grantAccessibility);
    accessRows->addWidget(makeFeatureRow(QStringLiteral("lock.shield"), secondaryLabel,
        QStringLiteral("onboarding.label_accessibility_access"),
        QStringLiteral("onboarding.label_accessibility_access_subtitle"), trailing));
    auto* accessMargin = new QHBoxLayout;
    accessMargin->setContentsMargins(20, 8, 20, 0);
    accessMargin->addWidget(access);
    content->addLayout(accessMargin);

    // Takes up the spare height of the fixed-size card and so pushes the button to the bottom. The
    // guidance spacer is added after the button, so advice appears below it.
    content->addStretch(1);
    auto* next = new OnboardingStepButton(QStringLiteral("Continue"), card);
    next->setObjectName(QStringLiteral("onboarding.continue"));
    // Only tells the model. The switch of cards follows from showPermissionsStepChanged, connected
    // in the constructor.
    connect(next, &QPushButton::clicked, m_model, &OnboardingModel::continueToPermissions);
    auto* nextMargin = new QHBoxLayout;
    nextMargin->setContentsMargins(20, 0, 20, 28);
    nextMargin->addWidget(next);
    content->addLayout(nextMargin);
    return card;
}

// Creates the permission rows once, from the model's list at this moment. refresh() later updates
// titles and grants by index and adds no rows, so it depends on the list keeping its order.
QWidget* OnboardingView::buildPermissionsCard()
{
    QVBoxLayout* content = nullptr;
    QWidget* card = makeCard(540, content);
    card->setObjectName(QStringLiteral("onboarding.permissions"));
    addHeader(
        content, QStringLiteral("checkmark.shield.fill"), [](ColorScheme) { return brandPurple(); },
        QStringLiteral("Permissions"), QStringLiteral("Corvane needs a few permissions to work"));

    auto* section = new OnboardingSection(card);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(16, 8, 16, 8);
    rows->setSpacing(2);
    const auto states = m_model->permissionRows();
    for (const OnboardingModel::PermissionRowState& state : states) {
        // m_rows doubles as the counter: a divider goes before each row but the first, so three
        // rows get two dividers.
        if (!m_rows.isEmpty())
            rows->addWidget(new OnboardingDivider(section));
        auto* row
            = new PermissionRow(state.icon, state.title, state.subtitle, state.isRequired, state.isGranted, section);
        // The size is read before the row is appended, so names count from 1: the first row is
        // onboarding.permission.1.
        row->setObjectName(QStringLiteral("onboarding.permission.%1").arg(m_rows.size() + 1));
        connect(
            row, &PermissionRow::grantRequested, m_model, [model = m_model, kind = state.kind] { model->grant(kind); });
        rows->addWidget(row);
        m_rows << row;
    }
    auto* sectionMargin = new QHBoxLayout;
    sectionMargin->setContentsMargins(20, 0, 20, 0);
    sectionMargin->addWidget(section);
    content->addLayout(sectionMargin);

    content->addStretch(1);
    // Created without text; refresh() sets the title and the enabled state from the model before
    // the constructor returns.
    m_finish = new OnboardingStepButton(QString(), card);
    m_finish->setObjectName(QStringLiteral("onboarding.finish"));
    connect(m_finish, &QPushButton::clicked, m_model, &OnboardingModel::finish);
    auto* finishMargin = new QHBoxLayout;
    finishMargin->setContentsMargins(20, 0, 20, 28);
    finishMargin->addWidget(m_finish);
    content->addLayout(finishMargin);
    m_hint = new QLabel(QStringLiteral("Allow required permissions to continue"), card);
    m_hint->setObjectName(QStringLiteral("onboarding.hint"));
    m_hint->setFont(style::font(11));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setContentsMargins(0, 0, 0, 16);
    content->addWidget(m_hint);
    m_themers << [this](ColorScheme scheme) { setOnboardingTextColor(m_hint, secondaryLabel(scheme)); };
    return card;
}

// Reads the whole displayed state from the model again on each change, so it must stay harmless to
// repeat. The guidance text and visibility have to be set before placeCards(), which measures
// them.
void OnboardingView::refresh()
{
    m_dictationChip->setText(m_model->dictationHotkeyText());
    m_readAloudChip->setText(m_model->readAloudHotkeyText());
    const bool accessibility = m_model->hasAccessibilityPermission();
    m_accessibilityCheck->setVisible(accessibility);
    m_accessibilityButton->setVisible(!accessibility);
    const auto states = m_model->permissionRows();
    // Bounded by both lists, so a differing number of states cannot index past the rows built
    // earlier.
    for (qsizetype i = 0; i < states.size() && i < m_rows.size(); ++i) {
        m_rows[i]->setTitle(states[i].title);
        m_rows[i]->setGranted(states[i].isGranted);
    }
    m_finish->setText(style::text(m_model->finishTitleKey()));
    m_finish->setEnabled(m_model->finishEnabled());
    m_hint->setVisible(m_model->showsRequiredHint());
    const QString guidance = m_model->guidanceLine();
    m_guidance->setText(guidance);
    m_guidance->setVisible(!guidance.isEmpty());
    updateVoices();
    placeCards();
}

void OnboardingView::updateVoices()
{
    // Filled from the model without reporting a pick of the user's.
    const QSignalBlocker blocker(m_voicePicker);
    const QList<APIVoiceDto>& voices = m_model->availableVoices();
    // Compares count, ids and names first and rebuilds the list only if something differs. With
    // one entry in the picker and two voices in the model, the counts differ and the loop is
    // skipped.
    bool same = m_voicePicker->count() == voices.size();
    for (qsizetype i = 0; same && i < voices.size(); ++i)
        same = m_voicePicker->itemData(int(i)).toString() == voices[i].id
            && m_voicePicker->itemText(int(i)) == voices[i].name;
    if (!same) {
        m_voicePicker->clear();
        for (const APIVoiceDto& voice : voices)
            m_voicePicker->addItem(voice.name, voice.id);
    }
    // findData() returns -1 for an id that is not in the list, which leaves the picker with no
    // current item instead of a wrong one.
    m_voicePicker->setCurrentIndex(m_voicePicker->findData(m_model->selectedVoiceId()));
}

// Labels, symbols and chips hold their colours, so the themers push new ones. Painted parts read
// the current scheme in paintEvent and need just a repaint, requested at the end.
void OnboardingView::applyTheme()
{
    const ColorScheme scheme = currentColorScheme();
    for (const auto& themer : m_themers)
        themer(scheme);
    style::setSymbol(m_accessibilityCheck, QStringLiteral("checkmark.circle.fill"), style::green(scheme), 20);
    QWidget::update();
    m_featuresCard->update();
    m_permissionsCard->update();
}

QWidget* OnboardingView::currentCard() const
{
    return m_model->showPermissionsStep() ? m_permissionsCard : m_featuresCard;
}

// Sizes both cards, then centres the current one and puts the guidance inside its lower edge. Safe
// to repeat because heights start from m_cardHeights: if the text needs 30, the card grows by 30 +
// guidanceInset each time it is computed, never on top of an earlier growth. The guidance is
// tested with isHidden(), as isVisible() would also be false before the view itself is shown.
void OnboardingView::placeCards()
{
    // The animation owns the positions for now. Resizes and model changes in the meantime take
    // effect when its finished handler calls this method again.
    if (m_transitioning)
        return;
    QWidget* card = currentCard();
    // The card grows to hold the advice under its last line.
    const int guidanceHeight
        = m_guidance->isHidden() ? 0 : m_guidance->heightForWidth(m_guidance->width()) + guidanceInset;
    // Only the current card gets room for the guidance; the other goes back to its base height.
    for (auto it = m_guidanceRooms.cbegin(); it != m_guidanceRooms.cend(); ++it) {
        const int room = it.key() == card ? guidanceHeight : 0;
        it.value()->changeSize(0, room, QSizePolicy::Fixed, QSizePolicy::Fixed);
        it.key()->setFixedHeight(m_cardHeights.value(it.key()) + room + 2 * kOnboardingShadowMargin);
        // A layout does not notice changeSize() on its spacer by itself. invalidate() drops the
        // cached sizes and activate() lays the card out at once, before its height is used below.
        it.key()->layout()->invalidate();
        it.key()->layout()->activate();
    }
    // Centres the card but never above the top edge: a view 676 high with a card of 616 gives 30,
    // while a view lower than the card gives 0 and clips the bottom.
    const int top = std::max(0, (height() - card->height()) / 2);
    card->move((width() - card->width()) / 2, top);
    m_guidance->setGeometry((width() - kOnboardingCardWidth) / 2 + guidanceInset,
        top + card->height() - kOnboardingShadowMargin - guidanceHeight, m_guidance->width(),
        std::max(0, guidanceHeight - guidanceInset));
    // The guidance is a sibling of the cards, not a child, so it must be raised to appear over the
    // card.
    m_guidance->raise();
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

// Reports the features step each time the view is shown with that step current, not just the first
// time.
void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_model->showPermissionsStep())
        m_model->featuresStepAppeared();
}

// Runs whichever step is current, so the model can get this call after showPermissionsStep() has
// already made it.
void OnboardingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->featuresStepDisappeared();
}

void OnboardingView::showPermissionsStep()
{
    m_model->featuresStepDisappeared();
    // Has to run before m_transitioning is set, or it would return at once and the target below
    // would be computed from an outdated card height.
    placeCards();
    // The first card leaves toward the leading edge as the second comes in
    // from the trailing edge, both fading; the second then settles in.
    const QPoint centre = m_featuresCard->pos();
    // Lines up the two cards' vertical centres. Without guidance the heights are 616 and 596, so
    // the second card sits 10 lower than the first.
    const QPoint target((width() - m_permissionsCard->width()) / 2,
        centre.y() + (m_featuresCard->height() - m_permissionsCard->height()) / 2);
    auto* leavingOpacity = new QGraphicsOpacityEffect(m_featuresCard);
    m_featuresCard->setGraphicsEffect(leavingOpacity);
    auto* entrance = new OnboardingEntranceEffect(m_permissionsCard);
    m_permissionsCard->setGraphicsEffect(entrance);
    // The slide animation has no start value and begins at the card's position when the group
    // starts, so the card must be moved first. It starts half the view's width to the right of its
    // target.
    m_permissionsCard->move(target + QPoint(width() / 2, 0));
    m_permissionsCard->show();
    m_permissionsCard->raise();
    m_transitioning = true;

    auto* group = new QParallelAnimationGroup(this);
    auto* leave = new QPropertyAnimation(m_featuresCard, "pos");
    leave->setDuration(transitionMs);
    leave->setEasingCurve(QEasingCurve::InOutQuad);
    // From a centred position this ends at x = -card width, just outside the left edge whatever
    // the view's width.
    leave->setEndValue(centre - QPoint(width() / 2 + m_featuresCard->width() / 2, 0));
    group->addAnimation(leave);
    auto* fadeOut = new QPropertyAnimation(leavingOpacity, "opacity");
    fadeOut->setDuration(transitionMs);
    fadeOut->setEndValue(0.0);
    group->addAnimation(fadeOut);
    auto* enter = new QPropertyAnimation(m_permissionsCard, "pos");
    enter->setDuration(transitionMs);
    enter->setEasingCurve(QEasingCurve::InOutQuad);
    enter->setEndValue(target);
    group->addAnimation(enter);
    // The pause makes this branch the longest, so the group finishes fadeDelayMs after the slides
    // do.
    auto* fadeIn = new QSequentialAnimationGroup;
    fadeIn->addPause(fadeDelayMs);
    // Fades in from nothing while growing from 0.95 to full size.
    auto* appear = new QVariantAnimation;
    appear->setStartValue(0.0);
    appear->setEndValue(1.0);
    appear->setDuration(transitionMs);
    appear->setEasingCurve(QEasingCurve::OutCubic);
    // The effect is the context object, so the connection ends when the effect is deleted. Halfway
    // through, the look is opacity 0.5 and scale 0.975.
    connect(appear, &QVariantAnimation::valueChanged, entrance, [entrance](const QVariant& value) {
        const qreal progress = value.toReal();
        entrance->setLook(progress, 0.95 + 0.05 * progress);
    });
    fadeIn->addAnimation(appear);
    group->addAnimation(fadeIn);
    // The flag must be cleared before placeCards(), which would otherwise return early. Setting a
    // null effect also deletes the old one, which the widget owns.
    connect(group, &QAbstractAnimation::finished, this, [this] {
        m_transitioning = false;
        m_featuresCard->hide();
        // Effects render offscreen; the settled card draws directly again.
        m_featuresCard->setGraphicsEffect(nullptr);
        m_permissionsCard->setGraphicsEffect(nullptr);
        placeCards();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // Called as the animation starts, not when it ends. If the model reports a change now,
    // refresh() updates the contents while placeCards() still holds off.
    m_model->permissionsStepAppeared();
}

} // namespace corvane
