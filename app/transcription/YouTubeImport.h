#pragma once

#include "app/models/TranscriptData.h"
#include "core/async/CancellationToken.h"
#include "core/transcription-types/APIError.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AnalyticsService;
class ErrorAlertState;
class ModelContext;
class NavigationCoordinator;
class Note;
class YouTubeService;

// What a YouTube note needs of the rest of the application.
struct YouTubeNoteDependencies {
    AnalyticsService* analytics = nullptr; // the shared service when null
    std::function<void(ModelContext&)> syncPersonal; // the shared sync client's syncNow when empty
};

// Turns a fetched YouTube transcript into a saved personal note.
class YouTubeImportService {
public:
    using TranscriptData = corvane::TranscriptData;
    using Dependencies = YouTubeNoteDependencies;

    // The transcript with its ">>" speaker markers turned into paragraph
    // breaks, trimmed.
    static QString cleanTranscript(const QString& transcript);
    // The new note, inserted and saved (a failed save is logged and the note
    // still returned); none when nothing is left of the transcript.
    static std::shared_ptr<Note> createNote(
        const TranscriptData& data, ModelContext& context, const Dependencies& dependencies = {});
};

struct YouTubeImportServices {
    std::function<bool()> isAuthenticated; // the server facade's when empty
    YouTubeService* youtube = nullptr; // the server facade's when null
    ErrorAlertState* alerts = nullptr; // the shared alert when null
    NavigationCoordinator* navigation = nullptr; // the shared bus when null
};

// Fetches one video's transcript at a time from the service's server and
// hands it to the main window on the navigation bus; failures become the
// application's error alert. Main thread.
class YouTubeImportCoordinator final : public QObject {
    Q_OBJECT
public:
    using Services = YouTubeImportServices;

    explicit YouTubeImportCoordinator(Services services = {}, QObject* parent = nullptr);
    ~YouTubeImportCoordinator() override;

    bool isTranscribingYouTube() const { return m_isTranscribing; }

    // Starts a fetch for the video, cancelling the one before; returns at once.
    void startTranscription(const QString& videoId);
    // Cancels the running fetch without an alert.
    void cancel();

    // What the alert shows for a failed fetch.
    static APIError alertError(const std::exception_ptr& error);

Q_SIGNALS:
    void isTranscribingYouTubeChanged(bool transcribing);

private:
    QCoro::Task<> fetch(QString videoId, CancellationToken token);
    void setTranscribing(bool value);

    Services m_services;
    std::optional<CancellationToken> m_transcriptionTask;
    bool m_isTranscribing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace corvane
