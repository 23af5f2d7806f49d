/*
 * Declares the palette's widget, a card of fixed size over a GlobalSearchView that it does not
 * own. The getters hand out its parts and the texts now on screen, and the private methods split
 * the updates by cause: colours, filters, new results and a moved selection.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class GlobalSearchView;
class SearchResultRow;

// The search palette's card: the search field, the filter pills, the rows
// and the key hints, over its view model. The field keeps the focus; the
// arrows, Return and Escape work from it.
class GlobalSearchPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 560;
    static constexpr int panelHeight = 420;

    // Keeps a reference to the model, which must live longer than the panel.
    explicit GlobalSearchPanel(GlobalSearchView& model, QWidget* parent = nullptr);

    GlobalSearchView& model() const { return m_model; }
    QLineEdit* searchField() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* scopePill() const { return m_scope; }
    QToolButton* datePill() const { return m_date; }
    QToolButton* recordingPill() const { return m_recording; }
    QPushButton* clearFiltersButton() const { return m_clearFilters; }
    QScrollArea* list() const { return m_scroll; }
    // The rows shown now, in order.
    const std::vector<SearchResultRow*>& rows() const { return m_rows; }
    // The headers shown now ("RECENT", "COMMANDS").
    QStringList headers() const;
    // Answers from the page now showing, not from the model's results.
    bool showsEmptyState() const;
    QString emptyStateText() const;
    QString footerText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    void refreshFilters();
    void rebuildRows();
    void selectionMoved(int index);
    void scrollToCentre(int index, bool animated);

    GlobalSearchView& m_model;
    QLabel* m_searchIcon = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_escCap = nullptr;
    QWidget* m_filterBar = nullptr;
    QToolButton* m_scope = nullptr;
    QToolButton* m_date = nullptr;
    QToolButton* m_recording = nullptr;
    QPushButton* m_clearFilters = nullptr;
    // Kept, like the label lists below, so that restyle() can recolour them.
    std::vector<QWidget*> m_dividers;
    QStackedWidget* m_results = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_footerText = nullptr;
    std::vector<QLabel*> m_caps;
    std::vector<QLabel*> m_hintLabels;
    std::vector<QLabel*> m_headers;
    // In the same order as the model's results and without the headers, so a result's index finds
    // its row. The pointers are valid until the next rebuildRows(), which deletes the widgets and
    // refills both lists.
    std::vector<SearchResultRow*> m_rows;
    // The animation deletes itself when it stops, and this pointer then becomes null.
    QPointer<QPropertyAnimation> m_scrollAnimation;
};

} // namespace corvane
