/*
 * Takes a snapshot of the power state by reading small sysfs text files afresh on each call. Files
 * that are missing or unreadable count as nothing to report, so a machine without these entries
 * comes out as nominal and not in low power mode.
 */
#include "platform/power/ProcessPowerState.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace corvane {

namespace {

std::optional<QString> readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    return QString::fromUtf8(file.readLine()).trimmed();
}

// Text that is not a whole number gives no value, which keeps a failed read apart from a real 0.
std::optional<qint64> readNumber(const QString& path)
{
    const auto line = readLine(path);
    bool ok = false;
    const qint64 n = line ? line->toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The worst state over all zones: at a hot or critical trip point the system
// is about to shut down; at a passive one it throttles.
ProcessPowerState::Thermal zonesThermalState(const QString& sysfsRoot)
{
    using Thermal = ProcessPowerState::Thermal;
    Thermal worst = Thermal::nominal;
    const QDir thermal(sysfsRoot + QStringLiteral("/class/thermal"));
    for (const QString& zone : thermal.entryList({ QStringLiteral("thermal_zone*") }, QDir::Dirs | QDir::System)) {
        const QString base = thermal.filePath(zone);
        const auto temp = readNumber(base + QStringLiteral("/temp"));
        if (!temp)
            continue;
        // Trip points are numbered from 0 without a known count; the first one lacking a type file
        // ends the zone.
        for (int i = 0;; ++i) {
            const QString trip = base + QStringLiteral("/trip_point_%1_").arg(i);
            const auto type = readLine(trip + QStringLiteral("type"));
            const auto limit = readNumber(trip + QStringLiteral("temp"));
            if (!type)
                break;
            // Limits of zero or below are skipped, as nearly every temperature would exceed them.
            // At 96000, a passive limit of 95000 is reached and a critical one of 105000 is not,
            // giving serious.
            if (!limit || *limit <= 0 || *temp < *limit)
                continue;
            if (*type == u"critical" || *type == u"hot")
                worst = Thermal::critical;
            else if (*type == u"passive" && worst != Thermal::critical)
                worst = Thermal::serious;
        }
    }
    return worst;
}

} // namespace

ProcessPowerState ProcessPowerState::current(const QString& sysfsRoot)
{
    ProcessPowerState state;
    // A missing profile file gives an empty optional, which never equals the text, so the mode is
    // then false.
    state.lowPowerMode = readLine(sysfsRoot + QStringLiteral("/firmware/acpi/platform_profile")) == u"low-power";
    state.thermalState = zonesThermalState(sysfsRoot);
    return state;
}

} // namespace corvane
