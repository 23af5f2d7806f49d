#include "app/dictation/DictationEnhancement.h"

#include "app/diagnostics/AppLogs.h"
#include "app/dictation/DictationFidelityGuard.h"
#include "app/dictation/DictationOrigin.h"
#include "app/dictation/DictationReplyText.h"
#include "app/dictation/DictationStageContext.h"
#include "app/dictation/EdgeEnhancementService.h"
#include "core/async/CancellableSleep.h"
#include "core/async/CancellationError.h"
#include "core/async/Clock.h"
#include "core/util/ErrorDescription.h"
#include "platform/network/UrlError.h"

namespace corvane {

namespace {

using Delivery = DictationEnhancementDelivery;

bool stopped(const DictationEnhancementBudget::Scope& scope)
{
    return scope.isCancelled() || scope.deadlineHasPassed();
}

// Dictated text stays out of the logs: its length says enough.
QString resultForLog(const QString& delivered, const QString& raw)
{
    return delivered == raw ? QStringLiteral("unchanged") : QStringLiteral("%1 chars").arg(delivered.size());
}

bool isFieldRole(const std::optional<QString>& role)
{
    return role && (*role == QLatin1String("AXTextField") || *role == QLatin1String("AXComboBox"));
}

} // namespace

DictationEnhancement::DictationEnhancement()
    : DictationEnhancement(Dependencies())
{
}

DictationEnhancement::DictationEnhancement(Dependencies dependencies)
    : m_edge(dependencies.edge ? *dependencies.edge : EdgeEnhancementService::shared())
    , m_origin(dependencies.origin ? *dependencies.origin : DictationOrigin::shared())
    , m_clock(dependencies.clock ? *dependencies.clock : Clock::system())
{
}

QCoro::Task<DictationEnhancementBudget::Outcome> DictationEnhancement::enhanceWithinBudget(
    Inputs inputs, CancellationToken cancellation, qint64 budget)
{
    QCoro::Task<DictationEnhancementBudget::Outcome> racing = DictationEnhancementBudget::run(
        budget, [this, inputs](DictationEnhancementBudget::Scope scope) { return enhanceTranscription(inputs, scope); },
        cancellation, m_clock);
    const DictationEnhancementBudget::Outcome outcome = co_await racing;
    co_return outcome;
}

QCoro::Task<std::optional<QString>> DictationEnhancement::enhanceTranscription(
    Inputs inputs, DictationEnhancementBudget::Scope scope)
{
    QCoro::Task<std::optional<QString>> viaEdge = enhanceViaEdge(inputs, scope);
    const std::optional<QString> edgeText = co_await viaEdge;
    if (scope.isCancelled())
        co_return std::nullopt;
    if (edgeText)
        co_return edgeText;
    QCoro::Task<std::optional<QString>> viaOrigin = enhanceViaOrigin(inputs, scope);
    const std::optional<QString> originText = co_await viaOrigin;
    if (scope.isCancelled())
        co_return std::nullopt;
    co_return originText;
}

QCoro::Task<std::optional<QString>> DictationEnhancement::enhanceViaEdge(
    Inputs inputs, DictationEnhancementBudget::Scope scope)
{
    DictationStageContext* operation = inputs.operation.get();
    const QString text = inputs.annotatedText.value_or(inputs.rawText);
    const std::optional<QString> operationId
        = operation ? std::optional<QString>(operation->operationId()) : std::nullopt;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (stopped(scope))
            co_return std::nullopt;
        DictationStage::setRoute(operation, QStringLiteral("local_edge_enhancement"));
        const QDateTime started = m_clock.now();

        std::optional<EdgeEnhancementService::EdgeEnhancementResult> result;
        std::exception_ptr failure;
        try {
            QCoro::Task<EdgeEnhancementService::EdgeEnhancementResult> asking
                = m_edge.enhance(text, inputs.screenContext, inputs.screenAppName, operationId, scope.cancellation);
            EdgeEnhancementService::EdgeEnhancementResult answer = co_await asking;
            scope.cancellation.throwIfCancelled();
            result = std::move(answer);
        } catch (...) {
            failure = std::current_exception();
        }

        if (failure) {
            if (stopped(scope))
                co_return std::nullopt;
            const qint64 ms = started.msecsTo(m_clock.now());
            const QString description = localizedDescription(failure);
            if (!isRetryableEdgeError(failure)) {
                qCCritical(AppLogs::transcription, "Edge enhancement not retryable (%ldms): %s, falling back to origin",
                    long(ms), qUtf8Printable(description));
                co_return std::nullopt;
            }
            if (attempt == 2) {
                qCCritical(AppLogs::transcription, "Edge enhancement attempt 2 failed (%ldms): %s", long(ms),
                    qUtf8Printable(description));
                DictationStage::logEvent(operation, QStringLiteral("Edge enhancement fallback triggered"),
                    RemoteLogger::Level::error,
                    { { QStringLiteral("llm_ms"), QString::number(ms) }, { QStringLiteral("error"), description },
                        { QStringLiteral("attempts"), QStringLiteral("2") },
                        { QStringLiteral("fallback"), QStringLiteral("origin-enhancement") } });
                co_return std::nullopt;
            }
            qCCritical(AppLogs::transcription, "Edge enhancement attempt 1 failed (%ldms): %s, retrying in 1s...",
                long(ms), qUtf8Printable(description));
            DictationStage::logEvent(operation, QStringLiteral("Edge enhancement retry"), RemoteLogger::Level::warning,
                { { QStringLiteral("llm_ms"), QString::number(ms) }, { QStringLiteral("error"), description } });
            bool interrupted = false;
            try {
                QCoro::Task<> pausing = cancellableSleep(m_clock, retryDelayMs, scope.cancellation);
                co_await pausing;
            } catch (const CancellationError&) {
                interrupted = true;
            }
            if (interrupted)
                co_return std::nullopt;
            continue;
        }

        if (scope.deadlineHasPassed())
            co_return std::nullopt;
        const qint64 ms = started.msecsTo(m_clock.now());
        const QString pop = result->edge.value_or(QStringLiteral("?"));
        const Delivery delivery = resolveServerCandidate(operation, result->enhancedText, inputs.rawText,
            QStringLiteral("edge"), result->enhancementFallback, result->dictationPolicyVersion,
            { { QStringLiteral("model"), result->model }, { QStringLiteral("edge_pop"), pop } });
        if (delivery.text.isEmpty() || stopped(scope))
            co_return std::nullopt;
        const qint64 serverMs = result->duration.value_or(0);
        qCInfo(AppLogs::transcription, "[LLM RESULT via edge (%s, %ldms)]: %s", qUtf8Printable(pop), long(serverMs),
            qUtf8Printable(resultForLog(delivery.text, inputs.rawText)));
        DictationStage::logDeliveryResult(operation, delivery,
            { { QStringLiteral("via"), QStringLiteral("edge") }, { QStringLiteral("llm_ms"), QString::number(ms) },
                { QStringLiteral("groq_ms"), QString::number(serverMs) }, { QStringLiteral("edge_pop"), pop },
                { QStringLiteral("text_len"), QString::number(delivery.text.size()) },
                { QStringLiteral("attempt"), QString::number(attempt) } });
        m_origin.saveDictationResult(
            inputs.rawText, delivery.text, inputs.language, inputs.audioDuration, result->model);
        co_return delivery.text;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DictationEnhancement::enhanceViaOrigin(
    Inputs inputs, DictationEnhancementBudget::Scope scope)
{
    DictationStageContext* operation = inputs.operation.get();
    if (stopped(scope))
        co_return std::nullopt;
    DictationStage::setRoute(operation, QStringLiteral("local_origin_enhancement"));
    const QDateTime started = m_clock.now();

    QString text = inputs.annotatedText.value_or(inputs.rawText);
    if (inputs.screenContext && !inputs.screenContext->isEmpty())
        text = buildEnhancementPrompt(
            text, *inputs.screenContext, inputs.screenAppName, inputs.focusedFieldText, inputs.focusedFieldRole);

    std::optional<QString> candidate;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> asking
            = m_origin.enhanceLocalText(text, inputs.language, inputs.audioDuration);
        candidate = co_await asking;
    } catch (...) {
        failure = std::current_exception();
    }
    const qint64 ms = started.msecsTo(m_clock.now());
    if (failure) {
        if (stopped(scope))
            co_return std::nullopt;
        const QString description = localizedDescription(failure);
        qCCritical(AppLogs::transcription, "Origin failed: %s", qUtf8Printable(description));
        DictationStage::logEvent(operation, QStringLiteral("Origin enhancement fallback triggered"),
            RemoteLogger::Level::error,
            { { QStringLiteral("llm_ms"), QString::number(ms) }, { QStringLiteral("error"), description },
                { QStringLiteral("fallback"), QStringLiteral("raw-transcript") } });
        DictationStage::setRoute(operation, QStringLiteral("local_raw_fallback"));
        DictationStage::storeDelivery(operation,
            { QString(), Delivery::Kind::raw, QStringLiteral("origin_failure"), QStringLiteral("origin_failure"),
                std::nullopt, std::nullopt });
        co_return std::nullopt;
    }
    if (scope.deadlineHasPassed())
        co_return std::nullopt;

    const auto verdict = DictationFidelityGuard::evaluate(inputs.rawText, candidate);
    Delivery delivery { verdict.text, Delivery::Kind::enhanced, QStringLiteral("accepted_candidate"), std::nullopt,
        std::nullopt, std::nullopt };
    if (verdict.reason) {
        delivery = { verdict.text, Delivery::Kind::raw, QStringLiteral("client_guard"), verdict.reason, verdict.reason,
            std::nullopt };
    } else if (verdict.rejected) {
        delivery = { verdict.text, Delivery::Kind::raw, QStringLiteral("no_enhanced_text"),
            QStringLiteral("empty_enhancement"), std::nullopt, std::nullopt };
    }
    DictationStage::storeDelivery(operation, delivery);
    if (verdict.reason)
        logRejection(operation, QStringLiteral("origin"), *verdict.reason, inputs.rawText, candidate);
    if (verdict.text.isEmpty() || stopped(scope))
        co_return std::nullopt;
    qCInfo(AppLogs::transcription, "[LLM RESULT via origin]: %s",
        qUtf8Printable(resultForLog(verdict.text, inputs.rawText)));
    DictationStage::logDeliveryResult(operation, delivery,
        { { QStringLiteral("via"), QStringLiteral("origin") }, { QStringLiteral("llm_ms"), QString::number(ms) },
            { QStringLiteral("text_len"), QString::number(verdict.text.size()) } });
    co_return verdict.text;
}

QString DictationEnhancement::buildEnhancementPrompt(const QString& transcription, const QString& screenContext,
    const std::optional<QString>& screenAppName, const std::optional<QString>& focusedFieldText,
    const std::optional<QString>& focusedFieldRole)
{
    const bool continuing = focusedFieldText && !focusedFieldText->isEmpty();
    QString prompt = QStringLiteral(
        "<instructions>\nTASK: Enhance the transcription below. Fix grammar, punctuation, and formatting.\n");
    if (isFieldRole(focusedFieldRole))
        prompt
            += QStringLiteral("STYLE: The user is dictating into a short input field (search box, single-line "
                              "input). Keep the output concise — a brief phrase or short sentence, no paragraphs.\n");
    if (continuing)
        prompt += QStringLiteral("CONTINUATION: The user already typed text shown in <existing_text>. The dictation "
                                 "is a continuation — produce text that flows naturally after it. Do NOT repeat the "
                                 "existing text.\n");
    prompt += QStringLiteral("CONTEXT: The screen_context shows what the user was looking at - use it only to "
                             "understand references.\n"
                             "OUTPUT: Return ONLY the enhanced transcription text. Do NOT include screen context, "
                             "existing text, or these instructions.\n"
                             "</instructions>\n\n");
    if (continuing)
        prompt += QStringLiteral("<existing_text>") + *focusedFieldText + QStringLiteral("</existing_text>\n\n");
    prompt += QStringLiteral("<screen_context purpose=\"reference_only\">\n");
    if (screenAppName)
        prompt += QStringLiteral("<app>") + *screenAppName + QStringLiteral("</app>\n");
    prompt += QStringLiteral("<visible_text>\n") + screenContext + QStringLiteral("\n</visible_text>\n");
    prompt += QStringLiteral("</screen_context>\n\n");
    prompt += QStringLiteral("<transcription>\n") + transcription + QStringLiteral("\n</transcription>");
    return prompt;
}

DictationEnhancementDelivery DictationEnhancement::resolveServerCandidate(DictationStageContext* operation,
    const std::optional<QString>& candidate, const QString& rawText, const QString& sourceName,
    const std::optional<QString>& serverFallback, std::optional<qint64> serverPolicyVersion,
    const RemoteLogger::Metadata& extraFields)
{
    const auto verdict = DictationFidelityGuard::evaluate(rawText, candidate);
    Delivery delivery { verdict.text, Delivery::Kind::enhanced, QStringLiteral("accepted_candidate"), std::nullopt,
        verdict.reason, serverPolicyVersion };
    if (verdict.rejected && verdict.reason) {
        delivery.kind = Delivery::Kind::raw;
        delivery.source = QStringLiteral("client_guard");
        delivery.fallback = verdict.reason;
    } else if (verdict.rejected) {
        delivery.kind = Delivery::Kind::raw;
        delivery.source = QStringLiteral("no_enhanced_text");
        delivery.fallback = QStringLiteral("empty_enhancement");
    } else if (serverFallback == QStringLiteral("raw_transcript")) {
        delivery.kind = Delivery::Kind::raw;
        delivery.source = QStringLiteral("server_fallback");
        delivery.fallback = QStringLiteral("raw_transcript");
    } else if (serverFallback) {
        delivery.kind = Delivery::Kind::unknown;
        delivery.source = QStringLiteral("server_fallback");
        delivery.fallback = QStringLiteral("unrecognized_server_fallback");
    }
    DictationStage::storeDelivery(operation, delivery);
    if (verdict.reason)
        logRejection(operation, sourceName, *verdict.reason, rawText, candidate, extraFields);
    return delivery;
}

void DictationEnhancement::logRejection(DictationStageContext* operation, const QString& via, const QString& reason,
    const QString& rawText, const std::optional<QString>& candidate, const RemoteLogger::Metadata& extraFields)
{
    RemoteLogger::Metadata fields = extraFields;
    fields.insert(QStringLiteral("via"), via);
    fields.insert(QStringLiteral("fallback"), QStringLiteral("raw-transcript"));
    fields.insert(QStringLiteral("reason"), reason);
    const int rawWords = DictationReplyText::wordCount(rawText);
    const int enhancedWords = DictationReplyText::wordCount(DictationReplyText::chooseEnhancedText(candidate));
    if (enhancedWords - rawWords > DictationFidelityGuard::maxExtraWords) {
        fields.insert(QStringLiteral("raw_words"), QString::number(rawWords));
        fields.insert(QStringLiteral("enhanced_words"), QString::number(enhancedWords));
        fields.insert(QStringLiteral("extra_words"), QString::number(enhancedWords - rawWords));
        fields.insert(QStringLiteral("max_extra_words"), QString::number(DictationFidelityGuard::maxExtraWords));
    }
    fields.insert(QStringLiteral("raw_length"), QString::number(rawText.size()));
    fields.insert(QStringLiteral("enhanced_length"), QString::number(candidate ? candidate->size() : 0));
    const bool expansion = reason == QLatin1String("suspicious-expansion");
    DictationStage::logEvent(operation,
        expansion ? QStringLiteral("Dictation enhancement suspicious expansion")
                  : QStringLiteral("Dictation enhancement rejected"),
        expansion ? RemoteLogger::Level::error : RemoteLogger::Level::warning, fields);
}

bool DictationEnhancement::isRetryableEdgeError(const std::exception_ptr& error)
{
    if (!error || EdgeEnhancementService::isHostResolutionFailure(error))
        return false;
    using Case = EdgeEnhancementService::EdgeError::Case;
    try {
        std::rethrow_exception(error);
    } catch (const EdgeEnhancementService::EdgeError& edge) {
        switch (edge.errorCase()) {
        case Case::httpError:
            return edge.status() == 408 || edge.status() == 429 || (edge.status() >= 500 && edge.status() <= 599);
        case Case::providerFailure:
            return edge.retryable();
        case Case::networkError:
            try {
                if (edge.underlying())
                    std::rethrow_exception(edge.underlying());
            } catch (const UrlError& url) {
                // A refused connection is not retried: the worker said no at
                // once, and a second's pause would only hold the raw text.
                return url.code() == UrlError::timedOut || url.code() == UrlError::networkConnectionLost;
            } catch (...) {
            }
            return false;
        case Case::noEnhancedText:
            return true;
        case Case::notAuthenticated:
        case Case::temporarilyUnavailable:
        case Case::invalidWarmupResponse:
            return false;
        }
    } catch (...) {
    }
    return false;
}

} // namespace corvane
