/*
 * Turns a symbol name and a colour into drawn pixels. A table built on first use gives the
 * resource path, the SVG text read from there is kept with its colour placeholder, and a coloured
 * copy is parsed into a renderer that paints. Pixmaps are painted by the same route and icons are
 * put together from pixmaps, so the fallback for unknown names sits in one place, the SVG lookup.
 * The table, texts, reported names, renderers and pixmaps live in function-local statics that
 * persist between calls and have no lock once initialised.
 */
#include "app/look/IconRegistry.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

// Stands at global scope because Q_INIT_RESOURCE declares the resource initialiser as an extern
// function: expanded inside corvane, it would refer to a function of that namespace and fail to
// link. The explicit call matters when the resources sit in a static library, where the linker may
// otherwise drop their registration.
static void initIconResources() { Q_INIT_RESOURCE(Icons); }

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcIcons, "ui.Icons")

struct Mapping {
    // Matched whole and with case: "star" and "star.fill" are unrelated keys, and a missing
    // variant does not fall back to its sibling.
    const char* symbol;
    const char* file; // in the icon set's folder, without ".svg"
};

// Symbol names to the closest icon of the set. Filled symbols take the set's
// filled variant where it has one.
constexpr Mapping kMappings[] = {
    { "note.text", "outline-notes" },
    { "star.fill", "filled-star" },
    { "star", "outline-star" },
    { "waveform", "outline-waveform" },
    { "house.fill", "filled-home" },
    { "person.2.fill", "outline-users" },
    { "person.2", "outline-users" },
    { "magnifyingglass", "outline-search" },
    { "record.circle", "outline-player-record" },
    { "mic.fill", "filled-microphone" },
    { "mic", "outline-microphone" },
    { "play.rectangle.fill", "filled-brand-youtube" },
    { "checklist", "outline-checklist" },
    { "rectangle.dashed.badge.record", "outline-capture" },
    { "rectangle.dashed", "drawn/rectangle-dashed" },
    { "rectangle.inset.filled", "drawn/rectangle-inset-filled" },
    { "viewfinder", "drawn/viewfinder" },
    { "chevron.right", "outline-chevron-right" },
    { "chevron.up.chevron.down", "outline-selector" },
    { "folder", "outline-folder" },
    { "folder.fill", "filled-folder" },
    { "folder.badge.plus", "outline-folder-plus" },
    { "pencil", "outline-pencil" },
    { "trash", "outline-trash" },
    { "trash.fill", "outline-trash" },
    { "stop.fill", "filled-player-stop" },
    { "plus", "outline-plus" },
    { "gearshape.fill", "filled-settings" },
    { "gearshape", "outline-settings" },
    { "gear", "outline-settings" },
    { "exclamationmark.bubble", "outline-message-report" },
    { "arrow.down.circle.fill", "filled-circle-arrow-down" },
    { "doc.badge.plus", "outline-file-plus" },
    { "square.and.arrow.down", "outline-download" },
    { "square.and.arrow.up", "outline-upload" },
    { "calendar", "outline-calendar" },
    { "video.fill", "filled-video" },
    { "checkmark", "outline-check" },
    { "globe", "outline-world" },
    { "tag.fill", "filled-tag" },
    { "tag", "outline-tag" },
    { "sparkles", "outline-sparkles" },
    { "person.crop.circle.fill", "outline-user-circle" },
    { "person", "outline-user" },
    { "person.badge.plus", "drawn/user-plus" },
    { "person.2.badge.plus", "drawn/users-plus" },
    { "person.crop.circle", "outline-user-circle" },
    { "command", "drawn/keyboard" },
    { "clock", "outline-clock" },
    { "building.2", "outline-building" },
    { "arrow.clockwise", "outline-rotate-clockwise" },
    { "xmark", "outline-x" },
    { "xmark.circle.fill", "filled-circle-x" },
    { "plus.app.fill", "filled-circle-plus" },
    { "minus.circle.fill", "outline-ban" },
    { "arrow.up.forward.app.fill", "filled-circle-arrow-right" },
    { "app.fill", "outline-capture" },
    { "hourglass", "outline-history" },
    { "arrow.down.circle", "filled-circle-arrow-down" },
    { "arrow.down.to.line", "outline-download" },
    { "info.circle", "outline-info-circle" },
    { "info.circle.fill", "filled-info-circle" },
    { "exclamationmark.triangle", "outline-alert-triangle" },
    { "exclamationmark.triangle.fill", "filled-alert-triangle" },
    { "doc.on.doc", "outline-copy" },
    { "link", "outline-link" },
    { "envelope", "outline-mail" },
    { "lock", "outline-lock" },
    { "briefcase.fill", "filled-briefcase" },
    { "book.fill", "filled-book" },
    { "lightbulb.fill", "filled-bulb" },
    { "heart.fill", "filled-heart" },
    { "flag.fill", "filled-flag" },
    { "bookmark.fill", "filled-bookmark" },
    { "archivebox.fill", "filled-archive" },
    { "tray.fill", "filled-inbox" },
    { "graduationcap.fill", "filled-school" },
    { "questionmark.circle", "outline-help-circle" },
    { "checkmark.circle.fill", "filled-circle-check" },
    { "speaker.wave.2.fill", "outline-volume" },
    { "speaker.wave.2", "outline-volume" },
    { "wand.and.stars", "outline-sparkles" },
    { "briefcase", "filled-briefcase" },
    { "clock.arrow.circlepath", "outline-history" },
    { "arrow.left.arrow.right", "outline-arrows-left-right" },
    { "mic.slash", "outline-microphone-off" },
    { "mic.slash.fill", "outline-microphone-off" },
    { "arrow.right.circle.fill", "filled-circle-arrow-right" },
    { "arrow.right", "outline-arrow-right" },
    { "plus.circle.fill", "filled-circle-plus" },
    { "circle", "outline-circle" },
    { "text.badge.xmark", "outline-file-x" },
    { "waveform.slash", "outline-volume-off" },
    { "tray.full", "outline-inbox" },
    { "arrow.up.circle.fill", "filled-circle-arrow-up" },
    { "paperplane.fill", "filled-send" },
    { "nosign", "outline-ban" },
    { "bolt.fill", "filled-bolt" },
    { "flame.fill", "filled-flame" },
    { "leaf.fill", "filled-leaf" },
    { "drop.fill", "filled-droplet" },
    { "snowflake", "outline-snowflake" },
    { "sun.max.fill", "filled-sun" },
    { "moon.fill", "filled-moon" },
    { "person.fill", "filled-user" },
    { "building.2.fill", "outline-buildings" },
    { "clock.fill", "filled-clock" },
    { "bell.fill", "filled-bell" },
    { "checkmark.circle", "outline-circle-check" },
    { "book", "outline-book" },
    // Drawn here in the same style where the set has no match.
    { "chevron.left", "drawn/chevron-left" },
    { "arrow.up.arrow.down", "drawn/sort" },
    { "square.grid.2x2", "drawn/grid" },
    { "textformat", "drawn/textformat" },
    { "house", "drawn/house" },
    { "calendar.circle", "drawn/calendar-circle" },
    { "square.and.pencil", "drawn/square-pencil" },
    { "sun.max", "drawn/sun-max" },
    { "calendar.badge.exclamationmark", "drawn/calendar-exclamation" },
    { "list.bullet", "drawn/list" },
    { "sidebar.left", "drawn/sidebar" },
    { "ellipsis.circle", "drawn/ellipsis-circle" },
    { "ellipsis", "drawn/ellipsis" },
    { "text.justify.left", "drawn/text-justify-left" },
    { "icloud.slash", "drawn/cloud-off" },
    { "arrow.triangle.2.circlepath", "drawn/arrows-circle" },
    { "exclamationmark.icloud", "drawn/cloud-alert" },
    { "xmark.icloud", "drawn/cloud-x" },
    { "link.badge.plus", "drawn/link-plus" },
    { "star.slash", "drawn/star-off" },
    { "folder.badge.minus", "drawn/folder-minus" },
    { "waveform.badge.plus", "drawn/waveform-badge" },
    { "note.text.badge.plus", "drawn/note-plus" },
    { "calendar.badge.plus", "drawn/calendar-plus" },
    { "play.fill", "drawn/play-fill" },
    { "pause.fill", "drawn/pause-fill" },
    { "play.slash.fill", "drawn/play-slash-fill" },
    { "icloud.and.arrow.down", "drawn/cloud-download" },
    { "text.badge.plus", "drawn/text-plus" },
    { "wifi.slash", "drawn/wifi-off" },
    { "waveform.badge.exclamationmark", "drawn/waveform-alert" },
    { "server.rack", "drawn/server" },
    { "xmark.circle", "drawn/circle-x" },
    { "scissors", "drawn/scissors" },
    { "film", "drawn/film" },
    { "chevron.compact.right", "drawn/chevron-compact-right" },
    { "chevron.compact.left", "drawn/chevron-compact-left" },
    { "arrow.uturn.backward", "drawn/arrow-back-up" },
    { "chevron.up", "drawn/chevron-up" },
    { "character.bubble", "drawn/character-bubble" },
    { "arrow.triangle.2.circlepath.icloud", "drawn/cloud-sync" },
    { "chevron.down", "drawn/chevron-down" },
    { "bell.slash", "drawn/bell-slash" },
    { "return", "drawn/return" },
    { "plus.square.on.square", "drawn/copy-square" },
    { "bubble.left.and.text.bubble.right", "drawn/chat-bubbles" },
    { "text.badge.star", "drawn/text-star" },
    { "text.document", "drawn/doc-text" },
    { "doc.plaintext", "drawn/doc-text" },
    { "doc.text", "drawn/doc-text" },
    { "pause.circle", "drawn/pause-circle" },
    { "arrow.down", "drawn/arrow-down" },
    { "arrow.up", "drawn/arrow-up" },
    { "plus.circle", "drawn/circle-plus" },
    { "bubble.left", "drawn/bubble" },
    { "sidebar.right", "drawn/sidebar-right" },
    { "rectangle.on.rectangle", "drawn/rectangles-stacked" },
    { "arrow.up.left.and.arrow.down.right", "drawn/arrows-diagonal" },
    { "doc.fill", "drawn/doc-fill" },
    { "calendar.badge.clock", "drawn/calendar-clock" },
    { "camera.slash", "drawn/camera-slash" },
    { "gearshape.2", "drawn/gears" },
    { "checklist.checked", "drawn/checklist-checked" },
    { "person.3.fill", "drawn/users-three" },
    { "paintbrush.fill", "drawn/paintbrush" },
    { "lock.shield.fill", "drawn/lock-shield" },
    { "lock.shield", "drawn/lock-shield" },
    { "keyboard", "drawn/keyboard" },
    { "accessibility", "drawn/accessibility" },
    { "checkmark.shield.fill", "drawn/shield-check-fill" },
    { "keyboard.fill", "drawn/keyboard" },
    { "keyboard.badge.exclamationmark", "outline-alert-triangle" },
    { "phone.fill", "drawn/phone-fill" },
    { "internaldrive.fill", "drawn/internal-drive" },
    { "puzzlepiece.extension.fill", "drawn/puzzle" },
    { "brain", "drawn/brain" },
    { "rectangle.portrait.and.arrow.right", "drawn/sign-out" },
    { "icloud.and.arrow.up", "drawn/cloud-upload" },
    { "waveform.badge.mic", "drawn/waveform-mic" },
    { "externaldrive.badge.icloud", "drawn/drive-cloud" },
    { "g.circle.fill", "drawn/google-circle" },
    { "desktopcomputer", "drawn/desktop" },
    { "circle.inset.filled", "drawn/circle-inset" },
    { "internaldrive", "drawn/internal-drive" },
    { "speaker.fill", "drawn/speaker" },
    { "speaker.wave.3.fill", "outline-volume" },
    { "menubar.rectangle", "drawn/menubar" },
    { "circle.lefthalf.filled", "drawn/circle-half" },
    { "hand.raised.fill", "drawn/hand" },
    { "doc.text.fill", "drawn/doc-text" },
    { "ladybug.fill", "drawn/ladybug" },
    { "arrow.up.right", "drawn/arrow-up-forward" },
    { "cursorarrow.rays", "drawn/cursor-rays" },
    { "chevron.left.forwardslash.chevron.right", "drawn/code" },
    { "terminal", "drawn/terminal" },
    { "1.circle.fill", "drawn/circle-1" },
    { "2.circle.fill", "drawn/circle-2" },
    { "3.circle.fill", "drawn/circle-3" },
    { "hammer.fill", "drawn/hammer" },
    { "speaker.wave.1.fill", "outline-volume" },
    { "apple.logo", "drawn/apple-logo" },
    { "envelope.fill", "drawn/envelope-fill" },
    { "text.bubble.fill", "drawn/text-bubble-fill" },
    { "square.stack.fill", "drawn/square-stack-fill" },
    { "cloud.fill", "drawn/cloud-fill" },
    { "lock.badge.checkmark", "drawn/lock-badge-checkmark" },
    { "exclamationmark.circle.fill", "drawn/exclamation-circle-fill" },
    { "clock.badge.exclamationmark", "drawn/clock-alert" },
    { "doc.badge.exclamationmark", "drawn/doc-alert" },
    { "person.crop.circle.badge.exclamationmark", "drawn/user-alert" },
    { "person.crop.circle.badge.questionmark", "drawn/user-question" },
    { "paperplane", "drawn/paperplane" },
    { "externaldrive.badge.exclamationmark", "drawn/drive-alert" },
    { "externaldrive.fill.badge.xmark", "drawn/drive-x" },
    { "doc.badge.arrow.up", "drawn/doc-upload" },
    { "play.rectangle", "drawn/play-rectangle" },
    { "eye.fill", "drawn/eye-fill" },
    { "eye.slash", "drawn/eye-slash" },
    { "text.quote", "drawn/text-quote" },
    { "doc.on.clipboard", "drawn/clipboard" },
    { "video.slash.fill", "drawn/video-slash-fill" },
    { "arrow.up.forward", "drawn/arrow-up-forward" },
    { "cube.fill", "drawn/cube-fill" },
    { "arrow.counterclockwise", "drawn/arrow-counterclockwise" },
    { "icloud", "drawn/cloud" },
    { "cloud", "drawn/cloud" },
    { "timer", "drawn/timer" },
    { "doc.text.magnifyingglass", "drawn/doc-magnifier" },
    { "plus.circle", "drawn/plus-circle" },
    { "arrow.down.doc.fill", "drawn/doc-arrow-down-fill" },
    { "checkmark.icloud", "drawn/cloud-check" },
    { "laptopcomputer", "drawn/laptop" },
    { "person.2.wave.2", "drawn/users-wave" },
    { "photo.fill", "drawn/photo-fill" },
    { "power", "drawn/power" },
    { "testtube.2", "drawn/testtubes" },
    { "text.bubble", "drawn/text-bubble" },
    { "stop.circle.fill", "drawn/stop-circle-fill" },
    { "macwindow", "drawn/macwindow" },
    { "text.cursor", "drawn/text-cursor" },
    { "line.3.horizontal.decrease.circle.fill", "drawn/filter-circle-fill" },
};

