#pragma once

#include "app/server/generated/APIAI.h"
#include "core/ai/AIRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class CoreAIService;

// The application's own AI operations over the core AI client: the rewrite
// of a note from the user's draft, and the user's active AI jobs. Errors pass
// unchanged. Main thread.
class AIService {
public:
    using JobKind = Paths::AiGlobalControllerGetActiveJobsParameters::Type;
    using ActiveJob = Paths::AiGlobalControllerGetActiveJobsResponseItem;

    explicit AIService(CoreAIService& core);
    static AIService& shared();

    CoreAIService& core() const { return m_core; }

    // A new conversation each time; the rewritten text arrives on the core
    // client's chat reply stream.
    QCoro::Task<AIChatResponse> rewriteNote(QUuid noteId, QString draft, std::optional<QString> transcriptionContext);
    QCoro::Task<QList<ActiveJob>> getActiveJobs(JobKind kind);

    // The message a rewrite sends for `draft`.
    static QString rewriteMessage(const QString& draft);

private:
    CoreAIService& m_core;
};

} // namespace corvane
