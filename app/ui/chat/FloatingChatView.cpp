/*
 * Shows the chat bubble and moves it between bar and panel, leaving the decisions to the
 * controller it owns. A request to expand or collapse leaves the controller through a wrapped host
 * callback, which notes the animation wanted, and takes effect once the host calls
 * expandedFlagChanged(). That animates the expansion property, whose frames run through
 * setExpansion() to place() and on to the host by surfaceChanged(). m_target says where the bubble
 * is heading and m_expansion how far it has got; place() needs both. Focus in either text field
 * reaches the controller through one event filter.
 */
#include "app/ui/chat/FloatingChatView.h"

#include "app/ai/ChatViewModel.h"
#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/chat/ChatSurfaceWidgets.h"
#include "app/ui/chat/FloatingChatBackground.h"
#include "app/ui/note/NotePanel.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/WindowColour.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/util/Localized.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace corvane {

// The order matters: makeBar() and makePanel() connect to m_controller and parent their widgets to
// m_clip, and makePanel() also reads m_target. The closing place() needs the bar to exist.
FloatingChatView::FloatingChatView(
    std::shared_ptr<Note> note, FloatingChatController::Host host, ChatSurfaceServices services, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chat.floating"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The chat page shows the bubble's own colour.
    keepWindowColour(this, [](ColorScheme scheme) { return NotePanelLook::forScheme(scheme).fill; });
    // Every change the bubble asks of its host carries its animation.
    FloatingChatController::Host wrapped = host;
    // The animation is stored before the host is called, because the host may call
    // expandedFlagChanged() from inside its own setExpanded, and that reads m_nextAnimation.
    wrapped.setExpanded = [this, inner = host.setExpanded](bool expanded, ChatAnimation animation) {
        m_nextAnimation = animation;
        if (inner)
            inner(expanded, animation);
    };
    m_controller = new FloatingChatController(std::move(note), std::move(wrapped), std::move(services), this);
    // A bubble whose host is already expanded starts at 1 with its panel made, so nothing animates
    // on creation.
    m_target = m_controller->isExpanded();
    m_expansion = m_target ? 1 : 0;

    m_clip = new QWidget(this);
    m_clip->setObjectName(QStringLiteral("chat.floating.content"));
    m_bar = makeBar();
    if (m_target)
        makePanel();

    m_animation = new QPropertyAnimation(this, "expansion", this);
    // The request is dropped when there is no panel yet or its field is out of sight. The reason
    // given is one that eventFilter() does not count as the user's.
    connect(m_controller, &FloatingChatController::focusRequested, this, [this] {
        if (QLineEdit* field = panelField(); field && field->isVisible())
            field->setFocus(Qt::OtherFocusReason);
    });
    place();
}

// The controller is a child object, deleted only later by the QWidget base, so it can still be
// told here that the bubble has gone.
FloatingChatView::~FloatingChatView() { m_controller->disappear(); }

