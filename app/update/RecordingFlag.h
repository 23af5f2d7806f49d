#pragma once

#include <QObject>

namespace corvane {

// Whether a meeting or note recording runs: its value now and a signal at
// every change, on the main thread.
class RecordingFlag : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isRecording() const = 0;

Q_SIGNALS:
    void isRecordingChanged(bool recording);
};

} // namespace corvane
