#pragma once

#include "realtime/ui/RealtimeStyle.h"

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace corvane {

class RealtimeExpandedTranscript;
class RealtimePresentation;
class RealtimeStatusHeader;
class RealtimeTranscriptViewport;

// The live transcript card of the note screen: the status header, a button
// that opens the transcript in a larger window, and the list. It draws
// nothing while the presentation is inactive.
class RealtimeTranscriptPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 18;
    static constexpr int cardPadding = 16;

    RealtimeTranscriptPanel(RealtimePresentation& presentation, bool fillsAvailableHeight, bool showsCard,
        RealtimeStyle style = RealtimeStyle::fromPalette(), QWidget* parent = nullptr);
    ~RealtimeTranscriptPanel() override;

    bool isExpanded() const { return m_isExpanded; }
    // Opens or closes the larger window.
    void setExpanded(bool expanded);
    // Whether the card shows anything: the presentation is active.
    bool isDrawn() const;
    double borderOpacity() const { return borderOpacity(m_showsCard, m_style.contrast); }
    static double borderOpacity(bool showsCard, RealtimeContrast contrast);

    RealtimeStatusHeader* header() const { return m_header; }
    RealtimeTranscriptViewport* viewport() const { return m_viewport; }
    QToolButton* expandButton() const { return m_expand; }
    // The larger window while it is open.
    RealtimeExpandedTranscript* expandedTranscript() const;
    void setStyle(const RealtimeStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    RealtimePresentation& m_presentation;
    bool m_fillsAvailableHeight;
    bool m_showsCard;
    RealtimeStyle m_style;
    bool m_isExpanded = false;
    QWidget* m_content = nullptr;
    RealtimeStatusHeader* m_header = nullptr;
    QToolButton* m_expand = nullptr;
    RealtimeTranscriptViewport* m_viewport = nullptr;
    QPointer<RealtimeExpandedTranscript> m_sheet;
};

} // namespace corvane