// Sets m_bar itself as well as returning it, and ends with refreshBar() so that the text, the held
// state and the send button match the model from the start.
QWidget* FloatingChatView::makeBar()
{
    m_bar = new QWidget(m_clip);
    QWidget* bar = m_bar;
    bar->setObjectName(QStringLiteral("chat.floating.bar"));
    bar->setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(new WorkspaceIconBadge(QStringLiteral("sparkles"), WorkspaceIconTone::plum, 20, bar));
    m_barField = new QLineEdit(bar);
    m_barField->setObjectName(QStringLiteral("chat.floating.barField"));
    m_barField->setFrame(false);
    m_barField->setFont(uiFont(13));
    m_barField->setPlaceholderText(localized("Ask anything..."));
    // QLineEdit cuts text at 32767 characters by default. Cut text would be written back to the
    // model through textChanged, so the limit is lifted.
    m_barField->setMaxLength(std::numeric_limits<int>::max());
    m_barField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_barField->installEventFilter(this);
    FocusRing::attach(m_barField, 6);
    m_barField->setAccessibleName(m_barField->placeholderText());
    row->addWidget(m_barField, 1);
    m_barSend = new WorkspaceCapsuleButton(localized("Send message"), true, false, true, bar);
    m_barSend->setObjectName(QStringLiteral("chat.floating.barSend"));
    m_barSend->setSymbol(QStringLiteral("arrow.up"), 12);
    m_barSend->setShowsTitle(false);
    m_barSend->setAccessibleName(localized("Send message"));
    m_barSend->setToolTip(localized("Send message"));
    // refreshBar() casts the button's graphics effect to this type without a check, so any
    // replacement must also be a QGraphicsOpacityEffect.
    auto* fade = new QGraphicsOpacityEffect(m_barSend);
    fade->setOpacity(1);
    m_barSend->setGraphicsEffect(fade);
    row->addWidget(m_barSend);
    connect(m_barSend, &QAbstractButton::clicked, m_controller, &FloatingChatController::sendFromCollapsedBar);

    ChatViewModel& model = m_controller->viewModel();
    // Text flows both ways: typing goes to the model, and the model's change comes back through
    // refreshBar().
    connect(m_barField, &QLineEdit::textChanged, &model, &ChatViewModel::setInputText);
    for (auto signal : { &ChatViewModel::inputTextChanged, &ChatViewModel::isGeneratingChanged,
             &ChatViewModel::isPreparingForAIChanged })
        connect(&model, signal, this, &FloatingChatView::refreshBar);
    connect(m_controller, &FloatingChatController::acceptsInputChanged, this, &FloatingChatView::refreshBar);
    refreshBar();
    return bar;
}

void FloatingChatView::refreshBar()
{
    ChatViewModel& model = m_controller->viewModel();
    // Setting the text only when it differs ends the round trip between field and model, and keeps
    // the cursor where it is while the user types in the middle of the text.
    if (m_barField->text() != model.inputText())
        m_barField->setText(model.inputText());
    const std::optional<QString> held = m_controller->inputHeldReason();
    ChatSurfaceWidgets::holdPointerInput({ m_barField, m_barSend }, held);
    if (m_panel)
        m_input->holdPointerInput(held);
    const bool shows = m_controller->showsBarSendButton();
    // isHidden() tells the button's own state, whatever its parents', so the comparison also holds
    // while the bar is out of sight. Returning here keeps each keystroke from starting the fade
    // again.
    if (shows == !m_barSend->isHidden())
        return;
    auto* fade = static_cast<QGraphicsOpacityEffect*>(m_barSend->graphicsEffect());
    if (shows) {
        m_barSend->show();
        auto* in = new QPropertyAnimation(fade, "opacity", m_barSend);
        in->setDuration(150);
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        in->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_barSend->hide();
    }
}

