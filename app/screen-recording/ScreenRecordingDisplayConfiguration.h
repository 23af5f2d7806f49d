#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

class QScreen;

namespace corvane {

// What the recorder needs to know of one screen, read from Qt or given by a test.
struct ScreenRecordingScreenValues {
    std::optional<std::uint32_t> screenNumber;
    QRectF frame; // global logical coordinates, y down
    double scale = 1;
};

// One attached display. Frames are Qt's global logical coordinates (origin at
// the top left of the virtual desktop, y down) throughout the screen recorder.
struct ScreenRecordingDisplayConfiguration {
    std::uint32_t displayID = 0;
    QRectF frame;
    double scale = 1;

    bool operator==(const ScreenRecordingDisplayConfiguration&) const = default;

    // Nothing for a screen without a number, with a non-finite value, or with
    // an empty frame or a scale of 0.
    static std::optional<ScreenRecordingDisplayConfiguration> make(const ScreenRecordingScreenValues& screen);
    static std::optional<ScreenRecordingDisplayConfiguration> make(const QScreen* screen);
    // Every usable screen, by display number (a stable sort).
    static QList<ScreenRecordingDisplayConfiguration> current(const QList<ScreenRecordingScreenValues>& screens);
    static QList<ScreenRecordingDisplayConfiguration> current();

    // A screen's number, the same on every run: its output name hashed, never 0.
    static std::uint32_t displayIDForScreenName(const QString& name);
    static ScreenRecordingScreenValues valuesOf(const QScreen* screen);
    // The attached Qt screen this one describes; null when it is gone.
    QScreen* qtScreen() const;
};

} // namespace corvane
