#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QClipboard;
class QWidget;

namespace corvane {

class OverlayBackdrop;
class YouTubeImportOverlayController;
class YouTubeImportOverlayView;
class YouTubeURLInputSheet;

// The YouTube import prompt over a window's content: while the controller
// holds a video, a dimmed layer with the card centred on it, fading in and
// out; while it asks for a link, the link sheet. The transcription itself
// belongs to the import coordination, reached through `Actions`.
class YouTubeImportLayer : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& videoId)> startTranscription;
        std::function<void()> cancelTranscription;
    };

    static constexpr int fadeMs = 150;

    YouTubeImportLayer(
        YouTubeImportOverlayController& controller, Actions actions, QWidget* host, QClipboard* clipboard = nullptr);
    ~YouTubeImportLayer() override;

    // The layer on screen, its card, and the open link sheet; none when gone.
    OverlayBackdrop* backdrop() const;
    YouTubeImportOverlayView* card() const;
    YouTubeURLInputSheet* sheet() const;

private:
    void videoChanged();
    void refreshCard();
    void sheetFlagChanged(bool show);
    void closeAndDismiss();
    void appear();
    void disappear();

    YouTubeImportOverlayController& m_controller;
    Actions m_actions;
    QWidget* m_host;
    QClipboard* m_clipboard;
    QPointer<OverlayBackdrop> m_backdrop;
    QPointer<YouTubeImportOverlayView> m_card;
    QPointer<YouTubeURLInputSheet> m_sheet;
};

} // namespace corvane
