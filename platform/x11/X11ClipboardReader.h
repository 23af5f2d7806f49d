#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace corvane {

// Reads the X11 CLIPBOARD selection over a connection of its own, bounded by
// one deadline for the whole read, so a slow or hung clipboard owner can
// never hold the caller up. The data comes by MIME type, as QClipboard names
// it; types whose data is empty or refused are left out. Any thread; it
// blocks for at most the deadline.
class X11ClipboardReader {
public:
    // Every type's data, or nothing when the owner did not answer everything
    // in time (or there is no display to ask). An empty map: nobody owns the
    // clipboard, or it holds nothing readable.
    static std::optional<QMap<QString, QByteArray>> read(int deadlineMs, const QByteArray& displayName = {});
};

} // namespace corvane
