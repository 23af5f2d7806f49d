#pragma once

#include "app/screen-recording/CaptureDeviceSource.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class UserDefaults;

// One entry of a device picker; the empty id is the Auto entry.
struct ScreenRecordingDeviceOption {
    QString id;
    QString name;

    bool operator==(const ScreenRecordingDeviceOption&) const = default;
};

// The cameras and microphones a screen recording can use, the user's stored
// choice of each (one device, or Auto) and the device a recording started
// now would use. Lives on the main thread.
class ScreenRecordingDeviceCatalog : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        QString cameraSelection;
        QString microphoneSelection;
        QList<ScreenRecordingDeviceOption> cameraOptions;
        QList<ScreenRecordingDeviceOption> microphoneOptions;
        std::optional<QString> cameraID;
        std::optional<QString> microphoneID;
        std::optional<QString> cameraMessage;
        std::optional<QString> microphoneMessage;

        bool operator==(const Snapshot&) const = default;
    };

    static constexpr const char* cameraDeviceKey = "io.velbor.corvane.screenRecording.cameraDeviceID";
    static constexpr const char* microphoneDeviceKey = "io.velbor.corvane.screenRecording.microphoneDeviceID";

    // Without a source the catalog watches Qt's devices.
    explicit ScreenRecordingDeviceCatalog(UserDefaults& defaults,
        std::unique_ptr<CaptureDeviceSource> source = nullptr, QObject* parent = nullptr);
    ~ScreenRecordingDeviceCatalog() override;

    QString cameraSelectionID() const { return m_cameraSelectionID; }
    QString microphoneSelectionID() const { return m_microphoneSelectionID; }
    // A different value is stored (the empty string too) and refreshes; the
    // current value again does nothing.
    void setCameraSelectionID(const QString& id);
    void setMicrophoneSelectionID(const QString& id);

    const QList<ScreenRecordingDeviceOption>& cameraOptions() const { return m_cameraOptions; }
    const QList<ScreenRecordingDeviceOption>& microphoneOptions() const { return m_microphoneOptions; }
    std::optional<QString> cameraFallbackMessage() const { return m_cameraFallbackMessage; }
    std::optional<QString> microphoneFallbackMessage() const { return m_microphoneFallbackMessage; }
    std::optional<QString> resolvedCameraDeviceID() const { return m_resolvedCameraDeviceID; }
    std::optional<QString> resolvedMicrophoneDeviceID() const { return m_resolvedMicrophoneDeviceID; }

    // Whether the source lets the program use devices of a kind now.
    bool isAuthorized(CaptureDeviceKind kind) const { return m_source->isAuthorized(kind); }

    // Called after a refresh that changed anything.
    void setOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }

    // Recomputes everything from the current devices, permissions and choices.
    void refresh();

    // The device to open for a stored id, from any thread: a non-empty id
    // gives that connected device or none, none or empty the automatic one.
    static std::optional<CaptureDevice> cameraDevice(const std::optional<QString>& id);
    static std::optional<CaptureDevice> microphoneDevice(const std::optional<QString>& id);
    static std::optional<CaptureDevice> cameraDevice(
        const std::optional<QString>& id, const CaptureDeviceSource& source);
    static std::optional<CaptureDevice> microphoneDevice(
        const std::optional<QString>& id, const CaptureDeviceSource& source);

    // The picker's order: discovered, then the default; connected, of the
    // kind, each id once; sorted by name as a file manager would.
    static QList<CaptureDevice> deviceList(CaptureDeviceKind kind, const CaptureDeviceSource& source);
    // The camera: the default when listed, else the first. The microphone:
    // the default when listed, else none.
    static std::optional<CaptureDevice> automaticDevice(
        CaptureDeviceKind kind, const QList<CaptureDevice>& list, const CaptureDeviceSource& source);

Q_SIGNALS:
    void cameraSelectionIDChanged();
    void microphoneSelectionIDChanged();
    void cameraOptionsChanged();
    void microphoneOptionsChanged();

private:
    struct KindResult {
        QList<ScreenRecordingDeviceOption> options;
        std::optional<QString> resolvedID;
        std::optional<QString> message;
    };
    KindResult resolve(CaptureDeviceKind kind, const QString& selection, const QString& key);

    UserDefaults& m_defaults;
    std::unique_ptr<CaptureDeviceSource> m_source;
    QString m_cameraSelectionID;
    QString m_microphoneSelectionID;
    QList<ScreenRecordingDeviceOption> m_cameraOptions;
    QList<ScreenRecordingDeviceOption> m_microphoneOptions;
    std::optional<QString> m_cameraFallbackMessage;
    std::optional<QString> m_microphoneFallbackMessage;
    std::optional<QString> m_resolvedCameraDeviceID;
    std::optional<QString> m_resolvedMicrophoneDeviceID;
    std::function<void()> m_onChange;
    std::optional<Snapshot> m_lastSnapshot;
};

} // namespace corvane
