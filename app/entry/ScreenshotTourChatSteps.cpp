/*
 * Appends the chat part of the tour: steps that pair a name with a closure putting one chat
 * surface into one state. Nothing changes until a closure runs, so the widgets are looked up then,
 * and a step whose bubble, panel or note screen is missing leaves out what depends on it. The
 * order matters, because steps build on each other: the bubble is expanded before it is shown over
 * the summary, and its banner is dismissed before the side panel opens. One helper fills the
 * bubble, the side panel and the full-screen panel with the same demo conversation.
 */
#include "app/entry/ScreenshotTourScene.h"

#include "app/ai/ChatBridge.h"
#include "app/ai/ChatViewModel.h"
#include "app/ui/chat/ChatPanelController.h"
#include "app/ui/chat/ChatPanelView.h"
#include "app/ui/chat/ChatSidePanelSlot.h"
#include "app/ui/chat/FloatingChatController.h"
#include "app/ui/chat/FloatingChatView.h"
#include "app/ui/note/NoteDetailScreen.h"
#include "app/ui/note/SummaryTabView.h"
#include "app/ui/shell/MainAppWindowContent.h"
#include "core/model/Note.h"

#include <QTimer>
#include <memory>

namespace corvane {

namespace {

// Every state group of the job list, over the window's queue.
// The demo chat on a chat surface: two conversations, the newer one current,
// its messages from the demo data on the page.
void showDemoChat(ChatViewModel& model, ChatBridge& bridge)
{
    // One clock reading serves the whole chat, so the gaps between its times are exact: the older
    // conversation lies two days back, the newer one carries times 600 and 25 seconds back.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AIConversationResponse older { QStringLiteral("demo-budget"), QString(), QStringLiteral("Budget questions"), 4,
        now.addDays(-2), now.addDays(-2) };
    AIConversationResponse newer { QStringLiteral("demo-launch"), QString(), QStringLiteral("Launch plan"), 4,
        now.addSecs(-600), now.addSecs(-25) };
    model.setConversations({ older, newer });
    // The id has to match an entry of the list set just before.
    model.setCurrentConversationId(newer.id);
    // Ids are made anew on each call, so the same demo text loaded into two surfaces never shares
    // a message id.
    QList<AIMessageResponse> messages;
    for (const MockAIChatMessage& m : MockAIChatMessage::mockMessages())
        messages << AIMessageResponse { QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            MockAIChatMessage::toRaw(m.role), m.content, m.timestamp };
    // Used only when the demo data has no messages. The question is dated 60 seconds back and the
    // answer 55, which keeps them in reading order.
    if (messages.isEmpty()) {
        messages << AIMessageResponse { QStringLiteral("demo-q"), QStringLiteral("user"),
            QStringLiteral("What did we decide about the launch date?"), now.addSecs(-60) };
        messages << AIMessageResponse { QStringLiteral("demo-a"), QStringLiteral("assistant"),
            QStringLiteral("The beta moves to **March 3**, and the marketing copy is due on Friday."),
            now.addSecs(-55) };
    }
    bridge.loadMessages(messages);
}

// Null while there is no library screen or it has no note screen, so callers need to test just one
// pointer.
NoteDetailScreen* tourNoteScreen(MainAppWindowContent& content)
{
    return content.libraryScreen() ? content.libraryScreen()->noteScreen() : nullptr;
}

} // namespace