// Runs its body once; later expansions find m_panel set and reuse it. The connections made below
// would be doubled by a second run.
void FloatingChatView::makePanel()
{
    if (m_panel)
        return;
    const ColorScheme scheme = currentColorScheme();
    const ChatSurfaceColors colors = ChatSurfaceColors::forScheme(scheme);
    FloatingChatController* controller = m_controller;
    ChatViewModel& model = controller->viewModel();
    m_panel = new QWidget(m_clip);
    m_panel->setObjectName(QStringLiteral("chat.floating.panel"));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(m_panel);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    m_title = plainTextLabel(localized("Chat"), 13, QFont::DemiBold, primaryLabel(scheme), header);
    m_title->setObjectName(QStringLiteral("chat.floating.title"));
    row->addWidget(m_title);
    m_switcher = new QToolButton(header);
    m_switcher->setObjectName(QStringLiteral("chat.floating.switcher"));
    m_switcher->setAutoRaise(true);
    m_switcher->setFont(uiFont(13, QFont::DemiBold));
    m_switcher->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A tool button puts its icon before the text; the reversed direction moves the chevron behind
    // the title.
    m_switcher->setLayoutDirection(Qt::RightToLeft);
    m_switcher->setIcon(IconRegistry::icon(QStringLiteral("chevron.down"), primaryLabel(scheme)));
    m_switcher->setIconSize(QSize(9, 9));
    m_switcher->setPopupMode(QToolButton::InstantPopup);
    m_switcher->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"
                                             " QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(m_switcher);
    menu->setObjectName(QStringLiteral("chat.floating.switcher.menu"));
    // The entries are built anew each time the menu opens, so changes to the conversation list
    // need no upkeep here. clear() also deletes the actions the menu owns, and their connections
    // with them.
    connect(menu, &QMenu::aboutToShow, menu, [menu, controller] {
        menu->clear();
        const FloatingChatController::Title title = controller->title();
        const QColor color = primaryLabel(currentColorScheme());
        for (const FloatingChatController::SwitcherEntry& entry : title.entries) {
            // Conversation titles come from the server: no mnemonics.
            QString text = entry.title;
            // A single ampersand would be taken as a shortcut mark and vanish: "Q&A" is passed as
            // "Q&&A" and shows as "Q&A".
            text.replace(u'&', QStringLiteral("&&"));
            QAction* action = menu->addAction(text);
            action->setCheckable(entry.isCurrent);
            action->setChecked(entry.isCurrent);
            if (entry.isCurrent && !entry.conversationId)
                action->setIcon(IconRegistry::icon(QStringLiteral("checkmark"), color));
            if (entry.conversationId) {
                // The id is copied because the entry belongs to the local title, which is gone by
                // the time the action is triggered.
                const QString id = *entry.conversationId;
                connect(
                    action, &QAction::triggered, controller, [controller, id] { controller->selectConversation(id); });
            } else {
                menu->addSeparator();
            }
        }
    });
    m_switcher->setMenu(menu);
    FocusRing::attach(m_switcher, 6);
    row->addWidget(m_switcher);
    row->addStretch(1);
    QToolButton* fresh = ChatSurfaceWidgets::symbolButton(
        QStringLiteral("plus.circle"), 14, colors.accent, localized("New conversation"), header);
    fresh->setObjectName(QStringLiteral("chat.newConversation"));
    connect(fresh, &QToolButton::clicked, &model, &ChatViewModel::startNewConversation);
    row->addWidget(fresh);
    // Asked once, when the panel is made. m_layoutMenu stays null if the answer is no, so callers
    // of layoutMenuButton() must allow for that.
    if (controller->showsLayoutMenu()) {
        m_layoutMenu = ChatSurfaceWidgets::layoutMenuButton([controller] { return controller->layoutMenu(); },
            [controller](ChatLayout layout) { controller->chooseLayout(layout); }, header);
        row->addWidget(m_layoutMenu);
    }
    m_collapse = ChatSurfaceWidgets::closeButton(11, localized("Collapse chat"), header);
    m_collapse->setObjectName(QStringLiteral("chat.floating.collapse"));
    connect(m_collapse, &QToolButton::clicked, controller, &FloatingChatController::collapse);
    row->addWidget(m_collapse);
    column->addWidget(header);
    column->addWidget(ChatSurfaceWidgets::divider(0.5, m_panel));

    m_conversation = new ChatConversationArea(model, controller->bridge(), m_panel);
    m_conversation->setFixedHeight(pageHeight);
    column->addWidget(m_conversation);
    column->addWidget(ChatSurfaceWidgets::divider(0.5, m_panel));

    ChatInputArea::Style style;
    style.placeholder = localized("Ask about this note...");
    style.fontSize = 13;
    style.horizontalInset = 14;
    style.verticalInset = 10;
    style.overLengthInsets = QMargins(14, 4, 14, 0);
    m_input = new ChatInputArea(
        model, style, [controller] { controller->pressSendButton(); }, m_panel);
    // refreshBar() passes the held reason on only from its next run after the panel exists, so the
    // first one is set here.
    m_input->holdPointerInput(controller->inputHeldReason());
    m_input->field()->installEventFilter(this);
    column->addWidget(m_input);
    // The over-length row comes and goes: the panel's height with it.
    connect(&model, &ChatViewModel::inputTextChanged, this, [this] {
        if (m_target && !isAnimating()) {
            place();
            Q_EMIT surfaceChanged();
        }
    });

    connect(&model, &ChatViewModel::conversationsChanged, this, &FloatingChatView::refreshTitle);
    connect(&model, &ChatViewModel::currentConversationIdChanged, this, &FloatingChatView::refreshTitle);
    refreshTitle();
    m_panel->setVisible(m_target);
}

