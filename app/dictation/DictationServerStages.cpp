/*
 * Connects the dictation's route and enhancement interfaces to the stages that do the server work.
 * Each call copies its request field by field into the stage's own input type, wraps the
 * dictation's operation in an OperationStageContext and awaits the stage. Through that wrapper the
 * stage writes its route, delivery and hints into the shared operation; deliveries and hints are
 * dropped once the operation is finished. The stages and the logger are held by reference, so they
 * must outlive these adapters.
 */
#include "app/dictation/DictationServerStages.h"

#include "app/dictation/DictationOperation.h"

#include <cmath>

namespace corvane {

// MARK: - Operation

OperationStageContext::OperationStageContext(std::shared_ptr<DictationOperation> operation, RemoteLogger& logger)
    : m_operation(std::move(operation))
    , m_logger(logger)
{
}

// A dictation without an operation gets a null context, not a wrapper around null, because the
// other methods dereference m_operation unchecked. The DictationStage functions accept a null
// context.
std::shared_ptr<DictationStageContext> OperationStageContext::over(
    const std::shared_ptr<DictationOperation>& operation, RemoteLogger& logger)
{
    if (!operation)
        return nullptr;
    return std::make_shared<OperationStageContext>(operation, logger);
}

QString OperationStageContext::operationId() const { return m_operation->id; }

bool OperationStageContext::isFinished() const { return m_operation->finished; }

// Unlike the two stores below, this writes even when the operation is already finished.
void OperationStageContext::setRoute(const QString& route) { m_operation->route = route; }

void OperationStageContext::storeDelivery(const DictationEnhancementDelivery& delivery)
{
    // A result that arrives after the end must not alter the operation. Until then a later
    // delivery replaces an earlier one.
    if (!m_operation->finished)
        m_operation->delivery = delivery;
}

void OperationStageContext::storeRecognitionHints(const DictationRecognitionHints::Telemetry& hints)
{
    // Here the first hints win: once the operation holds some, later ones are ignored. What is
    // kept is their telemetry fields, not the hints object.
    if (!m_operation->finished && !m_operation->recognitionHints)
        m_operation->recognitionHints = hints.fields();
}

void OperationStageContext::logEvent(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
    const RemoteLogger::Metadata& fields)
{
    corvane::logOperationEvent(m_logger, m_operation.get(), message, level, category, fields);
}

void OperationStageContext::logDeliveryResult(
    const DictationEnhancementDelivery& delivery, const RemoteLogger::Metadata& fields)
{
    if (m_operation->finished)
        return;
    // The caller's fields are const, so the delivery's telemetry is merged into a copy.
    RemoteLogger::Metadata merged = fields;
    mergeProperties(merged, delivery.telemetry(DictationEnhancementDelivery::Mode::omitted));
    corvane::logOperationEvent(m_logger, m_operation.get(), DictationStage::deliveryMessage(delivery.kind),
        RemoteLogger::Level::info, RemoteLogger::Category::dictation, merged);
}

// MARK: - Cloud route

ServerDictationCloudRoute::ServerDictationCloudRoute(
    CloudDictationRoute& route, Settings settings, RemoteLogger& logger)
    : m_route(route)
    , m_settings(std::move(settings))
    , m_logger(logger)
{
}

QCoro::Task<QString> ServerDictationCloudRoute::transcribeInCloud(DictationRouteInputs inputs)
{
    CloudDictationRoute::Inputs cloud;
    cloud.audioFile = inputs.audioFile;
    cloud.enhancementWanted = inputs.enhancementWanted;
    cloud.screenContext = inputs.screenContext;
    cloud.screenAppName = inputs.screenAppName;
    cloud.audioDuration = inputs.audioDuration;
    // Both settings are optional callbacks. Calling an empty std::function throws, so an unset one
    // leaves the input at its default. They are called for each dictation, so a changed setting
    // takes effect with the next one.
    if (m_settings.languageSetting)
        cloud.languageSetting = m_settings.languageSetting();
    if (m_settings.replacementTargets)
        cloud.replacementTargets = m_settings.replacementTargets();
    cloud.operation = OperationStageContext::over(inputs.operation, m_logger);
    cloud.cancellation = inputs.cancellation;
    // Passes on the pointer and not its value, so the caller, who holds the same pointer, can read
    // the instant the route writes there.
    cloud.rawCompletionMs = inputs.rawCompletionMs;
    QCoro::Task<QString> routing = m_route.transcribeInCloud(std::move(cloud));
    QString text = co_await routing;
    co_return text;
}

// MARK: - Enhancement

ServerDictationEnhancer::ServerDictationEnhancer(
    DictationEnhancement& enhancement, std::function<void()> warmUp, RemoteLogger& logger)
    : m_enhancement(enhancement)
    , m_warmUp(std::move(warmUp))
    , m_logger(logger)
{
}

QCoro::Task<DictationEnhancer::Result> ServerDictationEnhancer::enhanceWithinBudget(
    DictationEnhancementRequest request, double budgetSeconds, CancellationToken cancellation)
{
    DictationEnhancement::Inputs inputs;
    inputs.rawText = request.rawText;
    inputs.annotatedText = request.annotatedText;
    inputs.screenContext = request.screenContext;
    inputs.screenAppName = request.screenAppName;
    inputs.language = request.language;
    inputs.audioDuration = request.audioDuration;
    inputs.focusedFieldText = request.focusedFieldText;
    inputs.focusedFieldRole = request.focusedFieldRole;
    inputs.operation = OperationStageContext::over(request.operation, m_logger);
    // Seconds become whole milliseconds, rounded to the nearest: 2.5 gives 2500, and 0.0016 gives
    // 2 where a plain cast would give 1.
    const qint64 budgetMs = qint64(std::llround(budgetSeconds * 1000));
    QCoro::Task<DictationEnhancementBudget::Outcome> enhancing
        = m_enhancement.enhanceWithinBudget(std::move(inputs), std::move(cancellation), budgetMs);
    const DictationEnhancementBudget::Outcome outcome = co_await enhancing;
    Result result;
    // After a timeout only the outcome is set and the text stays empty, so a caller has to look at
    // the outcome before the text.
    if (outcome.timedOut)
        result.outcome = Outcome::timedOut;
    else
        result.text = outcome.text;
    co_return result;
}

void ServerDictationEnhancer::warmUpIfNeeded()
{
    // The warm-up is optional; calling an empty callback would throw.
    if (m_warmUp)
        m_warmUp();
}

} // namespace corvane
