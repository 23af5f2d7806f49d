/*
 * Builds the widgets that the chat surfaces share: a conversation area, an input area, and helpers
 * for buttons, menus and dividers. Both areas keep a reference to the view model, which must
 * outlive them, and hold no chat state of their own. Its change signals run refresh(), which reads
 * the state again and sets the child widgets from it. What the user does goes the other way, into
 * the view model or a callback from the surface. Icons and text colours of the two areas are taken
 * from the colour scheme when they are constructed.
 */
#include "app/ui/chat/ChatSurfaceWidgets.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/ChatViewModel.h"
#include "app/ai/ChatWebView.h"
#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/note/NotePanel.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/util/Localized.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <limits>

namespace corvane {

ChatSurfaceColors ChatSurfaceColors::forScheme(ColorScheme scheme)
{
    ChatSurfaceColors c;
    c.accent = toneColor(WorkspaceIconTone::plum, scheme);
    c.warning = toneColor(WorkspaceIconTone::amber, scheme);
    c.overLength = toneColor(WorkspaceIconTone::rose, scheme);
    // The background is no workspace tone, so each scheme has its own fixed value, given as
    // fractions: 0.96 is about 245 of 255.
    c.background = scheme == ColorScheme::dark ? QColor::fromRgbF(0.075f, 0.08f, 0.09f)
                                               : QColor::fromRgbF(0.96f, 0.965f, 0.975f);
    return c;
}

// --- Conversation area ---

ChatConversationArea::ChatConversationArea(ChatViewModel& model, ChatBridge& bridge, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("chat.conversation"));
    const ColorScheme scheme = currentColorScheme();
    m_page = new ChatWebView(&bridge, this);
    m_page->setObjectName(QStringLiteral("chat.page"));
    m_page->setAccessibleName(localized("Conversation"));
    // The page is a Tab stop (the keys scroll it): named, and ringed from
    // here, round it, since the web view paints all of its own rectangle.
    if (auto* view = m_page->findChild<QWebEngineView*>()) {
        view->setAccessibleName(localized("Conversation"));
        // Qt sends child events to the parent, so the filter has to sit on the view itself to hear
        // of the widget that will take its focus.
        view->installEventFilter(this);
    }
    // The view may have its focus widget already. If not, this call does nothing and eventFilter()
    // tries again when a child appears.
    trackPageFocus();
    // Cut with this class: the page, going after it, moves the focus.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Either pointer is null when the focus comes from or goes to another application. Both
        // are checked because the ring must be drawn on entering and wiped on leaving.
        if ((old && m_page->isAncestorOf(old)) || (now && m_page->isAncestorOf(now)))
            update();
    });

    m_banner = new NotePanel(12, this);
    m_banner->setObjectName(QStringLiteral("chat.errorBanner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* warning = new QLabel(m_banner);
    warning->setPixmap(IconRegistry::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
        ChatSurfaceColors::forScheme(scheme).warning, 12, devicePixelRatioF()));
    row->addWidget(warning, 0, Qt::AlignTop);
    m_bannerText = plainTextLabel(QString(), 11, QFont::Normal, primaryLabel(scheme), m_banner);
    m_bannerText->setObjectName(QStringLiteral("chat.errorBanner.text"));
    m_bannerText->setWordWrap(true);
    m_bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_bannerText, 1);
    m_bannerTryAgain = new WorkspaceCapsuleButton(localized("Try Again"), true, false, true, m_banner);
    m_bannerTryAgain->setObjectName(QStringLiteral("chat.errorBanner.tryAgain"));
    // Goes straight to the view model. The banner changes only when the model's signals bring
    // refresh(), so nothing is hidden here.
    connect(m_bannerTryAgain, &QAbstractButton::clicked, &m_model, &ChatViewModel::retryFailedTurn);
    row->addWidget(m_bannerTryAgain, 0, Qt::AlignTop);
    QToolButton* dismiss = ChatSurfaceWidgets::symbolButton(
        QStringLiteral("xmark"), 10, secondaryLabel(scheme), localized("Dismiss"), m_banner);
    dismiss->setObjectName(QStringLiteral("chat.errorBanner.dismiss"));
    connect(dismiss, &QToolButton::clicked, &m_model, &ChatViewModel::dismissError);
    row->addWidget(dismiss, 0, Qt::AlignTop);

    m_spinner = new ActivitySpinner(16, 24, this);
    m_spinner->setObjectName(QStringLiteral("chat.loading"));

    connect(&m_model, &ChatViewModel::errorMessageChanged, this, &ChatConversationArea::refresh);
    connect(&m_model, &ChatViewModel::failedTurnChanged, this, &ChatConversationArea::refresh);
    connect(&m_model, &ChatViewModel::isGeneratingChanged, this, &ChatConversationArea::refresh);
    connect(&m_model, &ChatViewModel::isLoadingMessagesChanged, this, &ChatConversationArea::refresh);
    // The model can already hold an error or be loading messages before the connections above
    // exist, so its state is read once by hand.
    refresh();
}

