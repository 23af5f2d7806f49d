#pragma once

#include "app/ui/search/GlobalSearchView.h"
#include "core/util/RelativeDate.h"

#include <QWidget>

#include <optional>

namespace corvane {

// One entry of the search palette's list: a command, a note a search found
// or a recent note. It only shows the entry; the palette selects it and
// takes its clicks.
class SearchResultRow final : public QWidget {
    Q_OBJECT
public:
    using ScoredResults = QHash<QUuid, GlobalSearchView::ScoredNote>;

    SearchResultRow(SearchResultType result, bool isSelected, const ScoredResults& scoredResults,
        const DateFormattingContext& dates, QWidget* parent = nullptr);

    const SearchResultType& result() const { return m_result; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // What the row shows.
    static QString titleText(const SearchResultType& result);
    static std::optional<QString> subtitle(
        const SearchResultType& result, const ScoredResults& scoredResults, const DateFormattingContext& dates);
    static std::optional<QString> matchBadge(const SearchResultType& result, const ScoredResults& scoredResults);
    // The key cap of a command with a shortcut.
    static std::optional<QString> shortcutCap(const SearchResultType& result);
    // The recordings mark's count; none without recordings or for a command.
    static std::optional<qsizetype> recordingsMark(const SearchResultType& result);

    const QString& title() const { return m_title; }
    const std::optional<QString>& subtitleText() const { return m_subtitle; }
    const std::optional<QString>& badge() const { return m_badge; }
    const std::optional<QString>& cap() const { return m_cap; }
    std::optional<qsizetype> recordings() const { return m_recordings; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SearchResultType m_result;
    bool m_selected = false;
    QString m_title;
    std::optional<QString> m_subtitle;
    std::optional<QString> m_badge;
    std::optional<QString> m_cap;
    std::optional<qsizetype> m_recordings;
};

} // namespace corvane
