/*
 * Declares a card widget that is driven by a plain `State` value and answers through a set of
 * callbacks. The owner passes both to the constructor and later calls `setState`; `phaseOf`
 * reduces the state to the one phase that decides which page is shown.
 */
#pragma once

#include "app/ui/youtube/YouTubeVideoMetadata.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QNetworkAccessManager;
class QStackedWidget;

namespace corvane {

class YouTubeThumbnailView;

// The YouTube import card: the video's title, channel and thumbnail with one
// button that fetches its transcript, or the loading and failed rows. A pure
// view of the state it is given; every click goes to its actions.
class YouTubeImportOverlayView : public QWidget {
    Q_OBJECT
public:
    // `setState` compares with this defaulted equality, so a new field is taken into account
    // without further work, provided its type can be compared. The caption is built from the id
    // inside `metadata`, not from `videoId`.
    struct State {
        QString videoId;
        bool isLoading = false;
        std::optional<YouTubeVideoMetadata> metadata;
        std::optional<QString> metadataError;
        bool isTranscribing = false;
        friend bool operator==(const State&, const State&) = default;
    };
    // Any of these may be left empty; the matching click then does nothing.
    struct Actions {
        std::function<void()> onTranscribe;
        std::function<void()> onCancel;
        std::function<void()> onRetry;
        std::function<void()> onDismiss;
    };
    enum class Phase { empty, loading, failed, ready, transcribing };

    static constexpr int cardWidth = 480;

    YouTubeImportOverlayView(State state, Actions actions, QNetworkAccessManager& network, YouTubeSites sites = {},
        QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return m_state; }
    Phase phase() const;
    // Static, so the phase of a state can be worked out without a widget.
    static Phase phaseOf(const State& state);

    // The widgets behind these accessors are made in the constructor, belong to the card through
    // Qt's parent tree and stay the same objects for its whole life.
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* retryButton() const { return m_retry; }
    QAbstractButton* actionButton() const { return m_action; }
    YouTubeThumbnailView* thumbnail() const { return m_thumbnail; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* authorLabel() const { return m_author; }
    QLabel* captionLabel() const { return m_caption; }
    QLabel* errorLabel() const { return m_error; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeLoading();
    QWidget* makeFailed();
    QWidget* makeReady(QNetworkAccessManager& network);
    void refresh();
    void restyle();

    State m_state;
    Actions m_actions;
    YouTubeSites m_sites;
    QStackedWidget* m_content = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failed = nullptr;
    QWidget* m_ready = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_retry = nullptr;
    QAbstractButton* m_action = nullptr;
    YouTubeThumbnailView* m_thumbnail = nullptr;
    QLabel* m_headerTitle = nullptr;
    QLabel* m_headerIcon = nullptr;
    QLabel* m_loadingText = nullptr;
    QLabel* m_failedIcon = nullptr;
    QLabel* m_failedTitle = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_author = nullptr;
    QLabel* m_caption = nullptr;
    // Not an owning list: it only lets `restyle` reach the lines that have no member of their own.
    QList<QWidget*> m_dividers;
};

} // namespace corvane
