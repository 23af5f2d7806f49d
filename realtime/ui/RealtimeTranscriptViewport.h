#pragma once

#include "realtime/ui/RealtimePresentation.h"
#include "realtime/ui/RealtimeStyle.h"

#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace corvane {

class RealtimeScrollIntent;

// The transcript's text: one block per turn, selectable across turns, with
// each turn's start time drawn at the end of its speaker line.
class RealtimeTranscriptTextView final : public QTextEdit {
    Q_OBJECT
public:
    explicit RealtimeTranscriptTextView(QWidget* parent = nullptr);

    // Shows `turns`, or `emptyMessage` when there are none.
    void showTurns(const QList<RealtimePresentedTurn>& turns, const QString& emptyMessage, const RealtimeStyle& style);
    const QStringList& timeLabels() const { return m_times; }
    void setOnHoldText(std::function<void()> onHoldText) { m_onHoldText = std::move(onHoldText); }
    // The context menu's "Hold Text" entry, for the menu and for tests.
    QAction* holdTextAction() const { return m_holdText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QStringList m_times;
    QFont m_timeFont;
    QColor m_timeColor;
    QAction* m_holdText = nullptr;
    std::function<void()> m_onHoldText;
};

// The scrolling list of the live transcript's turns. It follows the newest
// words; once the user scrolls it, it holds still on what was shown so the
// text does not move under the reader, counts the words that arrive
// meanwhile, and offers a way back to the live text. A new recording starts
// it afresh.
class RealtimeTranscriptViewport final : public QWidget {
    Q_OBJECT
public:
    static constexpr int compactHeightPoints = 132;
    static constexpr int maximumCompactHeight = 260;
    static constexpr int scrollMs = 180;

    RealtimeTranscriptViewport(RealtimePresentation& presentation, bool expanded, bool fillsAvailableHeight,
        RealtimeStyle style, QWidget* parent = nullptr);

    bool followsLatest() const { return m_followsLatest; }
    const std::optional<QList<RealtimePresentedTurn>>& readingSnapshot() const { return m_readingSnapshot; }
    qint64 wordCountAtReading() const { return m_wordCountAtReading; }
    // What the list shows: the snapshot while reading, else the live turns.
    const QList<RealtimePresentedTurn>& shownTurns() const;
    QString emptyMessageKey() const;
    // Nothing when no hint line shows.
    const char* hintKey() const;
    // "+N" while reading and N words arrived since; empty otherwise.
    QString newWordCountText() const;
    // The list's fixed height in the panel; nothing where it takes what it
    // is offered.
    std::optional<int> fixedListHeight() const;
    static int compactHeight(double textScale);

    RealtimeTranscriptTextView* textView() const { return m_text; }
    QPushButton* backToLiveButton() const { return m_backToLive; }
    QLabel* hintLabel() const { return m_hint; }
    bool isScrollAnimating() const;

    // The user starts to read: the list holds still on what it shows.
    void beginReading();
    void returnToLive();
    void scrollToLatest();
    void setStyle(const RealtimeStyle& style);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startAfresh();
    void render();
    void refreshControls();
    void scrollToBottomNow();

    RealtimePresentation& m_presentation;
    bool m_expanded;
    bool m_fillsAvailableHeight;
    RealtimeStyle m_style;
    bool m_followsLatest = true;
    std::optional<QList<RealtimePresentedTurn>> m_readingSnapshot;
    qint64 m_wordCountAtReading = 0;
    bool m_shownOnce = false;
    // What the text view holds, so an unchanged list is not written again.
    std::optional<QList<RealtimePresentedTurn>> m_rendered;
    QString m_renderedEmptyMessage;

    RealtimeTranscriptTextView* m_text = nullptr;
    RealtimeScrollIntent* m_scrollIntent = nullptr;
    QPushButton* m_backToLive = nullptr;
    QLabel* m_backToLiveSymbol = nullptr;
    QLabel* m_backToLiveTitle = nullptr;
    QLabel* m_backToLiveCount = nullptr;
    QLabel* m_hint = nullptr;
    QVariantAnimation* m_scroll = nullptr;
};

} // namespace corvane