// Updates the label and picks which of the two title widgets shows. It uses widgets that
// makePanel() creates, so it must not be called before them.
void FloatingChatView::refreshTitle()
{
    const FloatingChatController::Title title = m_controller->title();
    m_switcher->setText(title.label);
    m_switcher->setAccessibleName(title.label);
    m_switcher->setVisible(title.isSwitcher);
    m_title->setVisible(!title.isSwitcher);
}

QLineEdit* FloatingChatView::panelField() const { return m_input ? m_input->field() : nullptr; }

// The stored animation is used once and reset to the spring, so a change the host makes by itself
// does not inherit the style of an earlier request.
void FloatingChatView::expandedFlagChanged()
{
    const bool target = m_controller->isExpanded();
    const ChatAnimation animation = m_nextAnimation;
    m_nextAnimation = ChatAnimation::spring;
    // A repeated call with the same flag leaves a running animation alone. m_target is set before
    // makePanel(), which reads it for the panel's visibility.
    if (target != m_target) {
        m_target = target;
        if (target)
            makePanel();
        m_animation->stop();
        if (animation == ChatAnimation::spring) {
            // A spring of response 0.35 s that settles with a light overshoot.
            QEasingCurve curve(QEasingCurve::OutBack);
            // With this overshoot a full expansion peaks at about 1.023 before it settles at 1,
            // and a full collapse dips to about -0.023, so code that reads m_expansion must accept
            // values outside 0 to 1.
            curve.setOvershoot(0.8);
            m_animation->setEasingCurve(curve);
            m_animation->setDuration(springMs);
        } else {
            m_animation->setEasingCurve(QEasingCurve::InOutQuad);
            m_animation->setDuration(easeMs);
        }
        // Starting from the current value lets a change of direction halfway turn round without a
        // jump.
        m_animation->setStartValue(m_expansion);
        m_animation->setEndValue(target ? 1.0 : 0.0);
        m_animation->start();
    }
    // Told last, so that panelField() already has a field if the controller asks for focus on
    // expanding.
    m_controller->expandedChanged();
}

bool FloatingChatView::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

// Called for each animation frame through the property. If the host resizes the bubble on
// surfaceChanged(), resizeEvent() places the children again at the new size.
void FloatingChatView::setExpansion(qreal expansion)
{
    m_expansion = expansion;
    place();
    update();
    Q_EMIT surfaceChanged();
}

QMargins FloatingChatView::shadowMargins() const { return FloatingChatBackground::shadowMargins(); }

// Blends the two heights by m_expansion. With a panel of 500, an expansion of 0.5 gives 44 + 456 *
// 0.5 = 272, and 1.023 gives 510. A collapse's dip below 0 would come out under 44, so the bar's
// height is the floor.
int FloatingChatView::surfaceHeight() const
{
    const int expandedHeight = m_panel ? m_panel->sizeHint().height() : barHeight;
    return std::max(barHeight, int(std::lround(barHeight + (expandedHeight - barHeight) * m_expansion)));
}

QRect FloatingChatView::surfaceRect() const { return rect().marginsRemoved(shadowMargins()); }

