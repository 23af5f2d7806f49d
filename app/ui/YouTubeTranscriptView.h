#pragma once

#include "core/views/YouTubeTranscriptParser.h"

#include <QPushButton>
#include <QScrollArea>
#include <QUrl>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace corvane {

// Where a clicked link goes; the desktop's browser unless replaced.
using OpenUrlAction = std::function<void(const QUrl&)>;

// One stamped transcript line: a time button that opens the video at that
// second, then the line's words.
class YouTubeTimestampLine : public QWidget {
    Q_OBJECT
public:
    YouTubeTimestampLine(QString timestamp, QString text, qint64 seconds, QString videoId, OpenUrlAction openURL = {},
        QWidget* parent = nullptr);

    // YouTube's watch page at `seconds`, or an empty URL without a video id.
    static QUrl watchUrl(const QString& videoId, qint64 seconds);
    // Opens the video at this line's second; nothing without a video id.
    void openInYouTube();

    bool isHovering() const { return m_isHovering; }
    QPushButton* timeButton() const { return m_button; }
    QLabel* textLabel() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);

    QString m_timestamp;
    QString m_lineText;
    qint64 m_seconds;
    QString m_videoId;
    OpenUrlAction m_openURL;
    bool m_isHovering = false;
    QPushButton* m_button = nullptr;
    QLabel* m_text = nullptr;
};

// An imported YouTube transcript as a scrolling list of lines, stamped lines
// with clickable times. The transcript is parsed once, off the main thread,
// when the view is first shown.
class YouTubeTranscriptView : public QScrollArea {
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

    void setOpenUrlAction(OpenUrlAction action) { m_openURL = std::move(action); }

    const QList<ParsedTranscriptLine>& parsedLines() const { return m_parsedLines; }
    bool hasParsed() const { return m_hasParsed; }
    // One row widget per parsed line, in order.
    QList<QWidget*> rows() const { return m_rows; }

Q_SIGNALS:
    void parsed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyParse(QList<ParsedTranscriptLine> lines);
    QWidget* makeRow(const ParsedTranscriptLine& line);

    const QString m_transcript;
    const QString m_videoId;
    OpenUrlAction m_openURL;
    QList<ParsedTranscriptLine> m_parsedLines;
    bool m_hasParsed = false;
    bool m_parsing = false;
    QVBoxLayout* m_stack = nullptr;
    QList<QWidget*> m_rows;
};

} // namespace corvane
