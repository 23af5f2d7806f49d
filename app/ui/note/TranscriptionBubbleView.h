#pragma once

#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "core/transcription-types/TranscriptionResult.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace corvane {

// One segment as a bubble row.
struct SegmentRowData {
    int id = 0; // position in the segment list
    StoredSegment segment;
    int speakerIndex = 0;
    QColor color;
    bool showSpeakerLabel = false;

    // Odd speakers sit on the right.
    bool isTrailing() const { return speakerIndex % 2 != 0; }
};

// A transcription as a conversation: a bubble per segment, alternate speakers
// on alternate sides, a coloured header where the speaker changes, the start
// time under each text. The row data of all segments is made in one pass;
// the bubbles are painted by this one widget, and only those in the exposed
// area are measured exactly, so thousands of segments need no widget each.
// A click selects a bubble; Ctrl+C or the context menu copies its text.
class TranscriptionBubbleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 8;
    static constexpr int minimumGap = 60;
    static constexpr int cornerRadius = 16;

    TranscriptionBubbleView(QList<StoredSegment> segments, QStringList speakers, QList<WorkspaceIconTone> speakerTones,
        QWidget* parent = nullptr);

    static QList<SegmentRowData> rows(const QList<StoredSegment>& segments, const QStringList& speakers,
        const QList<WorkspaceIconTone>& speakerTones, ColorScheme scheme);
    // "speaker_N" as "Speaker N+1"; any other label capitalized per word; no
    // label as "notes.unknown".
    static QString speakerLabel(const std::optional<QString>& speaker);
    // Spaces and tabs trimmed from both ends; line breaks stay.
    static QString bubbleText(const QString& text);

    const QList<SegmentRowData>& rowData() const { return m_rows; }
    std::optional<int> selectedRow() const { return m_selected; }
    void setSelectedRow(std::optional<int> row);
    // Rows measured exactly so far (the others hold estimated heights).
    int measuredRowCount() const;
    // Where row `row` is drawn, at the current width.
    QRect rowRect(int row);
    QRect bubbleRect(int row);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Geometry {
        int height = -1; // -1: not measured
        int estimate = 0;
        QSize text;
    };

    void recolor();
    void relayout(int width) const;
    void measure(int row) const;
    int rowHeight(int row) const;
    void updateOffsets() const;
    int rowAt(int y) const;
    void copySelection() const;

    QList<StoredSegment> m_segments;
    QStringList m_speakers;
    QList<WorkspaceIconTone> m_tones;
    QList<SegmentRowData> m_rows;
    QStringList m_texts;
    QStringList m_labels;
    QStringList m_times;
    std::optional<int> m_selected;

    // Layout at one width, filled lazily.
    mutable int m_layoutWidth = -1;
    mutable std::vector<Geometry> m_geometry;
    mutable std::vector<int> m_offsets; // top of each row; one more for the end
    mutable bool m_offsetsDirty = true;
};

} // namespace corvane
