#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace corvane {

// The Fn key of Logitech keyboards, which the desktop never sees: these
// keyboards announce it in vendor reports (usage page 0xFF43) that only the
// raw HID device (hidraw) carries. Main thread.
class LogitechFunctionKeyMonitor final : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint16_t vendorId = 0x046D;
    static constexpr std::uint16_t vendorUsagePage = 0xFF43;

    struct Report {
        enum class Kind { irrelevant, press, release };
        Kind kind = Kind::irrelevant;
        std::uint8_t feature = 0;
        friend bool operator==(const Report&, const Report&) = default;
    };

    // `classFolder` lists the hidraw devices ("/sys/class/hidraw"),
    // `deviceFolder` holds their nodes ("/dev").
    LogitechFunctionKeyMonitor(QString classFolder, QString deviceFolder, QObject* parent = nullptr);
    ~LogitechFunctionKeyMonitor() override;

    // Opens every Logitech keyboard with the vendor page; none, or none
    // that may be read, leaves the monitor off.
    void start();
    // Reports a release first when the key is down.
    void stop();
    bool isStarted() const { return !m_devices.empty(); }

    // One report without its report id.
    static Report parseReport(const QByteArray& report, std::optional<std::uint8_t> pressedFeature);
    void handleReport(const QByteArray& report);

    std::function<void(bool pressed)> onChange;

private:
    struct Device;
    void readFrom(Device& device);

    QString m_classFolder;
    QString m_deviceFolder;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::optional<std::uint8_t> m_pressedFeature;
};

} // namespace corvane
