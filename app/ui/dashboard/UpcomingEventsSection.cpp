/*
 * Draws the calendar card in two layers: a frame built once in the constructor (header, connect
 * panel, content host) and contents made anew by rebuild whenever the model signals a change.
 * Clicks go to the model's slots, and their effect comes back through its changed and
 * integrationsPanelChanged signals, so the widgets hold no state of their own beyond what was last
 * built. Showing and hiding the card tells the model to appear and disappear. The header switches
 * between one row and two according to width, checked on each resize and after each rebuild.
 */
#include "app/ui/dashboard/UpcomingEventsSection.h"

#include "app/calendar/CalendarStore.h"
#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/common/TabOrder.h"
#include "app/ui/dashboard/CalendarQuickConnect.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/util/Localized.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Renders the symbol for the parent's pixel ratio so that it stays sharp on dense screens. The
// parent is read for this and must not be null.
QLabel* comingUpSymbol(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(IconRegistry::pixmap(symbol, color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A connected source's chip: its symbol and name on a faint capsule.
class ComingUpChip {
public:
    static QWidget* make(const CalendarIntegration& integration, QWidget* parent)
    {
        const ColorScheme scheme = currentColorScheme();
        auto* chip = new QWidget(parent);
        chip->setObjectName(QStringLiteral("comingUp.chip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        const QColor fill = withOpacity(primaryLabel(scheme), 0.04);
        // The dot in the object name is escaped in the selector, since a bare dot would start a
        // class match. Matching by name also keeps the fill off the chip's child labels.
        chip->setStyleSheet(QStringLiteral("#comingUp\\.chip { background: rgba(%1,%2,%3,%4); border-radius: 11px; }")
                .arg(fill.red())
                .arg(fill.green())
                .arg(fill.blue())
                .arg(fill.alphaF()));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(4);
        // A two-way choice: a source other than apple takes the Google symbol here and the Google
        // name below.
        const bool apple = integration.source == CalendarSource::apple;
        row->addWidget(comingUpSymbol(
            apple ? QStringLiteral("calendar") : QStringLiteral("g.circle.fill"), 11, secondaryLabel(scheme), chip));
        // The desktop's calendars by what they are; Google by its name.
        QLabel* name = plainTextLabel(
            apple ? localized("Calendar") : QStringLiteral("Google"), 11, QFont::Normal, secondaryLabel(scheme), chip);
        row->addWidget(name);
        // Also the text that chipTexts reads back, so it has to stay equal to the visible name.
        chip->setAccessibleName(name->text());
        return chip;
    }
};

} // namespace

// The model is made first because the connect panel takes its store and services from it. Parts
// that depend on the model's state are left empty or hidden here and filled by the rebuild at the
// end.
UpcomingEventsSection::UpcomingEventsSection(
    UpcomingEventsSectionModel::Dependencies dependencies, ComingUpEventRow::Links links, QWidget* parent)
    : QWidget(parent)
    , m_model(new UpcomingEventsSectionModel(std::move(dependencies), this))
    , m_links(ComingUpEventRow::completed(std::move(links)))
{
    setObjectName(QStringLiteral("dashboard.comingUp"));
    const ColorScheme scheme = currentColorScheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new WorkspaceSurface(22, this);
    outer->addWidget(surface);
    auto* card = new QVBoxLayout(surface);
    card->setContentsMargins(20, 20, 20, 20);
    card->setSpacing(0);

    // Header.
    auto* headerHost = new QWidget(surface);
    // Starts as a row; arrangeHeader later turns the direction of this same layout instead of
    // moving the widgets to another.
    m_header = new QBoxLayout(QBoxLayout::LeftToRight, headerHost);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_titleGroup = new QWidget(headerHost);
    auto* title = new QHBoxLayout(m_titleGroup);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(8);
    title->addWidget(comingUpSymbol(QStringLiteral("calendar"), 14, secondaryLabel(scheme), m_titleGroup));
    title->addWidget(plainTextLabel(
        localized("dashboard.label_coming_up", "Coming up"), 15, QFont::DemiBold, primaryLabel(scheme), m_titleGroup));
    m_header->addWidget(m_titleGroup);
    m_controls = new QWidget(headerHost);
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    // A layout of its own ahead of the buttons, so rebuildChips can append chips and they still
    // land before "Add".
    m_chipsLayout = new QHBoxLayout;
    m_chipsLayout->setSpacing(8);
    controls->addLayout(m_chipsLayout);
    m_add = new WorkspaceCapsuleButton(localized("common.button_add", "Add"), false, false, true, m_controls);
    m_add->setObjectName(QStringLiteral("comingUp.add"));
    m_add->setSymbol(QStringLiteral("plus"), 10);
    connect(m_add, &QAbstractButton::clicked, m_model, &UpcomingEventsSectionModel::toggleIntegrations);
    controls->addWidget(m_add);
    const QString refreshText = localized("permissions.button_refresh_status", "Refresh");
    m_refresh = new WorkspaceCapsuleButton(refreshText, false, false, true, m_controls);
    m_refresh->setObjectName(QStringLiteral("comingUp.refresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"), 11);
    // With only the symbol showing, the tooltip and accessible name carry the text.
    m_refresh->setShowsTitle(false);
    m_refresh->setToolTip(refreshText);
    m_refresh->setAccessibleName(refreshText);
    // Lies on top of the button outside any layout, so rebuild has to place it by hand.
    m_spinner = new ActivitySpinner(14 * 0.7, 14, m_refresh);
    m_spinner->hide();
    connect(m_refresh, &QAbstractButton::clicked, m_model, &UpcomingEventsSectionModel::refresh);
    controls->addWidget(m_refresh);
    m_header->addSpacing(12);
    m_header->addStretch(1);
    m_header->addWidget(m_controls);
    card->addWidget(headerHost);
    card->addSpacing(16);

    // The connect panel.
    m_panel = new QWidget(surface);
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    auto* divider = new QWidget(m_panel);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.25);"));
    panel->addWidget(divider);
    panel->addSpacing(16);
    m_quickConnect = new CalendarQuickConnect(
        m_model->store(), CalendarQuickConnect::Appearance::workspace, m_model->services(), m_panel);
    panel->addWidget(m_quickConnect);
    panel->addSpacing(16);
    // Hidden until the model signals that the panel opens; rebuild leaves its visibility alone.
    m_panel->hide();
    card->addWidget(m_panel);

    m_content = new QWidget(surface);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(14);
    card->addWidget(m_content);

    connect(m_model, &UpcomingEventsSectionModel::changed, this, &UpcomingEventsSection::rebuild);
    connect(m_model, &UpcomingEventsSectionModel::integrationsPanelChanged, this, &UpcomingEventsSection::showPanel);
    // Has to come last: it touches the buttons, the spinner, the panel's children and the content
    // host made above.
    rebuild();
}

UpcomingEventsSection::~UpcomingEventsSection() = default;

void UpcomingEventsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->appear();
}

void UpcomingEventsSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model->disappear();
}

void UpcomingEventsSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeHeader();
}

