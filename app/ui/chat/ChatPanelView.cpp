/*
 * The panel stacks a header, the conversation and the input in one column and leaves every
 * decision to its controller. Clicks and focus changes go down to the controller or the view
 * model; its signals come back to refresh the input or move the focus. Show and hide events drive
 * the controller's appear() and disappear(), leaving out those the window system sends. The
 * constructor makes all widgets and connections, so they are in place before the first show.
 */
#include "app/ui/chat/ChatPanelView.h"

#include "app/ai/ChatViewModel.h"
#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatSurfaceWidgets.h"
#include "app/ui/note/NotePanel.h"
#include "app/ui/shell/WindowColour.h"
#include "core/util/Localized.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

// The controller is made in the initialiser list because the widgets built below take its model
// and bridge. It is a child of the panel, so the raw pointer captured by the lambdas needs no
// separate owner.
ChatPanelView::ChatPanelView(std::shared_ptr<Note> note, bool isFullScreen, std::function<void()> onClose,
    std::function<void()> onFullScreen, ChatSurfaceServices services, QWidget* parent)
    : QWidget(parent)
    , m_controller(new ChatPanelController(
          std::move(note), isFullScreen, std::move(onClose), std::move(onFullScreen), std::move(services), this))
{
    setObjectName(isFullScreen ? QStringLiteral("chat.fullScreenPanel") : QStringLiteral("chat.sidePanel"));
    // The chat page shows the panel's own colour.
    keepWindowColour(this, [](ColorScheme scheme) { return ChatSurfaceColors::forScheme(scheme).background; });
    const ColorScheme scheme = currentColorScheme();
    const ChatSurfaceColors colors = ChatSurfaceColors::forScheme(scheme);
    ChatPanelController* controller = m_controller;
    ChatViewModel& model = controller->viewModel();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new NotePanel(0, this);
    header->setObjectName(QStringLiteral("chat.header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // The full-screen form leaves by this back button, the side form by the close button at the
    // row's end. Both call the controller's close().
    if (isFullScreen) {
        auto* back = new QPushButton(header);
        back->setObjectName(QStringLiteral("chat.back"));
        back->setFlat(true);
        back->setCursor(Qt::PointingHandCursor);
        back->setIcon(IconRegistry::icon(QStringLiteral("chevron.left"), secondaryLabel(scheme)));
        back->setIconSize(QSize(12, 12));
        back->setText(localized("Back to note"));
        back->setFont(uiFont(13, QFont::Medium));
        // HexArgb keeps the colour's alpha, which a plain #RRGGBB name would drop.
        back->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; text-align: left; }")
                                .arg(secondaryLabel(scheme).name(QColor::HexArgb)));
        connect(back, &QPushButton::clicked, this, [controller] { controller->close(); });
        row->addWidget(back);
    } else {
        auto* mark = new QLabel(header);
        // Drawn for the screen's pixel ratio, so that the mark stays sharp on a dense display.
        mark->setPixmap(IconRegistry::pixmap(QStringLiteral("sparkles"), colors.accent, 14, devicePixelRatioF()));
        row->addWidget(mark);
        row->addWidget(plainTextLabel(localized("Ask AI"), 13, QFont::DemiBold, primaryLabel(scheme), header));
    }
    row->addStretch(1);
    QToolButton* fresh = ChatSurfaceWidgets::symbolButton(
        QStringLiteral("plus.circle"), 14, colors.accent, localized("New conversation"), header);
    fresh->setObjectName(QStringLiteral("chat.newConversation"));
    // Goes straight to the view model; the controller has no rule for it.
    connect(fresh, &QToolButton::clicked, &model, &ChatViewModel::startNewConversation);
    row->addWidget(fresh);
    // The entries are handed over as a function, since the controller builds the list from its
    // form and callbacks.
    m_layoutMenu = ChatSurfaceWidgets::layoutMenuButton([controller] { return controller->layoutMenu(); },
        [controller](ChatLayout layout) { controller->chooseLayout(layout); }, header);
    row->addWidget(m_layoutMenu);
    if (!isFullScreen) {
        QToolButton* close = ChatSurfaceWidgets::closeButton(12, localized("Close chat"), header);
        close->setObjectName(QStringLiteral("chat.close"));
        connect(close, &QToolButton::clicked, this, [controller] { controller->close(); });
        row->addWidget(close);
    }
    column->addWidget(header);
    column->addWidget(ChatSurfaceWidgets::divider(1, this));

    m_conversation = new ChatConversationArea(model, controller->bridge(), this);
    // The stretch of 1 gives the conversation all spare height; header and input have no stretch
    // of their own.
    column->addWidget(m_conversation, 1);
    column->addWidget(ChatSurfaceWidgets::divider(1, this));

    auto* inputPanel = new NotePanel(0, this);
    auto* inputLayout = new QVBoxLayout(inputPanel);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    ChatInputArea::Style style;
    style.placeholder = localized("Ask a question...");
    style.fontSize = 12;
    style.horizontalInset = 10;
    style.verticalInset = 10;
    style.overLengthInsets = QMargins(10, 4, 10, 0);
    // The button's action goes through the controller, which chooses between stopping and sending.
    m_input = new ChatInputArea(
        model, style, [controller] { controller->pressSendButton(); }, inputPanel);
    inputLayout->addWidget(m_input);
    column->addWidget(inputPanel);

    connect(controller, &ChatPanelController::acceptsInputChanged, this, &ChatPanelView::refreshInput);
    // The signal reports only later changes, so the first state has to be fetched here.
    refreshInput();
    // appear() asks for the focus from within showEvent(), so this connection must exist before
    // the panel is first shown.
    connect(controller, &ChatPanelController::focusRequested, this, [this] { m_input->field()->setFocus(); });
    // Cut with this class: deleting the input moves the focus after it.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
        [this, controller](QWidget*, QWidget* now) { controller->setInputFocused(now == m_input->field()); });
}

// Runs while the controller and its model still exist; the QWidget destructor deletes the children
// afterwards.
ChatPanelView::~ChatPanelView() { m_controller->disappear(); }

QLineEdit* ChatPanelView::field() const { return m_input->field(); }

// Passes on the reason while the note has no server id, and an empty optional once it has one.
void ChatPanelView::refreshInput() { m_input->holdPointerInput(m_controller->inputHeldReason()); }

void ChatPanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is no new appearance.
    if (!event->spontaneous()) {
        // Does nothing when the controller is already on screen, so a repeated show starts no
        // second observation.
        m_controller->appear();
        // The note may have reached the server while the panel was hidden.
        refreshInput();
    }
}

// A minimised window sends a spontaneous hide, so the answer being streamed and the observation of
// the note carry on.
void ChatPanelView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_controller->disappear();
}

// The scheme is looked up at each paint, so a repaint after a change of scheme uses the new
// background.
void ChatPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ChatSurfaceColors::forScheme(currentColorScheme()).background);
}

} // namespace corvane
