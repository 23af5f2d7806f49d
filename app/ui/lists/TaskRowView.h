#pragma once

#include "app/ai/TaskMarkdownParser.h"

#include <QAbstractButton>
#include <QTextLayout>

#include <memory>

namespace corvane {

// One task of the all-tasks screen: its box and its text as written, at most
// two lines; a click runs the button's `clicked` and ticks nothing.
class TaskRowView final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int maxLines = 2;

    explicit TaskRowView(ParsedTask task, QWidget* parent = nullptr);

    const ParsedTask& task() const { return m_task; }
    // Shows another task in this row.
    void setTask(const ParsedTask& task);
    bool isHovering() const { return m_hovering; }
    // The text lines as drawn at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The text broken into lines at one width.
    struct WrappedLines {
        int width = -1;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QStringList lines;
        // The first lines, drawn from the laid-out text as they are, without
        // being shaped again: those that show just what their laid-out line
        // holds (the others, such as a cut last line, are drawn as text).
        int laidOut = 0;
    };
    const WrappedLines& wrappedFor(int width) const;
    // The text shaped once and broken into lines at `width`.
    QTextLayout& laidOutAt(int width) const;
    // Whether line `laid` of the layout draws as the text `shown` (it trimmed) does.
    static bool drawsAsText(QStringView laid, QStringView shown, const QFont& font);
    QStringList linesFor(int width) const { return wrappedFor(width).lines; }
    // The task font's line spacing, asked of the font once per look.
    qreal lineSpacing() const;

    ParsedTask m_task;
    bool m_hovering = false;
    // The lines at the last two widths asked: layouts ask a row's height
    // many times over, at its hinted and its real width, and wrapping is the
    // costly part. Dropped when the text, its look or the direction changes.
    mutable WrappedLines m_wrapped[2];
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable int m_layoutWidth = -1; // the width its lines are at
    mutable Qt::LayoutDirection m_layoutDirection = Qt::LeftToRight;
    mutable int m_newerWrap = 0;
    mutable qreal m_lineSpacing = -1;
};

} // namespace corvane
