#pragma once

#include "realtime/ui/RealtimeStyle.h"

#include <QDialog>

class QPushButton;

namespace corvane {

class RealtimePresentation;
class RealtimeStatusHeader;
class RealtimeTranscriptViewport;

// The live transcript in a larger window over the note: the status header
// and a list of its own, which follows or holds still apart from the card's.
class RealtimeExpandedTranscript final : public QDialog {
    Q_OBJECT
public:
    RealtimeExpandedTranscript(RealtimePresentation& presentation, RealtimeStyle style, QWidget* parent = nullptr);

    RealtimeStatusHeader* header() const { return m_header; }
    RealtimeTranscriptViewport* viewport() const { return m_viewport; }
    QPushButton* doneButton() const { return m_done; }
    void setStyle(const RealtimeStyle& style);

private:
    void makeViewport();

    RealtimePresentation& m_presentation;
    RealtimeStyle m_style;
    RealtimeStatusHeader* m_header = nullptr;
    RealtimeTranscriptViewport* m_viewport = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace corvane
