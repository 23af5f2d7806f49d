#pragma once

#include "app/ui/lists/TranscriptionItem.h"
#include "app/ui/lists/TranscriptionPreviewPopover.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace corvane {

class ActivitySpinner;
class RecordingChipView;
class TranscriptionPreviewPopover;
class TranscriptionsViewModel;

// One item of the transcriptions list: status icon, name with provider,
// the details line, the preview button, the status area (progress, failure
// with Retry, enhancement, done) and the remove button of file jobs. Its
// state is the view model's, by item id, so a card can be reused for any
// item; it only lays out and forwards.
class TranscriptionItemCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardHeight = 64;

    // What the status area shows.
    enum class StatusArea { progress, failure, enhancing, enhanced, transcribed, none };

    explicit TranscriptionItemCard(TranscriptionsViewModel& model, QWidget* parent = nullptr);
    ~TranscriptionItemCard() override;

    void setItem(const TranscriptionItem& item);
    const TranscriptionItem& item() const { return m_item; }
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);

    // The symbol of the status icon; empty while the spinner turns.
    static QString statusIconName(const TranscriptionItem& item);
    static StatusArea statusArea(const TranscriptionItem& item);
    static QString failureChipSymbol(const TranscriptionFailureCategory& category);

    // The details line as shown, one text per element ("#2 of 5",
    // "Retry 1/3", "• 1:05", "• 12.0s", "• Note", "• 3:04 PM").
    QStringList secondLineParts() const;
    // The context menu's entries (a recording's re-transcribe and save).
    QStringList contextMenuTitles() const;

    void togglePreview();
    TranscriptionPreviewPopover* preview() const { return m_preview; }

    // What is shown (tests).
    QLabel* nameLabel() const { return m_name; }
    QLabel* providerBadge() const { return m_provider; }
    QToolButton* previewButton() const { return m_previewButton; }
    QToolButton* cancelButton() const { return m_cancel; }
    QToolButton* removeButton() const { return m_remove; }
    QPushButton* retryButton() const { return m_retry; }
    // The chip's title; the chip itself is its parent.
    QLabel* failureChip() const { return m_failureChip; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* remainingLabel() const { return m_remaining; }
    QProgressBar* progressBar() const { return m_bar; }
    QLabel* statusSymbol() const { return m_doneSymbol; }
    QLabel* enhancingLabel() const { return m_enhancingText; }
    ActivitySpinner* statusSpinner() const { return m_spinner; }

Q_SIGNALS:
    // Its widgets were made anew (a new theme), its spinner among them.
    void rebuilt();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void refreshProgress();
    void refreshHover();
    QMenu* makeContextMenu();

    TranscriptionsViewModel& m_model;
    TranscriptionItem m_item;
    bool m_hovering = false;
    QPointer<TranscriptionPreviewPopover> m_preview;
    std::unique_ptr<RecordingChipView> m_chip;

    QWidget* m_statusIcon = nullptr;
    QLabel* m_statusIconSymbol = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    QLabel* m_name = nullptr;
    QWidget* m_providerBadge = nullptr;
    QLabel* m_providerIcon = nullptr;
    QLabel* m_provider = nullptr;
    QLabel* m_queueBadge = nullptr;
    QLabel* m_retryBadge = nullptr;
    struct Detail {
        QWidget* group = nullptr;
        QLabel* icon = nullptr;
        QLabel* text = nullptr;
    };
    Detail m_duration;
    Detail m_processing;
    Detail m_note;
    Detail m_date;
    QToolButton* m_previewButton = nullptr;
    QWidget* m_progressArea = nullptr;
    QLabel* m_remaining = nullptr;
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QToolButton* m_cancel = nullptr;
    QWidget* m_failureArea = nullptr;
    QWidget* m_failureBadge = nullptr;
    QLabel* m_failureIcon = nullptr;
    QLabel* m_failureChip = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_enhancingArea = nullptr;
    QLabel* m_enhancingText = nullptr;
    QLabel* m_doneSymbol = nullptr;
    QToolButton* m_remove = nullptr;
};

} // namespace corvane