void UpcomingEventsSection::arrangeHeader()
{
    // One row when the title, 12 points and the controls fit; else stacked.
    const int needed = m_titleGroup->sizeHint().width() + 12 + m_controls->sizeHint().width() + 16;
    // The card's margins take 20 points on each side. With a title of 110 and controls of 220,
    // needed is 358: a width of 400 leaves 360 and gives one row, a width of 390 leaves 350 and
    // stacks.
    const int available = width() - 40;
    const auto direction = needed <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Acts only when the direction flips, so most steps of a drag do not invalidate the layout
    // again.
    if (m_header->direction() != direction) {
        m_header->setDirection(direction);
        m_header->setSpacing(direction == QBoxLayout::TopToBottom ? 12 : 16);
        // Stacked, the controls keep their own width at the left edge; the empty alignment lets
        // them fill their cell again in one row.
        m_header->setAlignment(m_controls, direction == QBoxLayout::TopToBottom ? Qt::AlignLeft : Qt::Alignment());
    }
}

bool UpcomingEventsSection::headerIsStacked() const { return m_header->direction() == QBoxLayout::TopToBottom; }

// Opening fades the panel in over 200 ms, while closing hides it at once. The panel is shown
// before the fade starts, with its opacity already at 0 when control returns to the event loop, so
// it does not flash.
void UpcomingEventsSection::showPanel(bool open)
{
    if (!open) {
        m_panel->hide();
        return;
    }
    m_panel->show();
    auto* fade = new QGraphicsOpacityEffect(m_panel);
    fade->setOpacity(0);
    // The panel takes ownership of the effect and deletes any earlier one, so opening again starts
    // a new fade.
    m_panel->setGraphicsEffect(fade);
    // No start value is set, so the animation begins at the effect's current opacity, 0.
    auto* in = new QPropertyAnimation(fade, "opacity", m_panel);
    in->setDuration(200);
    in->setEasingCurve(QEasingCurve::InOutQuad);
    in->setEndValue(1.0);
    // The effect is needed only for the fade; dropping it lets the panel paint directly again.
    // With the panel as context, the handler cannot run after the panel is gone.
    connect(in, &QPropertyAnimation::finished, m_panel, [panel = m_panel] { panel->setGraphicsEffect(nullptr); });
    in->start(QAbstractAnimation::DeleteWhenStopped);
}

