#pragma once

#include <QObject>
#include <QString>

namespace corvane {

// Read-aloud as the voice preview uses it: the spoken sample of a voice
// without a recording.
class HotkeySettingsReadAloud : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void readText(const QString& text) = 0;
    virtual void stop() = 0;
Q_SIGNALS:
    // The coordinator is idle again.
    void becameIdle();
};

} // namespace corvane
