#pragma once

#include <QDialog>
#include <QString>

class QClipboard;
class QLabel;
class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace corvane {

class YouTubeCardButton;
class YouTubeImportOverlayController;

// The small sheet in which a YouTube link is typed or pasted when the import
// was asked for without one on the clipboard. A link or id closes it and
// brings up the import prompt, which then starts the transcription. Made
// anew each time it is presented.
class YouTubeURLInputSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    YouTubeURLInputSheet(YouTubeImportOverlayController& overlay, QClipboard* clipboard, QWidget* parent);

    const QString& urlText() const { return m_urlText; }
    void setUrlText(const QString& text);
    bool isInvalid() const { return m_isInvalid; }
    bool canSubmit() const;

    // The Transcribe button, Return in the field and Ctrl+Return.
    void submit();
    void pasteFromClipboard();

    QLineEdit* field() const { return m_field; }
    QPushButton* transcribeButton() const { return m_transcribe; }
    YouTubeCardButton* pasteButton() const { return m_paste; }
    YouTubeCardButton* closeButton() const { return m_close; }
    QLabel* invalidLabel() const { return m_invalidLabel; }

    // Spaces and tabs off both ends; line breaks stay.
    static QString trimmedSpaces(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setInvalid(bool invalid);
    void restyle();

    YouTubeImportOverlayController& m_overlay;
    QClipboard* m_clipboard;
    QString m_urlText;
    bool m_isInvalid = false;
    bool m_opened = false;
    qreal m_invalidProgress = 0;
    QLineEdit* m_field = nullptr;
    QPushButton* m_transcribe = nullptr;
    YouTubeCardButton* m_paste = nullptr;
    YouTubeCardButton* m_close = nullptr;
    QLabel* m_header = nullptr;
    QLabel* m_headerIcon = nullptr;
    QLabel* m_invalidLabel = nullptr;
    QLabel* m_hint = nullptr;
    QVariantAnimation* m_invalidAnimation = nullptr;
};

} // namespace corvane
