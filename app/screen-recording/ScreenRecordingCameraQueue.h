#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace corvane {

// A serial queue of camera work on the thread that owns the Qt Multimedia
// objects: each task runs on a later turn, after the one queued before it
// has called its `done`.
class ScreenRecordingCameraQueue : public QObject {
    Q_OBJECT
public:
    using Task = std::function<void(std::function<void()> done)>;

    explicit ScreenRecordingCameraQueue(QString label, QObject* parent = nullptr);

    const QString& label() const { return m_label; }
    void enqueue(Task task);
    // A task that is done when it returns.
    void enqueueSync(std::function<void()> task);

private:
    void scheduleNext();
    void runNext();

    QString m_label;
    std::deque<Task> m_tasks;
    bool m_busy = false;
    bool m_scheduled = false;
};

} // namespace corvane