namespace {

// Room round the page for its ring.
constexpr int pageRingInset = int(FocusRing::width + FocusRing::gapWidth);

} // namespace

// Hands the web view's focus proxy, the child that really receives the keyboard, to FocusRing. It
// may be called any number of times: the property marks a proxy that is already tracked, and a new
// proxy carries no mark, so it is tracked in its turn.
void ChatConversationArea::trackPageFocus()
{
    auto* view = m_page->findChild<QWebEngineView*>();
    QWidget* proxy = view ? view->focusProxy() : nullptr;
    if (!proxy || proxy->property("corvaneChatPageTracked").toBool())
        return;
    proxy->setProperty("corvaneChatPageTracked", true);
    proxy->setAccessibleName(localized("Conversation"));
    FocusRing::track(proxy);
}

// The call is queued because a child is still being constructed when ChildAdded arrives, and the
// view may not have made it its focus proxy yet. By the time the event loop runs the call, that is
// more likely settled; several queued calls do no harm.
bool ChatConversationArea::eventFilter(QObject* watched, QEvent* event)
{
    // The web view makes the widget that takes its focus once its page runs.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        QMetaObject::invokeMethod(this, &ChatConversationArea::trackPageFocus, Qt::QueuedConnection);
    // The event is only watched: the base class answers false, so the view still handles it.
    return QWidget::eventFilter(watched, event);
}

// Draws the focus ring for the page, or nothing when the focus is elsewhere or FocusRing would not
// show it for this widget.
void ChatConversationArea::paintEvent(QPaintEvent*)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_page->isAncestorOf(focus) || !FocusRing::shows(focus))
        return;
    QPainter painter(this);
    // The ring's rectangle is the page's, grown by the same inset that place() keeps free on each
    // side. A change of the inset in one place only would put the ring under the page or cut it
    // off.
    FocusRing::paintAlways(painter, this,
        QRectF(m_page->geometry()).adjusted(-pageRingInset, -pageRingInset, pageRingInset, pageRingInset), 8);
}

// Reads everything from the model instead of from the signal that came, so four signals can share
// it and their order does not matter. place() comes last, since the text and visibility of the
// banner decide where the page begins.
void ChatConversationArea::refresh()
{
    const std::optional<QString>& error = m_model.errorMessage();
    m_bannerText->setText(error.value_or(QString()));
    m_banner->setVisible(error.has_value());
    // A failed turn alone does not show the button: while a reply is being generated it stays
    // hidden, even if the banner is up.
    m_bannerTryAgain->setVisible(m_model.failedTurn().has_value() && !m_model.isGenerating());
    m_spinner->setVisible(m_model.isLoadingMessages());
    place();
}

void ChatConversationArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// Sets the geometry by hand, because the spinner lies over the page and no layout manages this
// widget. The banner goes first, as the top of the page is derived from it.
void ChatConversationArea::place()
{
    const int bannerWidth = std::max(0, width() - 16);
    // The text wraps, so the height depends on the width. Asking for the plain size hint would
    // give the height for some other width.
    const int bannerHeight = m_banner->layout()->hasHeightForWidth()
        ? m_banner->layout()->totalHeightForWidth(bannerWidth)
        : m_banner->sizeHint().height();
    // The height is capped to keep 8 pixels free below, so a very long error is cut off in a low
    // window instead of running out of it.
    m_banner->setGeometry(8, 8, bannerWidth, std::min(bannerHeight, std::max(0, height() - 16)));
    // The banner stands at the top; the page begins below it, so no message
    // hides under it.
    const int pageTop = m_banner->isVisibleTo(this) ? m_banner->geometry().bottom() + 1 + 8 : 0;
    // QRect::bottom() is the last row inside, hence the extra 1 in pageTop: a banner 40 high
    // covers rows 8 to 47, and pageTop is 47 + 1 + 8 = 56. The sizes stop at zero for an area
    // smaller than the insets. isVisibleTo() counts a banner that will show with its window, where
    // isVisible() would say no before the first show.
    m_page->setGeometry(pageRingInset, pageTop + pageRingInset, std::max(0, width() - 2 * pageRingInset),
        std::max(0, height() - pageTop - 2 * pageRingInset));
    const QSize spin = m_spinner->sizeHint();
    // Centred in the whole area, not in what the banner leaves, so the spinner does not jump when
    // an error comes or goes.
    m_spinner->setGeometry(QRect(QPoint((width() - spin.width()) / 2, (height() - spin.height()) / 2), spin));
    // The banner and then the spinner go above the page; the spinner ends on top where the two
    // meet.
    m_banner->raise();
    m_spinner->raise();
}

