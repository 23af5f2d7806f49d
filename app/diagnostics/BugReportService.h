#pragma once

#include "app/diagnostics/BugReportData.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/telemetry/SupportBugReport.h"
#include "core/util/ErrorDescription.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace corvane {

// What a bug report reads of the running application's recording state.
class BugReportStateSource {
public:
    virtual ~BugReportStateSource() = default;
    // The note being recorded into, if any.
    virtual std::optional<QUuid> currentNoteId() const = 0;
    virtual std::optional<QString> currentNoteTitle() const = 0;
    virtual bool isRecording() const = 0;
    virtual qint64 transcriptionProgress() const = 0;
    virtual std::optional<QString> lastRecordingError() const = 0;
};

// Sends one user bug report as one event into the remote log's ingest
// dataset, and gathers what only the running application can add to it: a
// window screenshot, the recording state, the latest log records and who the
// user is. Nothing is retried or queued.
class BugReportService {
public:
    class BugReportError : public DescribedError {
    public:
        enum class Case { serializationFailed, serverError, networkError, notConfigured, invalidResponse };

        explicit BugReportError(Case errorCase, int statusCode = 0, QString detail = {});
        Case errorCase() const { return m_case; }
        int statusCode() const { return m_statusCode; } // serverError
        // The server's answer text (serverError), or the underlying error's
        // description (serializationFailed, networkError).
        const QString& detail() const { return m_detail; }
        QString description() const override;

    private:
        Case m_case;
        int m_statusCode;
        QString m_detail;
    };

    struct Options {
        // The network transport of the support report when empty.
        SupportBugReportSubmission::Transport transport;
        // RemoteLogger::ingestToken over the standard defaults when empty.
        RemoteLogger::TokenProvider tokenProvider;
        // The remote logger's configured host when empty.
        std::optional<QUrl> ingestBaseUrl;
        // The shared one when null.
        RemoteLogger* logger = nullptr;
    };

    static constexpr int requestTimeoutMs = 60 * 1000;
    static constexpr int maxScreenshotWidth = 800;
    static constexpr int jpegQuality = 50;
    inline static const QString axiomDataset = QStringLiteral("corvane-logs");

    BugReportService();
    explicit BugReportService(Options options);
    BugReportService(const BugReportService&) = delete;
    BugReportService& operator=(const BugReportService&) = delete;

    // Made on first use, never destroyed.
    static BugReportService& shared();

    // POST <host>/v1/datasets/corvane-logs/ingest; none without an ingest
    // token, or when the host would carry the token in the clear.
    std::optional<QUrl> ingestURL() const;

    // Gives the report's id once the service took exactly this one event;
    // throws BugReportError.
    QCoro::Task<QString> sendReport(BugReportData report);

    // A JPEG of the shown window at one pixel per point, at most 800 wide,
    // scaled and encoded off the main thread. None for a window that is not
    // shown or cannot be captured; every problem is logged, nothing thrown.
    QCoro::Task<std::optional<QByteArray>> captureScreenshot(QWidget* window);

    // The remote logger's recent records, oldest first, at most 50.
    QCoro::Task<QList<BugReportData::LogEntry>> recentLogs();

    // Main thread. Without a source: no note, not recording, no
    // transcription running, no error.
    static BugReportData::AppState captureAppState(const BugReportStateSource* source);
    // Main thread: the signed-in profile's id and the session's e-mail,
    // each "anonymous" when absent.
    static BugReportData::UserInfo currentUserIdentity();
    static BugReportData::UserInfo currentUserIdentity(
        const std::optional<QString>& profileId, const std::optional<QString>& email);
    // Where `currentUserIdentity` reads the signed-in profile's id; the
    // application sets it at start-up. Unset: no profile.
    static void setProfileIdSource(std::function<std::optional<QString>()> profileId);

    // The screenshot's size for a captured image: scaled down to 800 wide,
    // never up.
    static QSize screenshotSize(const QSize& captured);

private:
    std::optional<QString> token() const;

    Options m_options;
};

} // namespace corvane
