/*
 * Turns screens into checked, comparable values ordered by a number derived from the screen's
 * name. Qt screens are first reduced to plain values by valuesOf(), so they and values given
 * directly pass the same checks in make(). The way back to a Qt screen repeats that conversion for
 * the attached screens and compares the results, so no QScreen pointer is kept.
 */
#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace corvane {

std::optional<ScreenRecordingDisplayConfiguration> ScreenRecordingDisplayConfiguration::make(
    const ScreenRecordingScreenValues& screen)
{
    if (!screen.screenNumber || *screen.screenNumber == 0)
        return std::nullopt;
    const QRectF& f = screen.frame;
    // Needed besides the test for positive sizes, which an infinite width or scale would pass.
    if (!std::isfinite(f.x()) || !std::isfinite(f.y()) || !std::isfinite(f.width()) || !std::isfinite(f.height())
        || !std::isfinite(screen.scale))
        return std::nullopt;
    if (!(f.width() > 0 && f.height() > 0 && screen.scale > 0))
        return std::nullopt;
    return ScreenRecordingDisplayConfiguration {*screen.screenNumber, f, screen.scale};
}

std::optional<ScreenRecordingDisplayConfiguration> ScreenRecordingDisplayConfiguration::make(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    return make(valuesOf(screen));
}

QList<ScreenRecordingDisplayConfiguration> ScreenRecordingDisplayConfiguration::current(
    const QList<ScreenRecordingScreenValues>& screens)
{
    QList<ScreenRecordingDisplayConfiguration> result;
    for (const ScreenRecordingScreenValues& screen : screens)
        if (const auto configuration = make(screen))
            result.append(*configuration);
    // Makes the result independent of the order in which Qt lists the screens.
    std::stable_sort(result.begin(), result.end(),
        [](const auto& a, const auto& b) { return a.displayID < b.displayID; });
    return result;
}

QList<ScreenRecordingDisplayConfiguration> ScreenRecordingDisplayConfiguration::current()
{
    QList<ScreenRecordingScreenValues> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(valuesOf(screen));
    return current(screens);
}

QScreen* ScreenRecordingDisplayConfiguration::qtScreen() const
{
    // The whole value is compared, not just the number: a screen that was moved, resized or
    // rescaled since, say from scale 1 to 2, no longer matches.
    for (QScreen* screen : QGuiApplication::screens())
        if (make(screen) == *this)
            return screen;
    return nullptr;
}

std::uint32_t ScreenRecordingDisplayConfiguration::displayIDForScreenName(const QString& name)
{
    // FNV-1a: qHash is seeded per process, and the number is stored.
    std::uint32_t hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed:
        // 0xC3 would otherwise enter as 0xFFFFFFC3 and give another number. The multiplication
        // wraps modulo 2^32, as unsigned arithmetic does.
        hash ^= std::uint8_t(byte);
        hash *= 16777619u;
    }
    // make() rejects 0 as no number, so a name hashing to 0 takes 1.
    return hash == 0 ? 1 : hash;
}

ScreenRecordingScreenValues ScreenRecordingDisplayConfiguration::valuesOf(const QScreen* screen)
{
    return {displayIDForScreenName(screen->name()), QRectF(screen->geometry()), screen->devicePixelRatio()};
}

} // namespace corvane
