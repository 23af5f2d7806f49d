/*
 * Listens to raw HID reports of Logitech keyboards and reports one key's press and release through
 * a callback. Starting scans the class folder, keeps devices whose vendor and report descriptor
 * fit, and opens each without blocking. A socket notifier then drives reading, parsing and the
 * state change in turn. The feature of the current press is shared by all devices; it filters
 * repeats and tells which later report counts as the release.
 */
#include "app/hotkeys/LogitechFunctionKeyMonitor.h"

#include "core/telemetry/Log.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

// Items of a HID report descriptor: what the monitor needs to know of one.
struct DescriptorFacts {
    bool vendorPage = false;
    bool keyboard = false;
    bool reportIds = false;
};

// Walks the descriptor item by item. For the bytes 05 01 09 06, the first item sets usage page 1
// and the second is usage 6 on that page, so keyboard becomes true. The page carries over to later
// items until another one replaces it.
DescriptorFacts readDescriptor(const QByteArray& d)
{
    DescriptorFacts facts;
    quint32 usagePage = 0;
    for (qsizetype i = 0; i < d.size();) {
        const auto prefix = quint8(d[i]);
        if (prefix == 0xFE) { // long item
            if (i + 1 >= d.size())
                break;
            // A long item has a prefix, a size byte and a tag byte before its data, hence the 3.
            i += 3 + quint8(d[i + 1]);
            continue;
        }
        // The low two bits give the data length, where 3 means four bytes. The remaining six bits
        // identify the item, which is why the switch masks with 0xFC.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        quint32 value = 0;
        for (int b = 0; b < size && i + 1 + b < d.size(); ++b)
            value |= quint32(quint8(d[i + 1 + b])) << (8 * b);
        switch (prefix & 0xFC) {
        case 0x04: // usage page
            usagePage = value;
            facts.vendorPage = facts.vendorPage || value == LogitechFunctionKeyMonitor::vendorUsagePage;
            break;
        case 0x08: // usage
            facts.keyboard = facts.keyboard || (usagePage == 1 && value == 6);
            break;
        case 0x84: // report id
            facts.reportIds = true;
            break;
        default:
            break;
        }
        i += 1 + size;
    }
    return facts;
}

// "HID_ID=0003:0000046D:0000C52B" of the device's uevent.
bool isLogitech(const QByteArray& uevent)
{
    for (const QByteArray& line : uevent.split('\n')) {
        if (!line.startsWith("HID_ID="))
            continue;
        const QList<QByteArray> parts = line.mid(7).split(':');
        bool ok = false;
        // The middle field is the vendor, in hexadecimal. Text that is not a number leaves ok
        // false and is refused.
        return parts.size() == 3 && parts[1].toUInt(&ok, 16) == LogitechFunctionKeyMonitor::vendorId && ok;
    }
    return false;
}

} // namespace