// Deleting a chip also takes it out of its layout, so clearing the list is all that remains before
// the new chips are added in the model's order.
void UpcomingEventsSection::rebuildChips()
{
    for (QWidget* chip : m_chips)
        delete chip;
    m_chips.clear();
    for (const auto& integration : m_model->connectedIntegrations()) {
        QWidget* chip = ComingUpChip::make(integration, m_controls);
        m_chipsLayout->addWidget(chip);
        m_chips.push_back(chip);
    }
}

QStringList UpcomingEventsSection::chipTexts() const
{
    QStringList out;
    for (const QWidget* chip : m_chips)
        out << chip->accessibleName();
    return out;
}

// Answers from the content last built, not from the model's present value, so the name matches
// what is on screen. The switch has no default, which lets the compiler point out a new state that
// lacks a name.
QString UpcomingEventsSection::contentName() const
{
    switch (m_shownContent) {
    case UpcomingEventsSectionModel::Content::list:
        return QStringLiteral("list");
    case UpcomingEventsSectionModel::Content::empty:
        return QStringLiteral("empty");
    case UpcomingEventsSectionModel::Content::accessDenied:
        return QStringLiteral("accessDenied");
    case UpcomingEventsSectionModel::Content::connect:
        return QStringLiteral("connect");
    }
    return {};
}

QString UpcomingEventsSection::stateTitle() const { return m_stateTitle ? m_stateTitle->text() : QString(); }

