#pragma once

#include "app/overlay/OverlayCard.h"

#include <functional>
#include <optional>

namespace corvane {

class OverlayBadge;
class OverlayPlainButton;
class OverlayTextLabel;
class OverlayTintedButton;

// The toast that says a recording's transcription is done: a blue check,
// "Transcription ready" over the note's title, the transcript's opening as
// the texts' tooltip, View Note and close. It only forwards clicks; the
// controller closes it.
class TranscriptionReadyOverlayView final : public OverlayCard {
    Q_OBJECT
public:
    static constexpr int titleMaxWidth = 280;

    // No accent: the system blue of the card's scheme.
    TranscriptionReadyOverlayView(QString noteTitle, QString textPreview, std::function<void()> onViewNote,
        std::function<void()> onDismiss, std::optional<QColor> accent = std::nullopt, QWidget* parent = nullptr);
    ~TranscriptionReadyOverlayView() override;

    // The excerpt in quotes with an ellipsis, or the title without one.
    static QString helpText(const QString& noteTitle, const QString& textPreview);

    OverlayBadge* icon() const { return m_icon; }
    OverlayTextLabel* titleLabel() const { return m_title; }
    OverlayTextLabel* noteTitleLabel() const { return m_noteTitle; }
    // Carries the tooltip, which shows `helpText()` as plain text.
    QWidget* textColumn() const { return m_texts; }
    QString helpText() const { return m_helpText; }
    OverlayTintedButton* viewNoteButton() const { return m_viewNote; }
    OverlayPlainButton* closeButton() const { return m_close; }

protected:
    void applyTheme(const OverlayTheme& theme) override;

private:
    std::optional<QColor> m_fixedAccent;
    QString m_helpText;
    OverlayBadge* m_icon = nullptr;
    QWidget* m_texts = nullptr;
    OverlayTextLabel* m_title = nullptr;
    OverlayTextLabel* m_noteTitle = nullptr;
    OverlayTintedButton* m_viewNote = nullptr;
    OverlayPlainButton* m_close = nullptr;
};

} // namespace corvane
