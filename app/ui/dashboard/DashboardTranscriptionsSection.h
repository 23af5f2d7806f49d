#pragma once

#include "core/async/Clock.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class JobRowView;
class TranscriptionJobQueue;

// The home screen's list of file transcription jobs: a header with the
// number running and "Clear Done", then one row per job in the queue's
// order, whose buttons act on the queue. Hidden while the queue is empty.
class DashboardTranscriptionsSection : public QWidget {
    Q_OBJECT
public:
    explicit DashboardTranscriptionsSection(
        TranscriptionJobQueue& queue, const Clock& clock = Clock::system(), QWidget* parent = nullptr);

    QLabel* activeLabel() const { return m_active; }
    QPushButton* clearDoneButton() const { return m_clearDone; }
    QList<JobRowView*> rows() const;

private:
    void refresh();

    TranscriptionJobQueue& m_queue;
    const Clock& m_clock;
    QLabel* m_active = nullptr;
    QPushButton* m_clearDone = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};

} // namespace corvane
