#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace corvane {

// Plays a voice's preview recording.
class VoicePreviewPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void play(const QUrl& url) = 0;
    virtual void stop() = 0;
Q_SIGNALS:
    // The recording played to its end or could not be played.
    void finished();
};

} // namespace corvane
