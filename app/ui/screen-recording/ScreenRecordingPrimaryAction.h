#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace corvane {

// The main call to action of a finished or failed recording: a prominent
// button that inverts with the appearance, white with a black label when
// dark, black with a white label when light.
struct ScreenRecordingPrimaryAction {
    bool dark = false;

    // The look for the current appearance.
    static ScreenRecordingPrimaryAction current();
    static QSize sizeFor(const QString& label, const QString& symbol = {});
    void paint(QPainter& painter, const QRectF& rect, const QString& label, bool pressed, bool enabled,
        const QString& symbol = {}) const;
};

} // namespace corvane
