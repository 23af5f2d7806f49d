#pragma once

#include "app/ui/lists/TranscriptionsViewModel.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvane {

class SpinnerLayer;
class TopActionButton;
class TranscriptionItemCard;

// The cards of the transcriptions list in a scroll area that makes widgets
// only for the rows on the screen (all cards are one height), keyed by item
// id, and tells the view model which cards came and went.
class TranscriptionCardList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static constexpr int margin = 16;
    static constexpr int pitch = 64 + spacing;

    explicit TranscriptionCardList(TranscriptionsViewModel& model, QWidget* parent = nullptr);
    ~TranscriptionCardList() override;

    // The cards on the screen, top to bottom.
    QList<TranscriptionItemCard*> visibleCards() const;
    TranscriptionItemCard* card(const QUuid& id) const { return m_cards.value(id); }
    void scrollToRow(int row);
    // Paints the running cards' spinners, one repaint a step for all.
    SpinnerLayer* spinnerLayer() const { return m_spinners; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void relayout();
    void rowsChanged(const QModelIndex& from, const QModelIndex& to);
    void updateScrollRange();
    void releaseAll();
    void followSpinners();

    TranscriptionsViewModel& m_model;
    SpinnerLayer* m_spinners = nullptr;
    QHash<QUuid, TranscriptionItemCard*> m_cards;
    QList<TranscriptionItemCard*> m_spare;
};

// The transcriptions screen: the title and "Add files", then the cards or
// the empty state; files dropped anywhere on it, or chosen in the file
// panel, are imported as notes and transcribed.
class TranscriptionsView final : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptionsView(TranscriptionsViewModel::Dependencies dependencies, QWidget* parent = nullptr);
    ~TranscriptionsView() override;

    TranscriptionsViewModel& model() const { return *m_model; }
    TranscriptionCardList* cardList() const { return m_list; }
    QWidget* emptyState() const { return m_empty; }
    QWidget* dropHighlight() const { return m_highlight; }
    TopActionButton* importButton() const { return m_import; }
    QPushButton* emptyImportButton() const { return m_emptyImport; }
    // Opens the non-blocking file panel.
    void chooseFiles();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void refreshContent();

    std::unique_ptr<TranscriptionsViewModel> m_model;
    TopActionButton* m_import = nullptr;
    QStackedWidget* m_stack = nullptr;
    TranscriptionCardList* m_list = nullptr;
    QWidget* m_empty = nullptr;
    QPushButton* m_emptyImport = nullptr;
    QWidget* m_highlight = nullptr;
};

} // namespace corvane