// --- Input area ---

ChatInputArea::ChatInputArea(ChatViewModel& model, Style style, std::function<void()> pressSend, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("chat.input"));
    const ColorScheme scheme = currentColorScheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_overLengthRow = new QWidget(this);
    m_overLengthRow->setObjectName(QStringLiteral("chat.overLength"));
    auto* over = new QHBoxLayout(m_overLengthRow);
    over->setContentsMargins(style.overLengthInsets);
    // The stretch comes before the mark, which pushes the mark and the count to the far end of the
    // row.
    over->addStretch(1);
    auto* mark = new QLabel(m_overLengthRow);
    mark->setPixmap(IconRegistry::pixmap(QStringLiteral("exclamationmark.circle.fill"),
        ChatSurfaceColors::forScheme(scheme).overLength, 10, devicePixelRatioF()));
    over->addWidget(mark);
    m_overLengthText = plainTextLabel(QString(), 10, QFont::Normal, secondaryLabel(scheme), m_overLengthRow);
    m_overLengthText->setObjectName(QStringLiteral("chat.overLength.text"));
    over->addWidget(m_overLengthText);
    column->addWidget(m_overLengthRow);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(style.horizontalInset, style.verticalInset, style.horizontalInset, style.verticalInset);
    row->setSpacing(8);
    // QLineEdit cuts its text at 32767 characters unless told otherwise. The limit is raised below
    // so that a long paste stays whole and can be counted as over length.
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("chat.field"));
    m_field->setFrame(false);
    m_field->setFont(uiFont(style.fontSize));
    m_field->setPlaceholderText(style.placeholder);
    // The limit is the view model's, in characters, not the field's.
    m_field->setMaxLength(std::numeric_limits<int>::max());
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Frameless: the ring is all that shows the keyboard is here.
    FocusRing::attach(m_field, 6);
    m_field->setAccessibleName(style.placeholder);
    row->addWidget(m_field, 1);
    m_send = new WorkspaceCapsuleButton(localized("Send message"), true, false, true, this);
    m_send->setObjectName(QStringLiteral("chat.send"));
    m_send->setShowsTitle(false);
    // The area does not decide between sending and stopping; the surface does that in its
    // callback. An empty callback makes the press do nothing.
    connect(m_send, &QAbstractButton::clicked, this, [pressSend] {
        if (pressSend)
            pressSend();
    });
    row->addWidget(m_send);
    column->addLayout(row);

    // One half of the two-way tie: typing writes to the model, and the model's signal brings
    // refresh(), which writes back only when the texts differ. That comparison ends the loop.
    connect(m_field, &QLineEdit::textChanged, &m_model, &ChatViewModel::setInputText);
    for (auto signal : { &ChatViewModel::inputTextChanged, &ChatViewModel::isGeneratingChanged,
             &ChatViewModel::isPreparingForAIChanged })
        connect(&m_model, signal, this, &ChatInputArea::refresh);
    refresh();
}

void ChatInputArea::refresh()
{
    // setText() moves the cursor to the end and drops the undo history. When a letter is typed in
    // the middle and the model holds the same text, the field is therefore left alone; a text set
    // by the model itself does replace it.
    if (m_field->text() != m_model.inputText())
        m_field->setText(m_model.inputText());
    const ChatSendButton button = ChatSurface::sendButton(m_model);
    m_send->setSymbol(button.symbol, 12);
    m_send->setText(button.accessibleName);
    m_send->setAccessibleName(button.accessibleName);
    m_send->setToolTip(button.accessibleName);
    m_send->setEnabled(button.enabled);
    const std::optional<QString> over = ChatSurface::overLengthText(m_model.inputText());
    m_overLengthText->setText(over.value_or(QString()));
    // A hidden widget takes no room in the layout, so the input row moves up when the text is
    // short enough again.
    m_overLengthRow->setVisible(over.has_value());
}

void ChatInputArea::holdPointerInput(const std::optional<QString>& reason)
{
    ChatSurfaceWidgets::holdPointerInput({ m_field, m_send }, reason);
}

