/*
 * Builds the prompt for rewriting a note and sends it as a chat message, and lists the AI jobs
 * that are active. rewriteNote() gets its text from rewriteMessage(), which sets the draft, or a
 * sentence standing in for it, between a fixed head and tail. The transcription is passed to the
 * core service beside the message, not inside it. The job list goes straight to the API without
 * the core service.
 */
#include "app/server/AIService.h"

#include "app/server/generated/APIConfiguration.h"
#include "core/ai/CoreAIService.h"

namespace corvane {

namespace {

const char* const kHead
    = "Rewrite the note using the user's draft or plan below and the transcription context available for this "
      "note.\n\nTreat the draft as the desired structure, outline, or instructions. Enrich it with relevant facts, "
      "decisions, tasks, dates, names, and details from the transcription. Preserve the original language, intent, "
      "markdown structure, headings, lists, checkboxes, and links when they are useful. If no relevant transcription "
      "context is available, simply improve the draft's grammar, punctuation, clarity, and formatting. Do not invent "
      "details that are not supported by the draft or transcription.\n\n";
// The fence opened here is closed by kDraftCloser, so the two must change together.
const char* const kDraftOpener = "Current user draft / plan:\n\n```markdown\n";
const char* const kDraftCloser = "\n```";
const char* const kNoDraft
    = "The user has not written a draft. Create a clear, useful note from the transcription context.";
const char* const kTail = "\n\nReturn only the improved markdown text. Do not add explanations, summaries, code "
                          "fences, or commentary.";

} // namespace

AIService::AIService(CoreAIService& core)
    : m_core(core)
{
}

AIService& AIService::shared()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static AIService* const instance = new AIService(CoreAIService::shared());
    return *instance;
}

QString AIService::rewriteMessage(const QString& draft)
{
    // A draft of nothing but spaces and line breaks counts as none.
    const QString trimmed = draft.trimmed();
    const QString middle = trimmed.isEmpty()
        ? QString::fromUtf8(kNoDraft)
        : QString::fromUtf8(kDraftOpener) + trimmed + QString::fromUtf8(kDraftCloser);
    return QString::fromUtf8(kHead) + middle + QString::fromUtf8(kTail);
}

QCoro::Task<AIChatResponse> AIService::rewriteNote(
    QUuid noteId, QString draft, std::optional<QString> transcriptionContext)
{
    // The draft and context are taken by value, so they live in the coroutine while the send is
    // pending.
    QCoro::Task<AIChatResponse> sending
        = m_core.sendChatMessage(noteId, rewriteMessage(draft), std::nullopt, std::move(transcriptionContext));
    co_return co_await sending;
}

QCoro::Task<QList<AIService::ActiveJob>> AIService::getActiveJobs(JobKind kind)
{
    Paths::AiGlobalControllerGetActiveJobsParameters parameters;
    parameters.type = kind;
    QCoro::Task<QList<ActiveJob>> sending = API::send(Paths::AiGlobalController_getActiveJobs(parameters));
    co_return co_await sending;
}

} // namespace corvane