// Replaces the chips and the whole content instead of comparing old with new, so widgets taken
// from an earlier build must not be kept. Header buttons and the connect panel survive and are
// only updated.
void UpcomingEventsSection::rebuild()
{
    const ColorScheme scheme = currentColorScheme();
    rebuildChips();
    m_add->setVisible(m_model->showsAddButton());
    const bool loading = m_model->isLoading();
    m_refresh->setEnabled(!loading);
    m_refresh->setShowsSymbol(!loading);
    m_spinner->setVisible(loading);
    // Centred by size hint because the button may not have been laid out yet: a hint 30 wide and a
    // spinner 14 wide give x = 8.
    m_spinner->move((m_refresh->sizeHint().width() - m_spinner->width()) / 2,
        (m_refresh->sizeHint().height() - m_spinner->height()) / 2);

    // takeAt hands over the item but not its widget, so both are deleted; dropping the item alone
    // would leave the old widget on the card.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointed into the widgets just deleted. They are cleared before the switch because no
    // case sets all three.
    m_rows.clear();
    m_stateButton = nullptr;
    m_stateTitle = nullptr;
    m_shownContent = m_model->content();
    using Content = UpcomingEventsSectionModel::Content;
    switch (m_shownContent) {
    case Content::list: {
        const auto rows = m_model->rows();
        // Made once for the list, so all its rows are formatted from the same context.
        const DateFormattingContext dates = DateFormattingContext::current(m_model->clock());
        for (size_t i = 0; i < rows.size(); ++i) {
            const UnifiedCalendarEvent event = rows[i];
            std::function<void()> onSelect;
            // Without a handler the row gets an empty function. Otherwise the callback keeps its
            // own copy of the event, as the local rows go away with this call, and a guarded
            // pointer that turns a late click into nothing once the model is gone.
            if (m_model->hasSelectHandler())
                onSelect = [model = QPointer<UpcomingEventsSectionModel>(m_model), event] {
                    if (model)
                        model->select(event);
                };
            auto* row = new ComingUpEventRow(event, i == 0, std::move(onSelect), dates, m_links, m_content);
            m_contentLayout->addWidget(row);
            m_rows.push_back(row);
        }
        break;
    }
    case Content::empty: {
        auto* line = new QWidget(m_content);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 16, 0, 16);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(comingUpSymbol(QStringLiteral("calendar"), 13, secondaryLabel(scheme), line));
        m_stateTitle = plainTextLabel(m_model->emptyText(), 13, QFont::Normal, secondaryLabel(scheme), line);
        row->addWidget(m_stateTitle);
        row->addStretch(1);
        m_contentLayout->addWidget(line);
        break;
    }
    case Content::accessDenied:
    case Content::connect: {
        // Both states share one layout of symbol, two lines and a button; this flag picks their
        // symbol, colours, texts and the button's target.
        const bool denied = m_shownContent == Content::accessDenied;
        auto* block = new QWidget(m_content);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 12, 0, 12);
        column->setSpacing(12);
        column->setAlignment(Qt::AlignHCenter);
        column->addWidget(comingUpSymbol(denied ? QStringLiteral("calendar.badge.exclamationmark")
                                             : QStringLiteral("calendar.badge.plus"),
                              24, denied ? systemOrange(scheme) : secondaryLabel(scheme), block),
            0, Qt::AlignHCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_stateTitle = plainTextLabel(denied ? localized("dashboard.label_calendar_access_denied", "Calendar access denied")
                                             : localized("dashboard.label_connect_calendar", "Connect your calendar"),
            13, QFont::Medium, primaryLabel(scheme), block);
        m_stateTitle->setAlignment(Qt::AlignHCenter);
        texts->addWidget(m_stateTitle);
        // This desktop's calendar access lives in our own calendar settings.
        QLabel* hint = plainTextLabel(denied ? localized("dashboard.label_grant_calendar_permission",
                                                   "Grant access in Settings > Calendar")
                                             : localized("dashboard.label_see_meetings", "See upcoming meetings here"),
            12, QFont::Normal, secondaryLabel(scheme), block);
        hint->setAlignment(Qt::AlignHCenter);
        texts->addWidget(hint);
        column->addLayout(texts);
        m_stateButton = new WorkspaceCapsuleButton(
            denied ? localized("dashboard.button_open_settings", "Open Settings") : localized("Connect"), !denied,
            false, true, block);
        m_stateButton->setObjectName(denied ? QStringLiteral("comingUp.openSettings") : QStringLiteral("comingUp.connect"));
        // Denied access leads to the settings; with no calendar connected the button opens the
        // connect panel's flow through the model.
        if (denied)
            connect(m_stateButton, &QAbstractButton::clicked, m_model, &UpcomingEventsSectionModel::openSettings);
        else
            connect(m_stateButton, &QAbstractButton::clicked, m_model, &UpcomingEventsSectionModel::openIntegrations);
        column->addWidget(m_stateButton, 0, Qt::AlignHCenter);
        m_contentLayout->addWidget(block);
        break;
    }
    }
    // New chips or a hidden "Add" change the width the controls need without any resize of the
    // card, so the fit is checked again here.
    arrangeHeader();
    // The content is made after the rest of the screen: back in reading
    // order, after the header and the connect panel.
    QList<QWidget*> stops { m_add, m_refresh };
    // Policies are bit flags: StrongFocus contains the TabFocus bit and is kept, while ClickFocus
    // alone is left out. The search goes through all depths and includes children of a hidden
    // panel, so they have their place when it opens.
    for (QWidget* w : m_panel->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus)
            stops << w;
    for (ComingUpEventRow* row : m_rows)
        stops << row->joinButton();
    stops << m_stateButton;
    TabOrder::chain(stops);
}

} // namespace corvane
