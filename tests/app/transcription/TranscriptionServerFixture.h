/*
 * Gives transcription tests a job service whose answers can be scripted, and a base fixture with
 * its own settings and logger. ScriptedJobAPI notes uploads and status reads, then either replays
 * what the test queued or passes the call on to the JobService that talks to the fake server.
 * TranscriptionServerTest builds the settings and logger that derived fixtures hand to the code
 * under test.
 */
#pragma once

#include "app/server/CloudTranscriptionJobAPI.h"
#include "app/settings/TranscriptionSettings.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/server/ServiceFixture.h"
#include "tests/app/settings/SettingsFixture.h"

#include <QFileInfo>
#include <qcoro/qcorotimer.h>

#include <deque>
#include <memory>
#include <variant>

namespace corvane::test {

// The job service on the fake server, with status answers and event
// streams that a test can script ahead of it.
class ScriptedJobAPI final : public CloudTranscriptionJobAPI {
public:
    using Answer = std::variant<TranscriptionJob, std::exception_ptr>;

    explicit ScriptedJobAPI(JobService& jobs)
        : m_jobs(jobs)
    {
    }
    QCoro::Task<QUuid> createTranscriptionJob(QString filePath, TranscriptionOptions options) override
    {
        uploads << QFileInfo(filePath).fileName();
        lastOptions = options;
        QCoro::Task<QUuid> creating = m_jobs.createJob(filePath, options);
        const QUuid id = co_await std::move(creating);
        co_return id;
    }
    QCoro::Task<TranscriptionJob> getJobStatus(QUuid jobId) override
    {
        // Counted before any hold, so a test can see from the count that a held task has arrived.
        ++statusCalls;
        // Keeps a task that asked for its status active until the test looks.
        while (holdAnswers)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (!answers.empty()) {
            Answer answer = answers.front();
            // With repeatLast the final answer stays queued: answers A and B give A, B, B and so
            // on. Without it they give A, B, and then reads go to the job service.
            if (answers.size() > 1 || !repeatLast)
                answers.pop_front();
            // Thrown inside the coroutine, so the failure reaches the caller when it awaits the
            // task.
            if (const auto* failure = std::get_if<std::exception_ptr>(&answer))
                std::rethrow_exception(*failure);
            TranscriptionJob scripted = std::get<TranscriptionJob>(answer);
            co_return scripted;
        }
        QCoro::Task<TranscriptionJob> reading = m_jobs.getJobStatus(jobId);
        TranscriptionJob read = co_await std::move(reading);
        co_return read;
    }
    JobUpdateStream jobUpdates(QUuid jobId) override
    {
        // Unset events use the job service's own stream; an empty list is different and gives a
        // stream that ends without an update.
        if (!events)
            return m_jobs.jobUpdates(jobId);
        auto channel = std::make_shared<JobUpdateChannel>();
        for (const TranscriptionJob& scripted : *events)
            channel->yield(scripted);
        channel->finish();
        return JobUpdateStream(channel);
    }

    std::deque<Answer> answers;
    bool repeatLast = false;
    bool holdAnswers = false;
    std::optional<QList<TranscriptionJob>> events;
    int statusCalls = 0;
    QStringList uploads;
    std::optional<TranscriptionOptions> lastOptions;

private:
    JobService& m_jobs;
};

// A signed-in server test with transcription settings of its own and a
// private remote logger whose records a test can read.
class TranscriptionServerTest : public UploadServiceTest {
protected:
    TranscriptionServerTest()
    {
        RemoteLogger::Options options;
        options.clock = &clock;
        options.ownThread = false;
        options.tokenProvider = [] { return std::optional<QString>(); };
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.corvane.debug"));
        remote
            = std::make_unique<RemoteLogger>(UserDefaults::standard(), Bundle(QString(), info), std::nullopt, options);
        settings = std::make_unique<TranscriptionSettings>(UserDefaults::standard(), catalog, analytics);
    }

    // Compares the whole message, not a part of it, and keeps the order in which recentEntries()
    // gives the entries.
    QList<RemoteLogger::LogEntry> records(const QString& message)
    {
        QList<RemoteLogger::LogEntry> found;
        for (const auto& entry : runTask(remote->recentEntries())) {
            if (entry.message == message)
                found.append(entry);
        }
        return found;
    }

    TranscriptionLanguageCatalog catalog { QList<TranscriptionLanguageModelDefinition>() };
    RecordingSettingsAnalytics analytics;
    // Built from catalog and analytics, so it is declared after them and destroyed before them.
    std::unique_ptr<TranscriptionSettings> settings;
    std::unique_ptr<RemoteLogger> remote;
};

} // namespace corvane::test
