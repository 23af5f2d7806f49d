/*
 * Transcribes a recording through the edge service or the origin server and decides which text to
 * deliver. transcribeInCloud prepares hints, budgets and options, wraps the two stages as
 * callables and lets DictationCloudBudget run them under one overall deadline. The selection that
 * comes back holds either an edge or an origin answer, and the matching deliver method turns it
 * into text, records the delivery in the operation and logs it. The edge stage is offered only
 * when enhancement is wanted and the user is signed in. The operation may be null throughout, and
 * the services are held by reference.
 */
#include "app/dictation/CloudDictationRoute.h"

#include "app/dictation/DictationEnhancement.h"
#include "app/dictation/DictationFidelityGuard.h"
#include "app/dictation/DictationOperation.h"
#include "app/dictation/DictationOrigin.h"
#include "app/dictation/DictationStageContext.h"
#include "core/async/Clock.h"
#include "core/util/ErrorDescription.h"
#include "platform/network/UrlError.h"

#include <cmath>

namespace corvane {

namespace {

using Delivery = DictationEnhancementDelivery;

// Rounds to the nearest whole millisecond: 2.5 seconds gives "2500", and 0.0126 seconds gives
// "13".
QString milliseconds(double seconds) { return QString::number(qint64(std::llround(seconds * 1000.0))); }

// An exception_ptr reveals its type only by being rethrown. The pointer must not be null; the
// caller still holds the error afterwards and can rethrow it.
bool isBudgetFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DictationCloudBudget::Failure&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

CloudDictationRoute::CloudDictationRoute()
    : CloudDictationRoute(Dependencies())
{
}

// Each service falls back to the shared one when none is given. Only references are kept, so
// whatever is passed in has to outlive the route.
CloudDictationRoute::CloudDictationRoute(Dependencies dependencies)
    : m_edge(dependencies.edge ? *dependencies.edge : EdgeEnhancementService::shared())
    , m_origin(dependencies.origin ? *dependencies.origin : DictationOrigin::shared())
    , m_clock(dependencies.clock ? *dependencies.clock : Clock::system())
{
}

TranscriptionOptions CloudDictationRoute::requestOptions(const Inputs& inputs, const DictationRecognitionHints& hints)
{
    TranscriptionOptions options
        = inputs.enhancementWanted ? TranscriptionOptions::dictation() : TranscriptionOptions::dictationRaw();
    options.language = hints.language;
    options.recognitionPrompt = hints.prompt;
    // Screen context goes along only with an enhancement request. An empty context counts as none,
    // and then the application's name is left out too.
    if (inputs.enhancementWanted && inputs.screenContext && !inputs.screenContext->isEmpty()) {
        options.context = inputs.screenContext;
        options.screenAppName = inputs.screenAppName;
    }
    return options;
}

// The inputs are taken by value, so they live in the coroutine's frame across each suspension, and
// with them the operation the raw pointer below refers to. The route itself must outlive the task.
QCoro::Task<QString> CloudDictationRoute::transcribeInCloud(Inputs inputs)
{
    DictationStageContext* operation = inputs.operation.get();
    const DictationRecognitionHints hints(inputs.languageSetting, inputs.replacementTargets);
    if (operation && !operation->isFinished())
        operation->storeRecognitionHints(hints.telemetry);

    const DictationCloudBudget::Budgets budgets = DictationCloudBudget::budgets(inputs.audioDuration);
    // Signed out, or with enhancement off, the origin is the first choice and not a fallback; the
    // flag travels on so that routes and logs can tell the two apart.
    const bool edgeWanted = inputs.enhancementWanted && m_origin.isAuthenticated();
    const TranscriptionOptions options = requestOptions(inputs, hints);
    const RemoteLogger::Metadata budgetFields { { QStringLiteral("budget_ms"), milliseconds(budgets.total) },
        { QStringLiteral("edge_budget_ms"), milliseconds(budgets.edge) } };
    // A copy, because the deadline warning further down sends the budget fields without the audio
    // entry.
    RemoteLogger::Metadata started = budgetFields;
    started.insert(QStringLiteral("audio_duration_known"),
        inputs.audioDuration ? QStringLiteral("true") : QStringLiteral("false"));
    DictationStage::logEvent(
        operation, QStringLiteral("Dictation cloud budget started"), RemoteLogger::Level::info, started);

    std::function<QCoro::Task<EdgeEnhancementService::CloudDictationResult>(DictationCloudBudget::Deadline)> edge;
    if (edgeWanted) {
        // The lambda is no coroutine itself: it calls a member coroutine that takes its arguments
        // by value, so the running stage does not depend on the lambda's captures staying alive.
        edge = [this, inputs, hints, budgets](DictationCloudBudget::Deadline stage) {
            return runEdgeCloudStage(stage, inputs, hints, budgets.edge);
        };
    }
    const std::function<QCoro::Task<TranscriptionResult>(DictationCloudBudget::Deadline)> origin
        = [this, edgeWanted, inputs, options](DictationCloudBudget::Deadline deadline) {
              return runOriginStage(edgeWanted, inputs, options, deadline);
          };
    // Holds the shared pointer and not the raw one, so the operation lives as long as this
    // callback does.
    const std::function<void(std::exception_ptr, qint64)> onEdgeFailure
        = [context = inputs.operation](
              std::exception_ptr error, qint64 ms) { logEdgeCloudFallback(context.get(), error, ms); };

    // One fixed instant for both stages: with the clock at 40000 ms and a total of 12.5 seconds it
    // is 52500. Since limit and select get the same value, time spent on the edge does not
    // lengthen the whole.
    const qint64 overall = m_clock.monotonicMs() + qint64(budgets.total * 1000.0);
    Clock& clock = m_clock;
    const std::function<QCoro::Task<Selection>(CancellationToken)> race
        = [overall, edge, onEdgeFailure, origin, budgets, &clock](CancellationToken token) {
              return DictationCloudBudget::select<EdgeEnhancementService::CloudDictationResult>(
                  DictationCloudBudget::Deadline { overall, token }, budgets.edge, edge, onEdgeFailure, origin, clock);
          };
    // After the try block exactly one of these two is set. The dereference of the selection below
    // relies on the failure branch always throwing.
    std::optional<Selection> selection;
    std::exception_ptr failure;
    try {
        QCoro::Task<Selection> limited
            = DictationCloudBudget::limit<Selection>(overall, false, race, inputs.cancellation, m_clock);
        Selection chosen = co_await limited;
        selection = std::move(chosen);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only a passed budget is turned into a time-out. The origin's own errors and cancellation
        // go to the caller unchanged.
        if (!isBudgetFailure(failure))
            std::rethrow_exception(failure);
        DictationStage::logEvent(
            operation, QStringLiteral("Dictation cloud deadline"), RemoteLogger::Level::warning, budgetFields);
        // The user sees the ordinary time-out message.
        throw UrlError(UrlError::timedOut);
    }
    // An answer that arrives after cancellation is dropped here, before a delivery is stored or a
    // result saved.
    inputs.cancellation.throwIfCancelled();
    // Stamped before the choice of text, so the time spent on guarding and logging does not count
    // towards the raw text.
    if (inputs.rawCompletionMs)
        *inputs.rawCompletionMs = m_clock.monotonicMs();

    // edge() is null when the origin answered, and in that case origin() holds the answer.
    if (const auto* answer = selection->edge())
        co_return deliverEdge(inputs, *answer);
    co_return deliverOrigin(inputs, *selection->origin(), edgeWanted);
}

QString CloudDictationRoute::deliverOrigin(const Inputs& inputs, const Selection::Origin& answer, bool edgeWanted)
{
    DictationStageContext* operation = inputs.operation.get();
    RemoteLogger::Metadata fields
        = DictationAudioDuration::providerTelemetry(answer.result.duration, inputs.audioDuration);
    // With enhancement off the text is returned untouched and the fidelity guard is skipped; the
    // stored delivery carries only the kind and the source.
    if (!inputs.enhancementWanted) {
        DictationStage::storeDelivery(operation,
            { QString(), Delivery::Kind::raw, QStringLiteral("llm_disabled"), std::nullopt, std::nullopt,
                std::nullopt });
        fields.insert(QStringLiteral("via"), QStringLiteral("origin-raw"));
        fields.insert(QStringLiteral("total_ms"), QString::number(answer.elapsedMs));
        fields.insert(QStringLiteral("text_length"), QString::number(answer.result.text.size()));
        DictationStage::logEvent(operation, QStringLiteral("Dictation transcribed"), RemoteLogger::Level::info, fields);
        return answer.result.text;
    }

    const QString via = edgeWanted ? QStringLiteral("origin-fallback") : QStringLiteral("origin");
    // Without enhanced text the raw text is compared with itself, so the guard has two texts in
    // either case. The test on enhancedText below still marks such a delivery as raw.
    const auto verdict
        = DictationFidelityGuard::evaluate(answer.result.text, answer.result.enhancedText.value_or(answer.result.text));
    Delivery delivery { verdict.text, Delivery::Kind::enhanced, QStringLiteral("accepted_candidate"), std::nullopt,
        std::nullopt, std::nullopt };
    // Starts from an accepted candidate and downgrades it. A rejection with a reason gives
    // "client_guard" with that reason; a missing enhancement without one gives "no_enhanced_text"
    // and "empty_enhancement". The delivered text is the verdict's in each case.
    if (!answer.result.enhancedText || verdict.rejected) {
        delivery.kind = Delivery::Kind::raw;
        if (verdict.reason) {
            delivery.source = QStringLiteral("client_guard");
            delivery.fallback = verdict.reason;
            delivery.clientRejectionReason = verdict.reason;
        } else {
            delivery.source = QStringLiteral("no_enhanced_text");
            delivery.fallback = QStringLiteral("empty_enhancement");
        }
    }
    DictationStage::storeDelivery(operation, delivery);
    if (verdict.reason)
        DictationEnhancement::logRejection(
            operation, via, *verdict.reason, answer.result.text, answer.result.enhancedText);
    fields.insert(QStringLiteral("via"), via);
    fields.insert(QStringLiteral("total_ms"), QString::number(answer.elapsedMs));
    fields.insert(QStringLiteral("text_length"), QString::number(delivery.text.size()));
    DictationStage::logDeliveryResult(operation, delivery, fields);
    return delivery.text;
}

QString CloudDictationRoute::deliverEdge(const Inputs& inputs, const Selection::Edge& answer)
{
    DictationStageContext* operation = inputs.operation.get();
    const auto& result = answer.result;
    // The edge transcribed but could not enhance; the route is renamed first, so what is recorded
    // from here on carries the fallback's name.
    if (result.enhancementFallback)
        DictationStage::setRoute(operation, QStringLiteral("edge_cloud_raw_fallback"));
    const QString raw = result.rawText.trimmed();
    const QString pop = result.edge.value_or(QStringLiteral("?"));
    const Delivery delivery = DictationEnhancement::resolveServerCandidate(operation, result.enhancedText, raw,
        QStringLiteral("edge-cloud"), result.enhancementFallback, std::nullopt,
        { { QStringLiteral("model"), result.model }, { QStringLiteral("edge_pop"), pop } });
    // Empty text ends the delivery early: no result is logged and nothing is saved, and the caller
    // receives an empty string.
    if (delivery.text.isEmpty())
        return QString();
    DictationStage::logDeliveryResult(operation, delivery,
        { { QStringLiteral("via"), QStringLiteral("edge-cloud") },
            { QStringLiteral("whisper_ms"), QString::number(result.whisperMs) },
            { QStringLiteral("llm_ms"), QString::number(result.llmMs) },
            { QStringLiteral("total_ms"), QString::number(answer.elapsedMs) }, { QStringLiteral("edge_pop"), pop },
            { QStringLiteral("text_length"), QString::number(delivery.text.size()) },
            { QStringLiteral("model"), result.model }, { QStringLiteral("attempt"), QStringLiteral("1") } });
    // Saves both the trimmed raw text and the delivered one. The origin path makes no such call.
    m_origin.saveDictationResult(raw, delivery.text, std::nullopt, inputs.audioDuration, result.model);
    return delivery.text;
}

QCoro::Task<EdgeEnhancementService::CloudDictationResult> CloudDictationRoute::runEdgeCloudStage(
    DictationCloudBudget::Deadline stage, Inputs inputs, DictationRecognitionHints hints, double edgeBudgetSeconds)
{
    DictationStageContext* operation = inputs.operation.get();
    DictationStage::setRoute(operation, QStringLiteral("edge_cloud"));
    // Throws before a request is sent when the stage is cancelled or its time is up. Otherwise the
    // smaller limit wins: with 3.2 seconds left and an edge budget of 5 the request gets 3.2, with
    // 8 left it gets 5.
    const double timeout = DictationCloudBudget::remainingTimeout(stage, edgeBudgetSeconds, m_clock);
    QCoro::Task<EdgeEnhancementService::CloudDictationResult> asking
        = m_edge.dictate(inputs.audioFile, inputs.screenContext, inputs.screenAppName,
            operation ? std::optional<QString>(operation->operationId()) : std::nullopt, hints.language, hints.prompt,
            timeout, stage.cancellation);
    EdgeEnhancementService::CloudDictationResult result = co_await asking;
    co_return result;
}

QCoro::Task<TranscriptionResult> CloudDictationRoute::runOriginStage(
    bool edgeWanted, Inputs inputs, TranscriptionOptions options, DictationCloudBudget::Deadline deadline)
{
    // The route changes only when the edge was to go first; as first choice, the origin leaves the
    // route as it was set before.
    if (edgeWanted)
        DictationStage::setRoute(inputs.operation.get(), QStringLiteral("origin_fallback"));
    // Passes the whole deadline on, cancellation included, where the edge stage converts it to
    // seconds.
    QCoro::Task<TranscriptionResult> asking = m_origin.transcribe(inputs.audioFile, options, deadline);
    TranscriptionResult result = co_await asking;
    co_return result;
}

void CloudDictationRoute::logEdgeCloudFallback(
    DictationStageContext* operation, const std::exception_ptr& error, qint64 ms)
{
    // Separates an edge that ran out of time from one that failed: the first is logged with a
    // fixed text and "edge_deadline", the second with the error's description and "edge_error".
    const bool deadline = isBudgetFailure(error);
    DictationStage::logEvent(operation, QStringLiteral("Edge cloud fallback triggered"), RemoteLogger::Level::error,
        { { QStringLiteral("total_ms"), QString::number(ms) },
            { QStringLiteral("error"),
                deadline ? QStringLiteral("Edge stage deadline exceeded") : localizedDescription(error) },
            { QStringLiteral("attempts"), QStringLiteral("1") },
            { QStringLiteral("fallback"), QStringLiteral("origin-transcription") },
            { QStringLiteral("fallback_reason"),
                deadline ? QStringLiteral("edge_deadline") : QStringLiteral("edge_error") } });
}

} // namespace corvane
