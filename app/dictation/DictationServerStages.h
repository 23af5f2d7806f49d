#pragma once

#include "app/dictation/CloudDictationRoute.h"
#include "app/dictation/DictationEnhancement.h"
#include "app/dictation/DictationRoutes.h"
#include "app/dictation/DictationStageContext.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class DictationOperation;
class RemoteLogger;

// A dictation's operation as the cloud and enhancement stages see it: they
// write its route, delivery and hints, and their lines carry its fields.
class OperationStageContext final : public DictationStageContext {
public:
    OperationStageContext(std::shared_ptr<DictationOperation> operation, RemoteLogger& logger);

    // A context over `operation`, none without one.
    static std::shared_ptr<DictationStageContext> over(
        const std::shared_ptr<DictationOperation>& operation, RemoteLogger& logger);

    QString operationId() const override;
    bool isFinished() const override;
    void setRoute(const QString& route) override;
    void storeDelivery(const DictationEnhancementDelivery& delivery) override;
    void storeRecognitionHints(const DictationRecognitionHints::Telemetry& hints) override;
    void logEvent(const QString& message, RemoteLogger::Level level, RemoteLogger::Category category,
        const RemoteLogger::Metadata& fields) override;
    void logDeliveryResult(const DictationEnhancementDelivery& delivery, const RemoteLogger::Metadata& fields) override;

private:
    std::shared_ptr<DictationOperation> m_operation;
    RemoteLogger& m_logger;
};

// The service's cloud route behind the coordinator's seam.
class ServerDictationCloudRoute final : public DictationCloudRoute {
public:
    struct Settings {
        // The speech language's raw value ("auto", "en", ...).
        std::function<std::optional<QString>()> languageSetting;
        // The replacement texts of the enabled rules, in order.
        std::function<QStringList()> replacementTargets;
    };

    ServerDictationCloudRoute(CloudDictationRoute& route, Settings settings, RemoteLogger& logger);
    QCoro::Task<QString> transcribeInCloud(DictationRouteInputs inputs) override;

private:
    CloudDictationRoute& m_route;
    Settings m_settings;
    RemoteLogger& m_logger;
};

// The service's enhancement of an on-device text behind the coordinator's
// seam; the warm-up goes to the edge worker.
class ServerDictationEnhancer final : public DictationEnhancer {
public:
    ServerDictationEnhancer(DictationEnhancement& enhancement, std::function<void()> warmUp, RemoteLogger& logger);
    QCoro::Task<Result> enhanceWithinBudget(
        DictationEnhancementRequest request, double budgetSeconds, CancellationToken cancellation) override;
    void warmUpIfNeeded() override;

private:
    DictationEnhancement& m_enhancement;
    std::function<void()> m_warmUp;
    RemoteLogger& m_logger;
};

} // namespace corvane