// Has to stay a key of kMappings. It is looked up there like any other name, and without its row
// the path would be empty and unknown symbols would draw nothing.
constexpr const char* kFallbackSymbol = "questionmark.circle";

const QHash<QString, QString>& mappings()
{
    static const QHash<QString, QString> table = [] {
        // Runs before any path is handed out, since paths starting with ":/" can be opened only
        // once the resources are registered. svgSource() takes its paths from this table, so no
        // read can come earlier.
        initIconResources();
        QHash<QString, QString> out;
        // insert() replaces an existing value, so where a symbol has two rows the later one wins:
        // "plus.circle" ends at drawn/plus-circle, not drawn/circle-plus. Several symbols may
        // share a file, as "cloud" and "icloud" do.
        for (const Mapping& m : kMappings) {
            // For "star.fill" this is "filled-star", which has no slash and becomes
            // ":/icons/tabler/filled-star.svg"; "chevron.left" gives "drawn/chevron-left" and so
            // ":/icons/drawn/chevron-left.svg".
            const QString file = QLatin1String(m.file);
            // Files of the vendored set are named alone; others carry their folder.
            out.insert(QLatin1String(m.symbol),
                file.contains(QLatin1Char('/')) ? QStringLiteral(":/icons/%1.svg").arg(file)
                                                : QStringLiteral(":/icons/tabler/%1.svg").arg(file));
        }
        return out;
    }();
    return table;
}

