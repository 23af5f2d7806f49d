#pragma once

#include "app/ui/lists/YouTubeImportsViewModel.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <memory>

class QPushButton;
class QStackedWidget;

namespace corvane {

class TopActionButton;

// The imported notes as painted grid cards in three flexible columns; only
// the cards in view are painted. A click on a card opens its note.
class YouTubeImportsGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int columns = 3;
    static constexpr int spacing = 10;
    static constexpr int margin = 24;

    explicit YouTubeImportsGrid(YouTubeImportsViewModel& model, QWidget* parent = nullptr);

    // Where note `index`'s card lies in the viewport.
    QRectF cardRect(qsizetype index) const;
    // The cards painted by the last paint, in order.
    qsizetype lastPaintedCount() const { return m_lastPainted; }
    void updateScrollRange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qreal columnWidth() const;

    YouTubeImportsViewModel& m_model;
    qsizetype m_lastPainted = 0;
};

// The YouTube imports screen: "YouTube" with "Transcribe YouTube", then the
// grid of imported notes or the empty state.
class YouTubeImportsView final : public QWidget {
    Q_OBJECT
public:
    explicit YouTubeImportsView(YouTubeImportsViewModel::Dependencies dependencies, QWidget* parent = nullptr);
    ~YouTubeImportsView() override;

    YouTubeImportsViewModel& model() const { return *m_model; }
    TopActionButton* importButton() const { return m_import; }
    QPushButton* emptyImportButton() const { return m_emptyImport; }
    YouTubeImportsGrid* grid() const { return m_grid; }
    bool showsEmptyState() const;

private:
    void refresh();

    std::unique_ptr<YouTubeImportsViewModel> m_model;
    TopActionButton* m_import = nullptr;
    QStackedWidget* m_stack = nullptr;
    YouTubeImportsGrid* m_grid = nullptr;
    QWidget* m_empty = nullptr;
    QPushButton* m_emptyImport = nullptr;
};

} // namespace corvane
