#pragma once

#include "core/views/YouTubeTranscriptParser.h"

#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane {

// Where a clicked link goes; the desktop's browser unless replaced.
using OpenUrlAction = std::function<void(const QUrl&)>;

// An imported YouTube transcript as a scrolling list of lines. A stamped
// line shows its time, which opens the video at that second, then its words;
// other lines are indented to where the words start. The transcript is parsed
// once, off the main thread, when the view is first shown. One text document
// holds every line, so transcripts of thousands of lines stay quick and the
// words stay selectable.
class YouTubeTranscriptView : public QTextBrowser {
    Q_OBJECT
public:
    YouTubeTranscriptView(QString transcript, QString videoId, QWidget* parent = nullptr);

    static QList<ParsedTranscriptLine> parseLines(const QString& transcript)
    {
        return YouTubeTranscriptParser::parseLines(transcript);
    }
    static qint64 timestampSeconds(const QString& timestamp)
    {
        return YouTubeTranscriptParser::timestampSeconds(timestamp);
    }
    // YouTube's watch page at `seconds`; empty without a video id.
    static QUrl watchUrl(const QString& videoId, qint64 seconds);

    void setOpenUrlAction(OpenUrlAction action) { m_openURL = std::move(action); }

    const QList<ParsedTranscriptLine>& parsedLines() const { return m_parsedLines; }
    bool hasParsed() const { return m_hasParsed; }
    // The entry of `parsedLines` whose time the pointer is over.
    std::optional<qsizetype> hoveredLine() const { return m_hovered; }
    // Where the time of entry `line` is drawn, in viewport coordinates.
    QRect timeRect(qsizetype line) const;

Q_SIGNALS:
    void parsed();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void applyParse(QList<ParsedTranscriptLine> lines);
    void buildDocument();
    void openTime(const QUrl& url);
    // The entry whose time is under `pos` (viewport coordinates).
    std::optional<qsizetype> timeAt(const QPoint& pos) const;
    void setHovered(std::optional<qsizetype> line);
    QTextCharFormat timeFormat(qint64 seconds, bool hovering) const;
    void styleTime(qsizetype line, bool hovering);

    const QString m_transcript;
    const QString m_videoId;
    OpenUrlAction m_openURL;
    QList<ParsedTranscriptLine> m_parsedLines;
    bool m_hasParsed = false;
    bool m_parsing = false;
    std::optional<qsizetype> m_hovered;
};

} // namespace corvane
