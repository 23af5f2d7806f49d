/*
 * Lets a stage report on a dictation without checking whether it has a context. With one, calls go
 * to it, and deliveries are dropped once it is finished. Without one, routes and deliveries are
 * discarded and log lines go to the shared remote logger.
 */
#include "app/dictation/DictationStageContext.h"

namespace corvane::DictationStage {

void setRoute(DictationStageContext* context, const QString& route)
{
    if (context)
        context->setRoute(route);
}

void storeDelivery(DictationStageContext* context, const DictationEnhancementDelivery& delivery)
{
    // Checked here as well, so that no implementation of the context is handed a delivery after
    // the end.
    if (context && !context->isFinished())
        context->storeDelivery(delivery);
}

void logEvent(DictationStageContext* context, const QString& message, RemoteLogger::Level level,
    const RemoteLogger::Metadata& fields)
{
    if (context)
        context->logEvent(message, level, RemoteLogger::Category::dictation, fields);
    else
        RemoteLogger::shared().log(message, level, RemoteLogger::Category::dictation, fields);
}

QString deliveryMessage(DictationEnhancementDelivery::Kind kind)
{
    // There is no default label, so compilers can warn when a new kind is not handled.
    switch (kind) {
    case DictationEnhancementDelivery::Kind::raw:
        return QStringLiteral("Dictation raw fallback");
    case DictationEnhancementDelivery::Kind::enhanced:
        return QStringLiteral("Dictation enhanced");
    case DictationEnhancementDelivery::Kind::unknown:
        break;
    }
    return QStringLiteral("Dictation enhancement result");
}

void logDeliveryResult(
    DictationStageContext* context, const DictationEnhancementDelivery& delivery, const RemoteLogger::Metadata& fields)
{
    // A finished context ends the call without a line; it does not fall back to the shared logger.
    if (context) {
        if (!context->isFinished())
            context->logDeliveryResult(delivery, fields);
        return;
    }
    RemoteLogger::Metadata merged = fields;
    const auto telemetry = delivery.telemetry(DictationEnhancementDelivery::Mode::omitted);
    // Inserting replaces an existing key, so the delivery's telemetry wins over a caller's field
    // of the same name.
    for (auto it = telemetry.begin(); it != telemetry.end(); ++it)
        merged.insert(it.key(), it.value());
    RemoteLogger::shared().log(
        deliveryMessage(delivery.kind), RemoteLogger::Level::info, RemoteLogger::Category::dictation, merged);
}

} // namespace corvane::DictationStage
