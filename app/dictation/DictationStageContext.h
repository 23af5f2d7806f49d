#pragma once

#include "app/dictation/DictationEnhancementDelivery.h"
#include "app/dictation/DictationRecognitionHints.h"
#include "core/telemetry/RemoteLogger.h"

#include <QString>

namespace corvane {

// What the cloud and enhancement stages need of the dictation they serve:
// its identifier, its route label, where its decisions are kept and its log
// lines. The coordinator's operation stands behind it. Main thread.
class DictationStageContext {
public:
    virtual ~DictationStageContext() = default;

    virtual QString operationId() const = 0;
    virtual bool isFinished() const = 0;
    virtual void setRoute(const QString& route) = 0;
    virtual void storeDelivery(const DictationEnhancementDelivery& delivery) = 0;
    // Kept only when the operation has none yet.
    virtual void storeRecognitionHints(const DictationRecognitionHints::Telemetry& hints) = 0;
    // One line carrying the operation's identifier, route and hint fields.
    virtual void logEvent(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
        const RemoteLogger::Metadata& fields)
        = 0;
    // Which text was delivered and why.
    virtual void logDeliveryResult(const DictationEnhancementDelivery& delivery, const RemoteLogger::Metadata& fields)
        = 0;
};

// The same steps for a stage that may run without an operation: without
// one, lines go out with the given fields only and nothing is stored.
namespace DictationStage {

void setRoute(DictationStageContext* context, const QString& route);
// Not after the operation has finished.
void storeDelivery(DictationStageContext* context, const DictationEnhancementDelivery& delivery);
void logEvent(DictationStageContext* context, const QString& message, RemoteLogger::Level level,
    const RemoteLogger::Metadata& fields = {});
// Nothing once the operation has finished.
void logDeliveryResult(
    DictationStageContext* context, const DictationEnhancementDelivery& delivery, const RemoteLogger::Metadata& fields);
// The delivery line's message for its kind.
QString deliveryMessage(DictationEnhancementDelivery::Kind kind);

} // namespace DictationStage

} // namespace corvane
