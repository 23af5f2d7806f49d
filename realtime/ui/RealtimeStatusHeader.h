#pragma once

#include "realtime/ui/RealtimeDisplayState.h"
#include "realtime/ui/RealtimeStyle.h"

#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace corvane {

class RealtimePresentation;

// A text that cross-fades into its next value.
class RealtimeFadingLabel final : public QWidget {
    Q_OBJECT
public:
    explicit RealtimeFadingLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Fades from the current text over `durationMs`; 0 switches at once.
    void setText(const QString& text, int durationMs);
    void setColor(const QColor& color);
    bool isFading() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_previous;
    QColor m_color;
    double m_progress = 1;
    QVariantAnimation* m_fade = nullptr;
};

// The live transcript's title and the line that says what the stream is
// doing: a symbol in the state's colour and its wording.
class RealtimeStatusHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int wordingFadeMs = 160;

    RealtimeStatusHeader(
        RealtimePresentation& presentation, bool usesRecordingTitle, RealtimeStyle style, QWidget* parent = nullptr);

    RealtimeDisplayState displayState() const { return m_state; }
    QString title() const;
    QString wording() const;
    QColor symbolColor() const;
    QString symbolName() const;
    QWidget* statusLine() const { return m_statusLine; }
    RealtimeFadingLabel* wordingLabel() const { return m_wording; }
    void setStyle(const RealtimeStyle& style);

private:
    void refresh(bool animated);

    RealtimePresentation& m_presentation;
    bool m_usesRecordingTitle;
    RealtimeStyle m_style;
    RealtimeDisplayState m_state = RealtimeDisplayState::connecting;
    QLabel* m_title = nullptr;
    QWidget* m_statusLine = nullptr;
    QLabel* m_symbol = nullptr;
    RealtimeFadingLabel* m_wording = nullptr;
};

} // namespace corvane
