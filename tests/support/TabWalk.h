#pragma once

#include "tests/support/AtspiNode.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace corvane::test {

class DesktopSession;

// One stop of the keyboard focus, as a screen reader reads it and as the
// screen shows it.
struct TabStop {
    AtspiNode node;
    QString name;
    QString role;
    bool showing = false;
    QRect extents;
    // Where the mark is looked for: the focused item's box when the stop is
    // a list whose current item has the focus, else `extents`.
    QRect markBox;
    QImage screenshot;
    // Where the screenshot was saved.
    QString file;

    // "push button 'Sign Out'", for messages.
    QString describe() const;
    // How many pixels of the mark box, and of a margin round it where a
    // field's frame draws its border, stand out by at least
    // `markContrast` against the same pixel of `other`, a screenshot with the
    // focus elsewhere: how much of a visible focus mark shows.
    int markPixels(const QImage& other) const;
    static constexpr int markMargin = 12;
    static constexpr double markContrast = 3.0;
    // The least `markPixels`: half the outline of the box, so a ring round
    // it passes where antialiasing or a filled control hides part of it.
    int ringPixels() const { return markBox.width() + markBox.height(); }
};

// The contrast ratio of two colours (relative luminance, as for text):
// 1 for the same colour, 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b);

// Each stop's mark against the screenshots of the nearest stops, two or more
// after and before it (the walk goes round), whose focus is elsewhere on the
// screen, the clearer of the two; a message for every stop whose mark is too
// faint to see, none when all show.
QStringList stopsWithoutMark(const QList<TabStop>& stops);
// "push button 'A' | text 'B'", from the stop whose description is `first`
// on, round the cycle; as walked when there is no such stop.
QString cycleFrom(const QList<TabStop>& stops, const QString& first);

// Presses Tab on the desktop's keyboard until the focus comes back to the
// first stop (or `maxStops` are reached), reading the focused object of
// `app` over AT-SPI after each press and saving a screenshot of each stop
// under `shotPrefix` in the gallery folder ($CORVANE_GALLERY_DIR, else a
// folder in the temporary one). A press after which nothing of the
// application shows the focus ends the walk with a stop whose node is null.
QList<TabStop> walkTabStops(
    DesktopSession& session, const AtspiNode& app, const QString& shotPrefix, int maxStops = 60);

// The focused object of `app` among what shows; null when none.
AtspiNode focusedNode(const AtspiNode& app);

// The folder the screenshots go to.
QString galleryFolder();

} // namespace corvane::test
