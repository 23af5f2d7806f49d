#pragma once

#include "app/ai/TaskMarkdownParser.h"

#include <QAbstractButton>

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
    QStringList linesFor(int width) const;
    // The task font's line spacing, asked of the font once per look.
    qreal lineSpacing() const;

    ParsedTask m_task;
    bool m_hovering = false;
    // The lines at the last two widths asked: layouts ask a row's height
    // many times over, at its hinted and its real width, and wrapping is the
    // costly part.
    struct WrappedLines {
        int width = -1;
        QStringList lines;
    };
    mutable WrappedLines m_wrapped[2];
    mutable int m_newerWrap = 0;
    mutable qreal m_lineSpacing = -1;
};

} // namespace corvane
