#pragma once

#include "app/dictation/DictationOrigin.h"
#include "app/dictation/DictationRecognitionHints.h"
#include "app/dictation/EdgeEnhancementService.h"
#include "app/server/DictationCloudBudget.h"
#include "core/transcription-types/TranscriptionOptions.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class DictationStageContext;

// The cloud route of a dictation: the edge worker's "/dictate" within its
// share of the budget, the origin server when the edge cannot answer, both
// inside one overall deadline that grows with the recording; then the
// choice of the text to deliver, kept in the operation. A passed deadline
// ends in a URL time-out. Main thread.
class CloudDictationRoute {
public:
    using Dependencies = DictationServers;

    struct Inputs {
        QString audioFile;
        bool enhancementWanted = false;
        std::optional<QString> screenContext;
        std::optional<QString> screenAppName;
        std::optional<double> audioDuration; // seconds, measured from the file
        // The speech language's raw value ("auto", "en", ...) and the enabled
        // replacement rules' texts, for the recognition hints.
        std::optional<QString> languageSetting;
        QStringList replacementTargets;
        std::shared_ptr<DictationStageContext> operation; // may be null
        CancellationToken cancellation;
        // Set to the clock's monotonic instant at which the raw text existed.
        std::shared_ptr<qint64> rawCompletionMs = std::make_shared<qint64>(0);
    };

    CloudDictationRoute();
    explicit CloudDictationRoute(Dependencies dependencies);

    // The text to deliver (may be empty); throws the origin's error, a
    // CancellationError, or UrlError::timedOut when the deadline passed.
    QCoro::Task<QString> transcribeInCloud(Inputs inputs);

    QCoro::Task<EdgeEnhancementService::CloudDictationResult> runEdgeCloudStage(
        DictationCloudBudget::Deadline stage, Inputs inputs, DictationRecognitionHints hints, double edgeBudgetSeconds);
    QCoro::Task<TranscriptionResult> runOriginStage(
        bool edgeWanted, Inputs inputs, TranscriptionOptions options, DictationCloudBudget::Deadline deadline);
    static void logEdgeCloudFallback(DictationStageContext* operation, const std::exception_ptr& error, qint64 ms);

    // The origin request's options for this dictation.
    static TranscriptionOptions requestOptions(const Inputs& inputs, const DictationRecognitionHints& hints);

private:
    using Selection = DictationCloudBudget::Selection<EdgeEnhancementService::CloudDictationResult>;
    QString deliverOrigin(const Inputs& inputs, const Selection::Origin& answer, bool edgeWanted);
    QString deliverEdge(const Inputs& inputs, const Selection::Edge& answer);

    EdgeEnhancementService& m_edge;
    DictationOrigin& m_origin;
    Clock& m_clock;
};

} // namespace corvane