// The SVG text of a symbol, its stroke or fill colour still "currentColor".
QByteArray svgSource(const QString& symbolName)
{
    // Keyed by path rather than by symbol, so symbols that share a file, and all unknown ones, use
    // one entry. Nothing is evicted; the size is bounded by the number of distinct files in the
    // table.
    static QHash<QString, QByteArray> sources;
    // Unknown names already logged. paint() asks again for each new colour and after a renderer
    // was evicted, and without this set the same name would be logged each time.
    static QSet<QString> reported;
    QString path = mappings().value(symbolName);
    if (path.isEmpty()) {
        if (!reported.contains(symbolName)) {
            reported.insert(symbolName);
            qCWarning(lcIcons) << "no icon for symbol" << symbolName << "- drawn as a question mark";
        }
        path = mappings().value(QLatin1String(kFallbackSymbol));
    }
    auto it = sources.find(path);
    if (it == sources.end()) {
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        else
            qCWarning(lcIcons) << "cannot read icon" << path;
        // An unreadable file is stored as empty bytes, so it is logged once and not tried again
        // while the program runs.
        it = sources.insert(path, bytes);
    }
    return it.value();
}

// Works on a copy, so the text held by svgSource() keeps its placeholder for the next colour. Red
// at alpha 128, for example, turns each "currentColor" into "#ff0000" and gives the root element
// an opacity of 0.501961.
QByteArray coloured(const QByteArray& svg, const QColor& color)
{
    QByteArray out = svg;
    // HexRgb leaves alpha out, so alpha has to travel separately in the opacity below. An opaque
    // colour has an alphaF() of exactly 1 and adds no attribute.
    out.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    if (color.alphaF() < 1.0f) {
        // Opacity on the root element keeps overlapping strokes from doubling.
        out.replace("<svg", "<svg opacity=\"" + QByteArray::number(color.alphaF()) + "\"");
    }
    return out;
}

} // namespace