struct LogitechFunctionKeyMonitor::Device {
    int fd = -1;
    bool reportIds = false;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Device()
    {
        // The notifier must go before the descriptor is closed, or it would still be watching a
        // closed number. Left to member destruction, it would outlive the close.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

LogitechFunctionKeyMonitor::LogitechFunctionKeyMonitor(QString classFolder, QString deviceFolder, QObject* parent)
    : QObject(parent)
    , m_classFolder(std::move(classFolder))
    , m_deviceFolder(std::move(deviceFolder))
{
}

LogitechFunctionKeyMonitor::~LogitechFunctionKeyMonitor() = default;

void LogitechFunctionKeyMonitor::start()
{
    if (isStarted())
        return;
    const QDir classes(m_classFolder);
    for (const QString& name : classes.entryList({ QStringLiteral("hidraw*") }, QDir::AllEntries | QDir::System)) {
        QFile uevent(classes.filePath(name + QStringLiteral("/device/uevent")));
        QFile descriptor(classes.filePath(name + QStringLiteral("/device/report_descriptor")));
        if (!uevent.open(QIODevice::ReadOnly) || !isLogitech(uevent.readAll()) || !descriptor.open(QIODevice::ReadOnly))
            continue;
        const DescriptorFacts facts = readDescriptor(descriptor.readAll());
        // Both facts are required: a keyboard without the vendor page, or a vendor page without a
        // keyboard, is passed over.
        if (!facts.vendorPage || !facts.keyboard)
            continue;
        const QByteArray node = QFile::encodeName(QDir(m_deviceFolder).filePath(name));
        // Non-blocking mode is essential, because readFrom loops until the queue is empty and
        // would otherwise hang in read.
        const int fd = ::open(node.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            qCInfo(Log::app(), "Logitech fn: %s cannot be read (%s)", node.constData(), strerror(errno));
            continue;
        }
        auto device = std::make_unique<Device>();
        device->fd = fd;
        device->reportIds = facts.reportIds;
        device->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The raw pointer stays valid when the list grows, since only the owning pointer moves.
        // The notifier belongs to the device, so the connection ends with it.
        Device* raw = device.get();
        connect(device->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { readFrom(*raw); });
        m_devices.push_back(std::move(device));
    }
    if (m_devices.empty())
        qCInfo(Log::app(), "Logitech fn: Input Monitoring not granted, not listening");
}

void LogitechFunctionKeyMonitor::stop()
{
    if (!isStarted())
        return;
    m_devices.clear();
    // Stopping in mid-press sends the release that can no longer arrive, so the listener does not
    // stay in the pressed state. The state is cleared before the callback runs.
    if (m_pressedFeature) {
        m_pressedFeature.reset();
        if (onChange)
            onChange(false);
    }
}

void LogitechFunctionKeyMonitor::readFrom(Device& device)
{
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(device.fd, buffer, sizeof buffer);
        if (n <= 0) {
            // EAGAIN means the queue is drained and EINTR can wait for the next activation. After
            // end of file or another error the notifier is switched off, as it could otherwise
            // keep firing.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                device.notifier->setEnabled(false); // unplugged
            return;
        }
        QByteArray report(buffer, n);
        // With numbered reports the first byte is the id, not report data.
        if (device.reportIds)
            report.remove(0, 1);
        handleReport(report);
        // The callback may have stopped the monitor and destroyed this device, so it must not be
        // touched again.
        if (!isStarted())
            return;
    }
}

// Needs the pending feature to recognise a release. FF 0B 00 00 34 is a press of feature 0B; FF 0B
// 00 00 00 is its release only while 0B is pending. A non-zero byte from index 3 on, or a
// different feature, yields an empty Report.
LogitechFunctionKeyMonitor::Report LogitechFunctionKeyMonitor::parseReport(
    const QByteArray& r, std::optional<std::uint8_t> pressedFeature)
{
    if (r.size() < 5 || quint8(r[0]) != 0xFF || quint8(r[2]) != 0x00)
        return {};
    if (quint8(r[3]) == 0x00 && quint8(r[4]) == 0x34)
        return { Report::Kind::press, quint8(r[1]) };
    if (!pressedFeature || quint8(r[1]) != *pressedFeature)
        return {};
    for (qsizetype i = 3; i < r.size(); ++i) {
        if (r[i] != 0)
            return {};
    }
    return { Report::Kind::release, *pressedFeature };
}

void LogitechFunctionKeyMonitor::handleReport(const QByteArray& report)
{
    const Report parsed = parseReport(report, m_pressedFeature);
    if (parsed.kind == Report::Kind::press) {
        // Further press reports during a press are swallowed, so the callback gets true once until
        // a release.
        if (m_pressedFeature)
            return;
        m_pressedFeature = parsed.feature;
        if (onChange)
            onChange(true);
    } else if (parsed.kind == Report::Kind::release) {
        m_pressedFeature.reset();
        if (onChange)
            onChange(false);
    }
}

} // namespace corvane