// The chat over a note: the floating bubble, the side panel and full screen.
void addChatSteps(TourSteps& steps, const TourScene& tour)
{
    // The closures outlive this call. Capturing this reference binds them to the window content
    // itself, not to the tour struct; the library accessor is captured by copy for the same
    // reason.
    MainAppWindowContent& content = tour.content;
    const auto& library = tour.library;
    steps.insert(steps.end(),
        {
            { QStringLiteral("chat-bubble"),
                [&content] {
                    NoteDetailScreen* screen = tourNoteScreen(content);
                    if (!screen)
                        return;
                    screen->view().finishSearch();
                    screen->view().switchContentMode(NoteContentMode::notes);
                    // A note the server knows: the floating chat shows over it.
                    const auto note = screen->view().note();
                    // The note's own id stands in for a server id, so no upload is needed. This
                    // changes the note object itself, and no chat step sets it back.
                    note->setServerId(note->id());
                    note->setSyncStatus(SyncStatus::synced);
                } },
            { QStringLiteral("chat-bubble-expanded"),
                [&content] {
                    NoteDetailScreen* screen = tourNoteScreen(content);
                    if (!screen || !screen->floatingChatBar())
                        return;
                    screen->view().setChatExpanded(true);
                    FloatingChatController& chat = screen->floatingChatBar()->controller();
                    // Model and bridge must come from the same controller: the conversation list
                    // goes to one and the messages to the other.
                    showDemoChat(chat.viewModel(), chat.bridge());
                } },
            // The open bubble over the rendered summary: the summary's page stays below it.
            { QStringLiteral("chat-bubble-over-summary"),
                [&content] {
                    NoteDetailScreen* screen = tourNoteScreen(content);
                    if (!screen || !screen->summaryTab())
                        return;
                    // The expanded state is not touched here, so the bubble opened by the step
                    // before stays open over the summary.
                    screen->view().switchContentMode(NoteContentMode::summary);
                    screen->summaryTab()->model().selectStyle(QStringLiteral("note-summary"));
                } },
            { QStringLiteral("chat-bubble-banner"),
                [&content] {
                    NoteDetailScreen* screen = tourNoteScreen(content);
                    if (!screen || !screen->floatingChatBar())
                        return;
                    screen->view().switchContentMode(NoteContentMode::notes);
                    ChatViewModel& model = screen->floatingChatBar()->controller().viewModel();
                    model.setErrorMessage(QStringLiteral("Server error (502)"));
                    // With plain letters, code units and characters agree at 10,001; the side
                    // panel's banner step reaches the same count with two-unit characters.
                    model.setInputText(QString(10001, u'a'));
                } },
            { QStringLiteral("chat-side-panel"),
                [&content, library] {
                    NoteDetailScreen* screen = tourNoteScreen(content);
                    // Clears the error the bubble's banner step left. A missing bubble doesn't end
                    // the step, since the side panel opens without it.
                    if (screen && screen->floatingChatBar())
                        screen->floatingChatBar()->controller().viewModel().dismissError();
                    library()->setShowChatPanel(true);
                    // The panel is made by the library's refresh.
                    QTimer::singleShot(300, &content, [&content] {
                        // The slot is looked up when the timer fires, not when it is set, as the
                        // panel may not exist before then. With the content as context object, the
                        // call is dropped if the content is destroyed first.
                        ChatSidePanelSlot* slot = content.libraryScreen()->chatPanelSlot();
                        if (slot && slot->panel())
                            showDemoChat(slot->panel()->controller().viewModel(), slot->panel()->controller().bridge());
                    });
                } },
            { QStringLiteral("chat-side-panel-banner"),
                [&content] {
                    ChatSidePanelSlot* slot = content.libraryScreen()->chatPanelSlot();
                    if (!slot || !slot->panel())
                        return;
                    ChatViewModel& model = slot->panel()->controller().viewModel();
                    model.setErrorMessage(
                        QStringLiteral("Transcription is still in progress. AI will be available when "
                                       "it finishes syncing."));
                    // One character of two code units each: counted as 10,001.
                    model.setInputText(QStringLiteral("e\u0301").repeated(10001));
                } },
            { QStringLiteral("chat-full-screen"),
                [&content, library] {
                    // Comes before the null test, so the side panel is closed even when no note
                    // screen is there.
                    library()->setShowChatPanel(false);
                    NoteDetailScreen* screen = tourNoteScreen(content);
                    if (!screen)
                        return;
                    screen->view().setFullScreenChat(true);
                    // Asked for straight after the switch, with no timer as for the side panel. If
                    // it is null, the mode stays on but no demo chat is loaded.
                    if (ChatPanelView* panel = screen->fullScreenChatPanel())
                        showDemoChat(panel->controller().viewModel(), panel->controller().bridge());
                } },
            { QStringLiteral("chat-closed"),
                [&content] {
                    if (NoteDetailScreen* screen = tourNoteScreen(content))
                        screen->view().setFullScreenChat(false);
                } },
        });
}

} // namespace corvane