// --- Shared pieces ---

namespace ChatSurfaceWidgets {

// The icon gets 2 pixels more than the symbol's size: size 10 gives a 12 by 12 icon. The parent
// owns the button.
QToolButton* symbolButton(
    const QString& symbol, qreal size, const QColor& color, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(IconRegistry::icon(symbol, color));
    button->setIconSize(QSize(int(size + 2), int(size + 2)));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // closeButton() replaces this sheet and layoutMenuButton() appends to it, so a change here
    // reaches the second but not the first.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"));
    FocusRing::attach(button, 6);
    return button;
}

QToolButton* closeButton(qreal size, const QString& tooltip, QWidget* parent)
{
    const ColorScheme scheme = currentColorScheme();
    auto* button = symbolButton(QStringLiteral("xmark"), size, secondaryLabel(scheme), tooltip, parent);
    const QColor circle = withOpacity(secondaryLabel(scheme), 0.1);
    // The icon's size + 2, and 4 pixels of padding on both sides: size 10 gives a side of 20 and a
    // radius of 10, a full circle. The padding in the sheet below must match the 8.
    const int side = int(size) + 2 + 8;
    button->setFixedSize(side, side);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; border-radius: %1px;"
                                         " background: rgba(%2, %3, %4, %5); }")
                              .arg(side / 2)
                              .arg(circle.red())
                              .arg(circle.green())
                              .arg(circle.blue())
                              .arg(circle.alphaF()));
    FocusRing::attach(button, FocusRing::capsule);
    return button;
}

// Adds to what the menu already holds; a caller that refills it must clear it first. The callback
// is copied into each action's connection and runs for the current entry too, so ignoring that
// choice is the callback's part.
void fillLayoutMenu(QMenu& menu, const QList<ChatLayoutEntry>& entries, std::function<void(ChatLayout)> choose)
{
    const QColor color = primaryLabel(currentColorScheme());
    for (const ChatLayoutEntry& entry : entries) {
        QAction* action = menu.addAction(IconRegistry::icon(entry.symbol, color), entry.title);
        action->setObjectName(QStringLiteral("chat.layout.") + entry.symbol);
        // Must come before setChecked(), which does nothing on an action that is not checkable.
        // The other entries stay without a check mark altogether.
        action->setCheckable(entry.isCurrent);
        action->setChecked(entry.isCurrent);
        const ChatLayout layout = entry.layout;
        QObject::connect(action, &QAction::triggered, &menu, [choose, layout] {
            if (choose)
                choose(layout);
        });
    }
}

// Both callbacks are copied into the menu's connections, so whatever they capture has to live as
// long as the button. `entries` is called without a check and must not be empty; `choose` may be.
QToolButton* layoutMenuButton(
    std::function<QList<ChatLayoutEntry>()> entries, std::function<void(ChatLayout)> choose, QWidget* parent)
{
    QToolButton* button = symbolButton(QStringLiteral("rectangle.on.rectangle"), 13,
        secondaryLabel(currentColorScheme()), localized("Chat layout"), parent);
    button->setObjectName(QStringLiteral("chat.layoutMenu"));
    // setMenu() does not take ownership, so it is the parent given here that deletes the menu with
    // the button.
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("chat.layoutMenu.menu"));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, entries, choose] {
        // Without this the entries would be added again below the old ones at each opening.
        menu->clear();
        fillLayoutMenu(*menu, entries(), choose);
    });
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    // No menu arrow beside the symbol.
    button->setStyleSheet(button->styleSheet() + QStringLiteral(" QToolButton::menu-indicator { image: none; }"));
    return button;
}

QWidget* divider(qreal opacity, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget paints no background by itself. The fill and the Window colour below only
    // work together.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    // `opacity` scales a base of 0.25: a value of 0.5 gives the line an alpha of 0.125.
    palette.setColor(QPalette::Window, withOpacity(secondaryLabel(currentColorScheme()), 0.25 * opacity));
    line->setPalette(palette);
    return line;
}

// Without a reason it undoes the hold: pointer input returns and the description is emptied, also
// one that was set elsewhere.
void holdPointerInput(const QList<QWidget*>& controls, const std::optional<QString>& reason)
{
    for (QWidget* control : controls) {
        control->setAttribute(Qt::WA_TransparentForMouseEvents, reason.has_value());
        control->setAccessibleDescription(reason.value_or(QString()));
    }
}

} // namespace ChatSurfaceWidgets

} // namespace corvane
