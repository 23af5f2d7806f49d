#pragma once

#include "app/ui/youtube/YouTubeVideoMetadata.h"
#include "core/async/CancellationToken.h"
#include "core/async/Clock.h"

#include <QObject>
#include <QString>

#include <optional>

class QClipboard;
class QNetworkAccessManager;

namespace corvane {

// What the YouTube import prompt uses of the rest of the application.
struct YouTubeImportOverlayDependencies {
    Clock* clock = nullptr; // system when null
    QNetworkAccessManager* network = nullptr; // the application's when null
    QClipboard* clipboard = nullptr; // the application's when null
    YouTubeSites sites;
};

// The YouTube import prompt's state. The main window shows the prompt while
// `videoId` is set and the link sheet while `showURLInput` is true; the
// prompt closes by itself 30 s after the last `show` unless a transcription
// has started. Main thread.
class YouTubeImportOverlayController : public QObject {
    Q_OBJECT
public:
    using Dependencies = YouTubeImportOverlayDependencies;

    explicit YouTubeImportOverlayController(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~YouTubeImportOverlayController() override;

    // The application's one prompt, made on first use and never released.
    static YouTubeImportOverlayController& shared();

    static constexpr qint64 autoDismissMs = 30000;

    const std::optional<QString>& videoId() const { return m_videoId; }
    const std::optional<YouTubeVideoMetadata>& metadata() const { return m_metadata; }
    const std::optional<QString>& metadataError() const { return m_metadataError; }
    bool isLoading() const { return m_isLoading; }
    bool isTranscribing() const { return m_isTranscribing; }
    void setTranscribing(bool value);
    bool showURLInput() const { return m_showURLInput; }
    void setShowURLInput(bool value);
    bool autoTranscribe() const { return m_autoTranscribe; }
    void setAutoTranscribe(bool value);
    bool hasAutoDismissTimer() const { return m_autoDismissTimer.has_value(); }
    // Stops the 30-second close, as a started transcription does.
    void invalidateAutoDismissTimer();
    const YouTubeSites& sites() const { return m_deps.sites; }
    QNetworkAccessManager* network() const { return m_deps.network; }

    // The prompt for the clipboard's YouTube link, or the link sheet.
    void presentFromClipboard();
    // Shows the prompt for `videoId` and fetches its details; `autoTranscribe`
    // starts the transcription as soon as the prompt comes on screen.
    void show(const QString& videoId, bool autoTranscribe);
    // Hides the prompt; the link sheet stays as it is.
    void dismiss();

Q_SIGNALS:
    void videoIdChanged();
    void metadataChanged();
    void metadataErrorChanged();
    void isLoadingChanged(bool loading);
    void isTranscribingChanged(bool transcribing);
    void showURLInputChanged(bool show);
    void autoTranscribeChanged(bool autoTranscribe);

private:
    QCoro::Task<> loadMetadata(QString videoId, CancellationToken token);
    void setVideoId(std::optional<QString> value);
    void setMetadata(std::optional<YouTubeVideoMetadata> value);
    void setMetadataError(std::optional<QString> value);
    void setLoading(bool value);
    void cancelMetadataTask();

    Dependencies m_deps;
    std::optional<QString> m_videoId;
    std::optional<YouTubeVideoMetadata> m_metadata;
    std::optional<QString> m_metadataError;
    bool m_isLoading = false;
    bool m_isTranscribing = false;
    bool m_showURLInput = false;
    bool m_autoTranscribe = false;
    std::optional<Clock::TimerId> m_autoDismissTimer;
    std::optional<CancellationToken> m_metadataTask;
};

} // namespace corvane