// Lays out bar and panel inside the surface, with exactly one of them visible. It may run at any
// time after the constructor has made the bar, with or without a panel.
void FloatingChatView::place()
{
    const QRect surface = surfaceRect();
    m_clip->setGeometry(surface);
    // Expanding shows the panel from the first frame, as m_target is already true. Collapsing
    // keeps it until the expansion falls to 0.3, which for a panel of 500 is a surface about 181
    // high, and then the bar takes over.
    const bool panelShown = m_panel && (m_target || m_expansion > 0.3);
    m_bar->setVisible(!panelShown);
    m_bar->setGeometry(0, std::max(0, surface.height() - barHeight), surface.width(), barHeight);
    if (m_panel) {
        // A focused control that hides hands the focus on as if by Tab: to
        // the bar's field, which would expand the bubble again.
        if (!panelShown && m_panel->isVisible())
            if (QWidget* focused = QApplication::focusWidget(); focused && m_panel->isAncestorOf(focused))
                focused->clearFocus();
        m_panel->setVisible(panelShown);
        // The top is negative while the surface is shorter than the panel: 272 - 500 = -228, and
        // m_clip cuts off the part above its edge.
        const int h = m_panel->sizeHint().height();
        // Anchored at the bottom: the panel grows out of the bar upwards,
        // and the page keeps its size through the animation.
        m_panel->setGeometry(0, surface.height() - h, surface.width(), h);
    }
}

// Only watches: the event is passed on, so the fields still handle their focus as usual.
bool FloatingChatView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_barField || (m_input && watched == m_input->field())) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Mouse, Tab, Backtab and shortcut count as the user's doing. Other reasons, such as
            // the window becoming active again or a setFocus() from code, are reported as focus
            // that must not expand the bar.
            const bool byUser = reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason
                || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
            m_controller->setInputFocused(true, byUser);
        } else if (event->type() == QEvent::FocusOut) {
            m_controller->setInputFocused(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Qt calls this for Tab and Shift+Tab. Returning true means the key was dealt with, so the focus
// does not move on to the parent's widgets.
bool FloatingChatView::focusNextPrevChild(bool next)
{
    // Expanded over the dimmed note, the panel keeps Tab to its own controls
    // until Escape or the collapse button closes it.
    QWidget* from = QApplication::focusWidget();
    if (!m_panel || !m_target || !m_panel->isVisible() || !from || !m_panel->isAncestorOf(from))
        return QWidget::focusNextPrevChild(next);
    // Widgets with a focus proxy are passed over, because focus given to them would land on
    // another widget. isVisibleTo() leaves out controls hidden within the panel, such as whichever
    // title widget is not in use.
    const auto takesTab = [this](const QWidget* w) {
        return m_panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()
            && w->isVisibleTo(m_panel) && w->isEnabled();
    };
    QWidget* to = from;
    // The focus chain is a ring through the whole window, so the walk passes over widgets outside
    // the panel and ends at the latest when it is back at its start.
    do
        to = next ? to->nextInFocusChain() : to->previousInFocusChain();
    while (to && to != from && !takesTab(to));
    if (to && to != from)
        to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Also true when no other control takes Tab: the focus then stays where it is instead of
    // leaving the panel.
    return true;
}

void FloatingChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They do not count as the bubble appearing, and hideEvent() leaves them out in the
    // same way to keep the calls matched.
    if (!event->spontaneous()) {
        m_controller->appear();
        // The note may have reached the server while the bubble was hidden.
        refreshBar();
    }
}

void FloatingChatView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_controller->disappear();
}

void FloatingChatView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Paints only the background and its shadow, which reaches into the margins around surfaceRect();
// the bar and panel are child widgets drawn on top.
void FloatingChatView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FloatingChatBackground::paint(painter, QRectF(surfaceRect()), m_expansion, currentColorScheme());
}

} // namespace corvane