// Does not apply the fallback: an unknown name gives an empty string here, although paint() draws
// a question mark for it.
QString IconRegistry::resourcePath(const QString& symbolName) { return mappings().value(symbolName); }

bool IconRegistry::contains(const QString& symbolName) { return mappings().contains(symbolName); }

// The order is that of the hash, which is unspecified; sort the list where order matters. A symbol
// with two rows appears once.
QStringList IconRegistry::symbolNames() { return mappings().keys(); }

// Keeps one parsed renderer per symbol and colour. It scales vectors to the target, so the same
// entry serves every size. A file that could not be read leaves a renderer without a document,
// which draws nothing.
void IconRegistry::paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& color)
{
    // Views repaint the same few symbols in the same few colours.
    static QCache<QString, QSvgRenderer> renderers(256);
    // HexArgb puts alpha into the key, as in "star|#80ff0000". With HexRgb, two opacities of one
    // colour would share whichever renderer was made first.
    const QString key = symbolName + QLatin1Char('|') + color.name(QColor::HexArgb);
    QSvgRenderer* renderer = renderers.object(key);
    if (!renderer) {
        renderer = new QSvgRenderer(coloured(svgSource(symbolName), color));
        // The cache takes ownership and deletes the least recently used entries beyond 256, each
        // costing 1. The new entry fits the limit, so the pointer stays valid for the render
        // below, but it must not be kept past a later insert.
        renderers.insert(key, renderer);
    }
    // The shorter side sets the square: a 40 by 20 rectangle at the origin has side 20 and centre
    // (20, 10), so the icon covers x from 10 to 30 and y from 0 to 20.
    const qreal side = qMin(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // Keeps the antialiasing hint from leaking into whatever the caller draws next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, square);
    painter.restore();
}

// Renders at physical size and then tags the pixmap with its ratio, so that it takes up `size`
// logical pixels: 16 at ratio 1.5 is painted as 24 pixels.
QPixmap IconRegistry::pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio)
{
    // Each entry costs 1 whatever its dimensions, so the limit counts pixmaps, not memory.
    static QCache<QString, QPixmap> cache(512);
    const QString key
        = QStringLiteral("%1|%2|%3|%4").arg(symbolName, color.name(QColor::HexArgb)).arg(size).arg(devicePixelRatio);
    // The caller gets a copy that shares the pixel data. It outlives eviction of the cache entry,
    // and painting on it detaches it without touching the cached one.
    if (QPixmap* cached = cache.object(key))
        return *cached;
    // At least 1, because a pixmap of zero size is null and cannot be painted on.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixmap is tagged, copied into the cache and
        // returned.
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, pixels, pixels), symbolName, color);
    }
    // Set only after painting, because a painter opened on a tagged pixmap works in logical units.
    // At ratio 2 a size of 16 has 32 pixels, and the rectangle from 0 to 32 used above would then
    // span 64, leaving just the icon's top left quarter in view.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, new QPixmap(pixmap));
    return pixmap;
}

QIcon IconRegistry::icon(const QString& symbolName, const QColor& color)
{
    QIcon icon;
    // Each size is rendered from the SVG at ratio 1, so QIcon has an exact match for these sizes
    // and scales a larger one down for those in between. It does not enlarge a pixmap, so 48 is
    // the most this icon gives.
    for (int size : { 16, 24, 32, 48 })
        icon.addPixmap(pixmap(symbolName, color, size));
    return icon;
}

} // namespace corvane
